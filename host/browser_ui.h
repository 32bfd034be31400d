// The user interface of one browser session, as the library sees it: a
// message box or a modal form is pushed onto the session's modal stack and
// the session thread waits in a nested loop until the browser answers it;
// the open-file picker waits for an upload; the folder picker answers with
// the session's own export folder; timers run on the session thread; the
// progress of long work is kept for the busy indicator, changing at most ten
// times a second whatever the work reports.
//
// Everything except ProgressJson and WorkbookClosed runs on the session
// thread. Once the session is stopping every wait returns at once with the
// safest answer (Cancel, else No; forms are hidden; pickers cancelled).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/progress.h"
#include "host/session_loop.h"
#include "platform/forms/form.h"
#include "platform/forms/ui.h"

namespace sb::host {

class BrowserUi : public forms::Ui {
 public:
  // `upload_limit`: the largest file the browser may upload for the
  // open-file picker (told to the page, which checks it before sending).
  BrowserUi(SessionLoop& loop, std::filesystem::path export_folder, int64_t upload_limit);

  // The title of a message box shown with an empty title.
  static constexpr const char* kTitle = "出入库管理系统";

  // forms::Ui
  forms::MsgAnswer MsgBox(std::string_view prompt, forms::MsgStyle style = {},
                          std::string_view title = "") override;
  void ShowModal(forms::Form& form) override;
  std::string PickFolder(std::string_view title) override;
  std::string PickOpenFile(std::string_view filter, std::string_view title) override;
  forms::TimerId StartTimer(int interval_ms, std::function<void()> tick) override;
  void StopTimer(forms::TimerId id) override;
  void Progress(std::string_view text, double fraction) override;
  void EndProgress() override;
  void CloseWorkbookSession() override { closed_ = true; }

  // --- Session thread -----------------------------------------------------
  bool ModalOpen() const { return !stack_.empty(); }
  // The modal stack, outermost first: forms (their full JSON), message
  // boxes ({"type":"msgbox",...}) and file requests ({"type":"file",...}).
  nlohmann::json ModalsJson() const;
  // Applies a browser event addressed to the innermost modal:
  //   {"type":"msgbox","answer":"Yes"}
  //   {"type":"form","form":"A_客户信息","control":"TextBox1","event":"Change","text":"x"}
  //   {"type":"file","cancel":true}
  // Returns {"ok":true,...} or {"ok":false,"error":...}; never throws.
  nlohmann::json ApplyModalEvent(const nlohmann::json& event);
  // Answers the innermost open-file request with a file the host stored.
  bool AnswerFile(const std::string& path);
  const std::filesystem::path& ExportFolder() const { return export_folder_; }

  // --- Any thread ---------------------------------------------------------
  // {"text":..., "fraction":...} or null.
  nlohmann::json ProgressJson() const;
  bool WorkbookClosed() const { return closed_; }

 private:
  struct Modal {
    enum class Kind { kForm, kMsgBox, kFile } kind = Kind::kForm;
    forms::Form* form = nullptr;
    nlohmann::json json;  // message box or file request
    forms::MsgButtons buttons = forms::MsgButtons::kOKOnly;
    std::optional<forms::MsgAnswer> answer;
    std::optional<std::string> file;
  };

  SessionLoop& loop_;
  std::filesystem::path export_folder_;
  int64_t upload_limit_;
  std::vector<Modal*> stack_;
  ThrottledProgress progress_;
  std::atomic<bool> closed_{false};
};

}  // namespace sb::host
