// One browser session of the host: its own workbook (loaded from the host
// workbook layout), its user interface and macros, all owned by and used on
// its own session thread. HTTP handlers hand it events and read back the
// screen state that the thread snapshots each time it settles: the active
// sheet, the stack of open dialogs and message boxes, files to download,
// print previews; or, while it works, a busy mark with the progress.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/browser_ui.h"
#include "host/macros.h"
#include "host/session_loop.h"
#include "platform/config/settings.h"
#include "platform/text/datetime.h"
#include "platform/workbook/application.h"

namespace sb::session { class LoginThrottle; }

namespace sb::host {

struct SessionOptions {
  config::Settings settings;
  std::filesystem::path folder;  // the session's own files: exports/, uploads/
  nlohmann::json layout;         // the host workbook layout
  MacrosFactory macros;
  session::LoginThrottle* login_throttle = nullptr;  // shared; outlives the session
  db::Opener* opener = nullptr;  // shared by the server's sessions; outlives the session
  std::string client_address;  // of the request that made the session
  // The server's own address as this machine reaches it
  // ("http://127.0.0.1:8080"), and the session's pass to the picture
  // service (host/pictures.h), a random token never logged.
  std::string pictures_origin;
  std::string picture_pass;
};

class BrowserSession {
 public:
  using Millis = std::chrono::milliseconds;

  BrowserSession(std::string id, SessionOptions options);
  // Stops the session thread and removes the session's folder.
  ~BrowserSession();
  BrowserSession(const BrowserSession&) = delete;
  BrowserSession& operator=(const BrowserSession&) = delete;

  // The session's id (the cookie's value) and CSRF token; both change when
  // the server renews them (Renew).
  std::string Id() const;
  std::string Csrf() const;
  // Gives the session a new id and CSRF token (after a login).
  void Renew(std::string id, std::string csrf);
  // The address of the client that made the session.
  const std::string& ClientAddress() const { return options_.client_address; }
  // The pass its library sends with a picture upload (fixed for its life).
  const std::string& PicturePass() const { return options_.picture_pass; }

  // Whether an operator is logged in, as of the last time the thread settled.
  bool LoggedIn() const { return logged_in_; }
  // The account code and operator name logged in, as of the last time the
  // thread settled; empty when nobody is.
  std::pair<std::string, std::string> Operator() const;
  // Whether the logged-in state changed since the last call (true once per
  // change).
  bool TakeLoginChange() { return login_changed_.exchange(false); }

  // Hands an event to the session thread and returns the state text once
  // the thread settles, or a busy state after `wait`. Sheet events:
  //   {"type":"click","shape":"刷新"}, {"type":"control","name":"每页数","text":"100"},
  //   {"type":"key","name":"当前页","key":13}, {"type":"select","row":5}
  // dialog events (see BrowserUi::ApplyModalEvent), {"type":"logout"}, the
  // host's log-out button, and {"type":"close"}, the window's closing.
  // `client_address` is where the request came from.
  //
  // With `have`, the version of the state the browser holds, the answer is
  // an object {"version", "base", "patch"} with the changes since then as
  // JSON Patch operations (or {"version", "state"} when that version is no
  // longer known, {"state"} while busy), and the event's "reply" beside it.
  std::string Event(const nlohmann::json& event, Millis wait, const std::string& client_address = "",
                    std::optional<uint64_t> have = std::nullopt);
  // The present state text (busy when the thread has not settled in `wait`),
  // or with `have` the changes as for Event.
  std::string State(Millis wait, std::optional<uint64_t> have = std::nullopt);
  // Stores an uploaded file in the session's folder and answers the open
  // file request with it; false when no file is asked for.
  bool Upload(const std::string& file_name, const std::string& content, Millis wait);
  // A file of the export folder by its name; nullopt for anything else.
  std::optional<std::filesystem::path> ExportFile(const std::string& name) const;
  // The printable page of a print preview.
  std::optional<std::string> PrintPage(int id) const;

  // Whether the workbook was closed (the session is over).
  bool Closed() const { return closed_; }
  // Whether an event is queued or being worked on (not while a dialog it
  // opened waits for the user).
  bool Busy() const { return events_in_hand_ > 0 && loop_.Busy(); }
  std::chrono::steady_clock::time_point LastActive() const;
  void Touch();

  // For tests: runs `f` on the session thread and waits for it.
  void RunOnThread(const std::function<void()>& f);
  SessionLoop& loop() { return loop_; }

 private:
  void StartUp();
  void Dispatch(const nlohmann::json& event, nlohmann::json& reply);
  void Snapshot();
  void NoteExports();
  // Sheet events reach only the sheet shown, and activation only a sheet
  // the macros admit; a refusal is the reply.
  bool Gate(const std::string& type, const nlohmann::json& event, nlohmann::json& reply);
  std::string StateText(bool settled);
  std::string DeltaText(bool settled, uint64_t have);

  std::string id_;
  std::string csrf_;
  SessionOptions options_;
  std::filesystem::path exports_;
  std::filesystem::path uploads_;

  SessionLoop loop_;
  // Session-thread objects.
  std::unique_ptr<workbook::Application> app_;
  std::unique_ptr<BrowserUi> ui_;
  text::SystemClock clock_;
  std::unique_ptr<MacrosEnv> env_;
  std::unique_ptr<Macros> macros_;
  std::string start_error_;
  std::string client_address_;  // of the event in hand
  uint64_t seq_ = 0;
  std::map<std::string, int> exports_seen_;  // file name -> download id
  int next_download_ = 1;
  int next_upload_ = 1;

  mutable std::mutex mu_;  // guards what HTTP threads read
  std::string snapshot_;   // the state when the thread last settled
  std::pair<std::string, std::string> operator_;  // account code, operator name
  // The last few states by version, for the changes since one of them.
  static constexpr size_t kHistory = 4;
  std::deque<std::pair<uint64_t, std::shared_ptr<const nlohmann::json>>> history_;
  nlohmann::json last_reply_;
  std::map<int, std::string> prints_;
  std::atomic<bool> closed_{false};
  std::atomic<bool> logged_in_{false};
  std::atomic<bool> login_changed_{false};
  std::atomic<int> events_in_hand_{0};
  std::chrono::steady_clock::time_point last_active_;
};

// A random token of `bytes` bytes as hex text.
std::string RandomToken(size_t bytes);

// Writes an error's details to the server's log under a short reference.
void LogError(const std::string& reference, const std::string& details);
// What the user is shown for an unexpected error: the reference, no details.
std::string RunTimeErrorMessage(const std::string& reference);

// Shown when typed text holds control characters (other than tab and line
// breaks); the text is not taken.
inline constexpr const char* kControlCharacterMessage =
    "输入的内容含有不可见的控制字符，未被接受，请删除后重新输入。";

}  // namespace sb::host
