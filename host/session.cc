/*
 * Implements the browser session: a SessionLoop thread loads the workbook and opens the macros,
 * then runs the tasks that HTTP threads post, and calls Snapshot each time it settles. Event and
 * Upload post a task and wait a bounded time for that settle; State only waits. Snapshot stores
 * the screen state both as finished text and as one of the last few versions, so StateText can
 * answer the whole state and DeltaText a JSON Patch from a version the browser holds. mu_ guards
 * everything both sides touch: the id, the CSRF token, the snapshot, the history, the print pages,
 * the operator and the event's reply.
 */
#include "host/session.h"

#include <openssl/rand.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "host/pictures.h"
#include "host/print_page.h"
#include "platform/text/utf.h"
#include "platform/workbook/error.h"
#include "platform/workbook/json.h"
#include "platform/workbook/layout.h"

namespace sb::host {

using nlohmann::json;

// Each byte becomes two lowercase hex digits, so 32 bytes give 64 characters. A failing RAND_bytes
// throws rather than returning a weaker token.
std::string RandomToken(size_t bytes) {
  std::vector<unsigned char> buf(bytes);
  if (RAND_bytes(buf.data(), static_cast<int>(buf.size())) != 1)
    throw std::runtime_error("no random bytes available");
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : buf) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// The reference is the link between this log line and the message the user quotes back.
void LogError(const std::string& reference, const std::string& details) {
  std::fprintf(stderr, "stockbook serve: error %s: %s\n", reference.c_str(), details.c_str());
  std::fflush(stderr);
}

std::string RunTimeErrorMessage(const std::string& reference) {
  return "运行时错误：操作未能完成。请把参考号 " + reference + " 告诉系统管理员（详细情况已记入服务器日志）。";
}

namespace {

// A name safe to keep in the session folder: the last path element, with
// separators and control characters replaced.
std::string SafeFileName(const std::string& name) {
  // Only the part after the last '/' or '\' is kept. For example, "C:\data\a:b.csv" becomes
  // "a:b.csv", and then "a_b.csv".
  std::string base = name;
  auto slash = base.find_last_of("/\\");
  if (slash != std::string::npos) base = base.substr(slash + 1);
  std::string out;
  for (unsigned char c : base) out += (c < 0x20 || c == ':' || c == 0x7f) ? '_' : static_cast<char>(c);
  // An empty name, ".", or ".." becomes "file", so the path never names the upload folder itself
  // or its parent.
  if (out.empty() || out == "." || out == "..") out = "file";
  return out;
}

}  // namespace

BrowserSession::BrowserSession(std::string id, SessionOptions options)
    : id_(std::move(id)),
      csrf_(RandomToken(32)),
      options_(std::move(options)),
      exports_(options_.folder / "exports"),
      uploads_(options_.folder / "uploads"),
      // Versions of the state start at a random number, so that a browser
      // holding a version of another session never takes changes for it.
      seq_(std::stoull(RandomToken(5), nullptr, 16)),
      last_active_(std::chrono::steady_clock::now()) {
  // These calls have no error_code argument, so a folder that cannot be made throws out of the
  // constructor before any thread exists.
  std::filesystem::create_directories(exports_);
  std::filesystem::create_directories(uploads_);
  // Made here, before the thread starts, so that a request may ask for the
  // progress at any time; used only on the session thread otherwise.
  app_ = std::make_unique<workbook::Application>();
  // ui_ needs loop_ and must exist before the thread starts. The thread runs StartUp first and
  // Snapshot on every settle, both on the session thread.
  ui_ = std::make_unique<BrowserUi>(loop_, exports_, options_.settings.host.upload_limit_bytes);
  loop_.Start([this] { StartUp(); }, [this] { Snapshot(); });
}

// The thread is stopped and joined before any member is freed, so no task or snapshot can reach a
// destroyed object. macros_ goes before env_ because it was made from env_. env_ goes before the
// ui_ and app_ it refers to. A folder that cannot be removed is ignored.
BrowserSession::~BrowserSession() {
  loop_.Stop();
  loop_.Join();
  macros_.reset();
  env_.reset();
  ui_.reset();
  app_.reset();
  std::error_code ec;
  std::filesystem::remove_all(options_.folder, ec);
}

void BrowserSession::StartUp() {
  // Any failure is kept in start_error_, which Snapshot reports as state["error"]. macros_ may
  // then stay null, and Dispatch answers every event with "the workbook is not open".
  try {
    workbook::Workbook& book =
        workbook::LoadWorkbookLayout(*app_, options_.layout, options_.settings.sheets.protection_code);
    book.SetCloseHook([this](workbook::Workbook&) { closed_ = true; });
    app_->SetPrintPreviewHook([this](workbook::Worksheet& sheet) {
      std::lock_guard<std::mutex> lk(mu_);
      // Print ids count up from 1 by the map's size. The write is under mu_ because PrintPage
      // reads the map on HTTP threads.
      int id = static_cast<int>(prints_.size()) + 1;
      prints_[id] = PrintPageHtml(sheet);
    });
    env_ = std::make_unique<MacrosEnv>(MacrosEnv{*ui_, *app_, clock_, options_.settings,
                                                 options_.login_throttle,
                                                 [this] { return client_address_; },
                                                 session::OwnPictureService{}, options_.opener});
    // Without a pictures origin, own_pictures keeps the default OwnPictureService. With one, the
    // pass is sent as a "header: value" line.
    if (!options_.pictures_origin.empty())
      env_->own_pictures = {options_.pictures_origin,
                            std::string(kPicturePassHeader) + ": " + options_.picture_pass};
    macros_ = options_.macros(*env_);
    macros_->Open();
  } catch (const std::exception& e) {
    start_error_ = e.what();
  }
}

std::string BrowserSession::Id() const {
  std::lock_guard<std::mutex> lk(mu_);
  return id_;
}

std::string BrowserSession::Csrf() const {
  std::lock_guard<std::mutex> lk(mu_);
  return csrf_;
}

void BrowserSession::Renew(std::string id, std::string csrf) {
  std::lock_guard<std::mutex> lk(mu_);
  id_ = std::move(id);
  csrf_ = std::move(csrf);
}

void BrowserSession::Touch() {
  std::lock_guard<std::mutex> lk(mu_);
  last_active_ = std::chrono::steady_clock::now();
}

std::chrono::steady_clock::time_point BrowserSession::LastActive() const {
  std::lock_guard<std::mutex> lk(mu_);
  return last_active_;
}

bool BrowserSession::Gate(const std::string& type, const json& ev, json& reply) {
  // Window events, and any event when no open workbook with sheets exists, pass without checks.
  if (type == "window") return true;
  workbook::Workbook* book = app_->FindActiveWorkbook();
  if (!book || book->IsClosed() || book->SheetCount() == 0) return true;
  // The model follows what the browser may be shown (after a logout, say).
  std::string active = book->ActiveSheet().Name();
  std::string shown = macros_->ShownSheet(active);
  if (shown != active) {
    book->Sheets(shown).Select();
    active = shown;
  }
  // An event with no "sheet" string aims at the active sheet. So {"type":"activate","sheet":"X"}
  // while "X" is not active passes only if Admit("X") agrees, and a click naming another sheet is
  // refused.
  std::string target = active;
  if (ev.contains("sheet") && ev["sheet"].is_string()) target = ev["sheet"].get<std::string>();
  if (type == "activate") {
    if (target == active || macros_->Admit(target)) return true;
  } else if (target == active) {
    return true;
  }
  reply = {{"ok", false}, {"error", "the sheet is not open"}};
  return false;
}

void BrowserSession::Dispatch(const json& ev, json& reply) {
  if (!app_ || !macros_) {
    reply = {{"ok", false}, {"error", "the workbook is not open"}};
    return;
  }
  std::string type = ev.is_object() ? ev.value("type", std::string()) : std::string();
  try {
    // The order of these checks matters. Control characters are refused for every event type,
    // dialog answers included. Dialog events reach the UI even while a dialog is open. Every later
    // event type is refused while one is open.
    if (ev.is_object() && ev.contains("text") && ev["text"].is_string() &&
        text::HasControlCharacters(ev["text"].get_ref<const std::string&>())) {
      // Such a text would be stored, and cut short in exports and prints.
      reply = {{"ok", false}, {"error", "control characters"}};
      ui_->MsgBox(kControlCharacterMessage, forms::vbExclamation);
    } else if (type == "msgbox" || type == "form" || type == "file") {
      reply = ui_->ApplyModalEvent(ev);
    } else if (ui_->ModalOpen()) {
      reply = {{"ok", false}, {"error", "a dialog is open"}};
    } else if (type == "logout") {
      macros_->Logout();
      reply = {{"ok", true}};
    } else if (type == "close") {
      bool cancel = macros_->QueryClose();
      if (!cancel) closed_ = true;
      reply = {{"ok", true}, {"cancelled", cancel}};
    } else if (Gate(type, ev, reply)) {
      workbook::EventOutcome outcome;
      // A WorkbookError is an ordinary refusal: its message is the reply, and the macros are not
      // told of the event.
      try {
        outcome = workbook::ApplyEvent(*app_, ev);
      } catch (const workbook::WorkbookError& e) {
        reply = {{"ok", false}, {"error", e.what()}};
        return;
      }
      reply = {{"ok", true}};
      macros_->Forward(outcome);
    }
  } catch (const std::exception& e) {
    // What escapes a macro reaches the user as the host's run-time error:
    // a reference to quote, with the details (statements, paths) only in
    // the server's log.
    std::string ref = RandomToken(4);
    LogError(ref, e.what());
    reply = {{"ok", false}, {"error", "run-time error " + ref}};
    ui_->MsgBox(RunTimeErrorMessage(ref), forms::vbCritical);
  }
  // Closing stops the loop, which also drops any tasks still queued.
  if (ui_->WorkbookClosed()) closed_ = true;
  if (closed_) loop_.Stop();
}

void BrowserSession::NoteExports() {
  std::error_code ec;
  // A file gets a download id the first time it is seen, and ids count up from 1. Entries are
  // never erased, so an id keeps naming the same file name. If the folder cannot be read, no files
  // are added.
  for (const auto& entry : std::filesystem::directory_iterator(exports_, ec)) {
    if (!entry.is_regular_file()) continue;
    std::string name = entry.path().filename().string();
    if (!exports_seen_.count(name)) exports_seen_[name] = next_download_++;
  }
}

std::pair<std::string, std::string> BrowserSession::Operator() const {
  std::lock_guard<std::mutex> lk(mu_);
  return operator_;
}

// Runs on the session thread at each settle. Every snapshot is a new version, one above the last.
void BrowserSession::Snapshot() {
  ++seq_;
  bool in = macros_ && macros_->LoggedIn();
  {
    auto who = macros_ ? macros_->Operator() : std::pair<std::string, std::string>{};
    std::lock_guard<std::mutex> lk(mu_);
    operator_ = std::move(who);
  }
  // login_changed_ is raised only when the logged-in flag flips. TakeLoginChange then reports the
  // flip once.
  if (logged_in_.exchange(in) != in) login_changed_ = true;
  json state = {{"seq", seq_}, {"busy", false}, {"closed", closed_.load()}};
  if (!start_error_.empty()) state["error"] = start_error_;
  if (app_ && app_->FindActiveWorkbook() && app_->FindActiveWorkbook()->SheetCount() > 0) {
    workbook::Worksheet* shown = &app_->ActiveSheet();
    // Before a login nothing but the login sheet ever leaves the server.
    if (macros_) shown = &app_->FindActiveWorkbook()->Sheets(macros_->ShownSheet(shown->Name()));
    workbook::Worksheet& sheet = *shown;
    json s = workbook::SheetToJson(sheet);
    s["selection"] = sheet.Selection().Address();
    state["sheet"] = std::move(s);
    state["tabs"] = app_->ActiveWindow().display_workbook_tabs;
  }
  state["modals"] = ui_ ? ui_->ModalsJson() : json::array();
  NoteExports();
  json downloads = json::array();
  for (const auto& [name, id] : exports_seen_) downloads.push_back({{"id", id}, {"name", name}});
  state["downloads"] = std::move(downloads);
  std::lock_guard<std::mutex> lk(mu_);
  json prints = json::array();
  for (const auto& [id, html] : prints_) prints.push_back(id);
  state["prints"] = std::move(prints);
  snapshot_ = state.dump();
  // Only the newest kHistory (4) states are kept. A browser holding an older version gets the
  // whole state instead of a patch.
  history_.emplace_back(seq_, std::make_shared<const json>(std::move(state)));
  while (history_.size() > kHistory) history_.pop_front();
}

namespace {

// A member name as a JSON Pointer step.
std::string PointerKey(const std::string& key) {
  // This is JSON Pointer escaping, one character at a time, so nothing is escaped twice. For
  // example, "a/b~c" becomes "a~1b~0c".
  std::string out;
  for (char c : key) {
    if (c == '~') out += "~0";
    else if (c == '/') out += "~1";
    else out += c;
  }
  return out;
}

// The changes that turn `from` into `to` as JSON Patch operations under
// `path`: an object's members one by one, two levels deep (the screen state
// and its sheet), and below that whichever is shorter, the difference or
// the new value whole (a new page of a list is sent as the page, not as
// thousands of small replacements).
void Changes(const json& from, const json& to, const std::string& path, int depth, json& ops) {
  // DeltaText calls this with depth 2, so members are compared one by one at the top of the state
  // and inside "sheet".
  if (from == to) return;
  if (depth > 0 && from.is_object() && to.is_object()) {
    for (auto it = from.begin(); it != from.end(); ++it)
      if (!to.contains(it.key()))
        ops.push_back({{"op", "remove"}, {"path", path + "/" + PointerKey(it.key())}});
    for (auto it = to.begin(); it != to.end(); ++it) {
      std::string at = path + "/" + PointerKey(it.key());
      if (!from.contains(it.key()))
        ops.push_back({{"op", "add"}, {"path", at}, {"value", it.value()}});
      else
        Changes(from[it.key()], it.value(), at, depth - 1, ops);
    }
    return;
  }
  json diff = json::diff(from, to, path);
  // Deeper down, the patch is used only if its text is shorter than the new value's text. For
  // example, a 5000-character diff against a 300-character value becomes a single replace.
  if (diff.dump().size() < to.dump().size()) {
    for (auto& op : diff) ops.push_back(std::move(op));
  } else {
    ops.push_back({{"op", "replace"}, {"path", path}, {"value", to}});
  }
}

}  // namespace

std::string BrowserSession::DeltaText(bool settled, uint64_t have) {
  std::lock_guard<std::mutex> lk(mu_);
  // A closed or busy answer has no version. The browser keeps its base until a settled answer
  // comes.
  if (closed_) return json{{"state", {{"closed", true}, {"busy", false}}}}.dump();
  if (!settled || history_.empty()) {
    json busy = {{"busy", true}, {"closed", closed_.load()}};
    if (ui_) busy["progress"] = ui_->ProgressJson();
    return json{{"state", std::move(busy)}}.dump();
  }
  const auto& [version, latest] = history_.back();
  for (const auto& [seq, old] : history_) {
    if (seq != have) continue;
    json ops = json::array();
    Changes(*old, *latest, "", 2, ops);
    return json{{"version", version}, {"base", have}, {"patch", std::move(ops)}}.dump();
  }
  // The wanted version is no longer in the history (or never was), so the whole stored snapshot is
  // sent, tagged with the latest version.
  return "{\"version\":" + std::to_string(version) + ",\"state\":" + snapshot_ + "}";
}

std::string BrowserSession::StateText(bool settled) {
  std::lock_guard<std::mutex> lk(mu_);
  if (closed_) {
    json j = {{"closed", true}, {"busy", false}};
    return j.dump();
  }
  // Once settled, the text Snapshot stored is returned as is, without being built again.
  if (settled && !snapshot_.empty()) return snapshot_;
  json busy = {{"busy", true}, {"closed", closed_.load()}};
  if (ui_) busy["progress"] = ui_->ProgressJson();
  return busy.dump();
}

std::string BrowserSession::Event(const json& event, Millis wait, const std::string& client_address,
                                  std::optional<uint64_t> have) {
  Touch();
  // reply is shared with the task because, after a timeout, the task may still run after Event has
  // returned. It is written and read under mu_.
  auto reply = std::make_shared<json>(json{{"ok", false}, {"error", "not handled"}});
  ++events_in_hand_;
  uint64_t ticket = loop_.Post([this, event, reply, client_address] {
    // The guard lowers events_in_hand_ when the task ends, however it ends.
    struct Done {
      std::atomic<int>& n;
      ~Done() { --n; }
    } done{events_in_hand_};
    client_address_ = client_address;
    json r;
    Dispatch(event, r);
    std::lock_guard<std::mutex> lk(mu_);
    *reply = std::move(r);
  });
  bool settled = loop_.WaitSettled(ticket, wait);
  if (have) {  // the changes since the version the browser holds, and the reply beside them
    std::string delta = DeltaText(settled, *have);
    if (settled) {
      std::lock_guard<std::mutex> lk(mu_);
      // Both texts end with the object's closing brace, so inserting at size()-1 makes "reply" the
      // object's last member.
      delta.insert(delta.size() - 1, ",\"reply\":" + reply->dump());
    }
    return delta;
  }
  std::string state = StateText(settled);
  if (settled) {  // the reply joins the state object
    std::lock_guard<std::mutex> lk(mu_);
    state.insert(state.size() - 1, ",\"reply\":" + reply->dump());
  }
  return state;
}

std::string BrowserSession::State(Millis wait, std::optional<uint64_t> have) {
  Touch();
  // taken_ >= 0 always holds, so this waits only for an idle thread with an empty queue, or for a
  // stop.
  bool settled = loop_.WaitSettled(0, wait);  // no task: the last snapshot once settled
  return have ? DeltaText(settled, *have) : StateText(settled);
}

bool BrowserSession::Upload(const std::string& file_name, const std::string& content, Millis wait) {
  Touch();
  auto taken = std::make_shared<std::atomic<bool>>(false);
  std::filesystem::path path;
  {
    std::lock_guard<std::mutex> lk(mu_);
    // A folder of its own keeps the file's name as the user knows it.
    path = uploads_ / std::to_string(next_upload_++) / SafeFileName(file_name);
  }
  {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return false;
    // The file is written on the HTTP thread. Only handing its path to the dialog happens on the
    // session thread.
    std::ofstream out(path, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) return false;
  }
  uint64_t ticket = loop_.Post([this, path, taken] {
    // If no open-file request takes the file, its numbered folder is removed again.
    if (ui_ && ui_->AnswerFile(path.string())) {
      *taken = true;
    } else {
      std::error_code ec;
      std::filesystem::remove_all(path.parent_path(), ec);
    }
  });
  loop_.WaitSettled(ticket, wait);
  // If the task has not run within `wait`, the answer is false, even if a dialog takes the file
  // later.
  return *taken;
}

std::optional<std::filesystem::path> BrowserSession::ExportFile(const std::string& name) const {
  std::error_code ec;
  // Only an exact name of a regular file in the exports folder matches, so a name holding path
  // parts finds nothing.
  for (const auto& entry : std::filesystem::directory_iterator(exports_, ec))
    if (entry.is_regular_file() && entry.path().filename().string() == name) return entry.path();
  return std::nullopt;
}

std::optional<std::string> BrowserSession::PrintPage(int id) const {
  std::lock_guard<std::mutex> lk(mu_);
  auto it = prints_.find(id);
  if (it == prints_.end()) return std::nullopt;
  return it->second;
}

void BrowserSession::RunOnThread(const std::function<void()>& f) {
  uint64_t ticket = loop_.Post(f);
  // The wait is capped at 10 seconds; after that it returns even if `f` has not run.
  loop_.WaitSettled(ticket, Millis(10000));
}

}  // namespace sb::host
