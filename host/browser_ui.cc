/*
 * Implements the browser's side of each blocking dialog. A message box, modal form or open-file
 * request builds a Modal on the session thread's own stack frame, pushes its address onto stack_,
 * and runs the session loop until the browser's answer arrives through ApplyModalEvent or
 * AnswerFile; then it pops the Modal. Each method pushes and pops in pairs, so nested waits unwind
 * in order and the innermost dialog is stack_.back(). ModalsJson reports the stack for the page,
 * while timers and progress are handed on to the loop and the throttled progress keeper.
 */
#include "host/browser_ui.h"

#include <utility>

namespace sb::host {

using nlohmann::json;

namespace {

json Refused(std::string why) { return {{"ok", false}, {"error", std::move(why)}}; }

// Used when a wait ends with no answer: Cancel if offered, else No, else OK, else Yes. For
// example, Yes/No buttons give No and OK-only gives OK.
forms::MsgAnswer SafestAnswer(forms::MsgButtons buttons) {
  for (auto a : {forms::MsgAnswer::kCancel, forms::MsgAnswer::kNo})
    if (forms::Offers(buttons, a)) return a;
  return forms::Offers(buttons, forms::MsgAnswer::kOK) ? forms::MsgAnswer::kOK
                                                        : forms::MsgAnswer::kYes;
}

// Compares the name with AnswerName of each of the four answers; any other name yields nullopt,
// which ApplyModalEvent refuses.
std::optional<forms::MsgAnswer> AnswerFromName(const std::string& name) {
  for (auto a : {forms::MsgAnswer::kOK, forms::MsgAnswer::kCancel, forms::MsgAnswer::kYes,
                 forms::MsgAnswer::kNo})
    if (forms::AnswerName(a) == name) return a;
  return std::nullopt;
}

}  // namespace

BrowserUi::BrowserUi(SessionLoop& loop, std::filesystem::path export_folder, int64_t upload_limit)
    : loop_(loop), export_folder_(std::move(export_folder)), upload_limit_(upload_limit) {}

forms::MsgAnswer BrowserUi::MsgBox(std::string_view prompt, forms::MsgStyle style,
                                   std::string_view title) {
  // The browser's user knows files by name: the server's folders stay out
  // of the messages.
  std::string text(prompt);
  // Removes the export folder and its parent, each with a trailing slash: with export folder
  // /data/out, "/data/out/book.xlsx" becomes "book.xlsx".
  for (const std::filesystem::path& folder : {export_folder_, export_folder_.parent_path()}) {
    std::string prefix = folder.string() + "/";
    // An empty path gives the prefix "/"; skipping it keeps every slash of the prompt from being
    // erased.
    if (prefix.size() < 2) continue;
    for (size_t at; (at = text.find(prefix)) != std::string::npos;) text.erase(at, prefix.size());
  }
  Modal m;
  m.kind = Modal::Kind::kMsgBox;
  m.json = forms::MessageBoxJson(text, style, title.empty() ? std::string_view(kTitle) : title);
  m.buttons = style.buttons;
  stack_.push_back(&m);
  // ApplyModalEvent runs on this same thread inside the nested loop and sets m.answer; m lives on
  // this frame, so it is popped before returning.
  loop_.RunUntil([&] { return m.answer.has_value(); });
  stack_.pop_back();
  // If the loop returns with no answer set, SafestAnswer stands in.
  return m.answer.value_or(SafestAnswer(style.buttons));
}

void BrowserUi::ShowModal(forms::Form& form) {
  // Keeps the form alive, so Showing, Unloaded and Hide stay valid after the loop even if the form
  // unloaded itself.
  auto keep = form.shared_from_this();  // the form may unload itself meanwhile
  form.BeginShow();
  Modal m;
  m.form = &form;
  stack_.push_back(&m);
  loop_.RunUntil([&] { return !form.Showing() || form.Unloaded(); });
  stack_.pop_back();
  // The form is still showing only when the loop returned without the form closing.
  if (form.Showing()) form.Hide();  // the session is ending
}

// Asks the browser nothing: the export folder is created if absent, with errors ignored through
// ec, and returned.
std::string BrowserUi::PickFolder(std::string_view) {
  std::error_code ec;
  std::filesystem::create_directories(export_folder_, ec);
  return export_folder_.string();
}

std::string BrowserUi::PickOpenFile(std::string_view filter, std::string_view title) {
  Modal m;
  m.kind = Modal::Kind::kFile;
  m.json = {{"type", "file"}, {"filter", filter}, {"title", title}, {"limit", upload_limit_}};
  stack_.push_back(&m);
  loop_.RunUntil([&] { return m.file.has_value(); });
  stack_.pop_back();
  // A cancelled request and one left unanswered both give the caller an empty path.
  return m.file.value_or("");
}

forms::TimerId BrowserUi::StartTimer(int interval_ms, std::function<void()> tick) {
  return loop_.StartTimer(interval_ms, std::move(tick));
}

void BrowserUi::StopTimer(forms::TimerId id) { loop_.StopTimer(id); }

void BrowserUi::Progress(std::string_view text, double fraction) { progress_.Report(text, fraction); }

void BrowserUi::EndProgress() { progress_.End(); }

json BrowserUi::ProgressJson() const { return progress_.Json(); }

json BrowserUi::ModalsJson() const {
  json out = json::array();
  // Forms are serialized anew on each call; message boxes and file requests use the JSON fixed
  // when they were pushed.
  for (const Modal* m : stack_) out.push_back(m->kind == Modal::Kind::kForm ? m->form->ToJson() : m->json);
  return out;
}

bool BrowserUi::AnswerFile(const std::string& path) {
  // Only an innermost file request takes the upload; with a form or message box in front, the
  // answer is false.
  if (stack_.empty() || stack_.back()->kind != Modal::Kind::kFile) return false;
  stack_.back()->file = path;
  return true;
}

json BrowserUi::ApplyModalEvent(const json& ev) {
  if (stack_.empty()) return Refused("no dialog is open");
  Modal& top = *stack_.back();
  // A non-object event or a missing type gives "", which falls through to "unknown event type".
  std::string type = ev.is_object() ? ev.value("type", std::string()) : std::string();
  try {
    if (type == "msgbox") {
      if (top.kind != Modal::Kind::kMsgBox) return Refused("no message box is open");
      auto answer = AnswerFromName(ev.value("answer", std::string()));
      if (!answer || !forms::Offers(top.buttons, *answer)) return Refused("not a button of the box");
      top.answer = answer;
      return {{"ok", true}};
    }
    if (type == "file") {
      if (top.kind != Modal::Kind::kFile) return Refused("no file is asked for");
      // Only a cancellation travels as an event; a chosen file comes through AnswerFile once the
      // upload is stored.
      if (!ev.value("cancel", false)) return Refused("files arrive by upload");
      top.file = "";
      return {{"ok", true}};
    }
    if (type == "form") {
      if (top.kind != Modal::Kind::kForm) return Refused("another window is in front");
      // The name must match the innermost form, so events for a form behind it are refused.
      if (ev.value("form", std::string()) != top.form->Name())
        return Refused("another window is in front");
      // The routing keys are removed and the rest goes to the form's own event handler.
      json fe = ev;
      fe.erase("type");
      fe.erase("form");
      // Holds the form while its handler runs, since the handler may unload it.
      auto keep = top.form->shared_from_this();
      return keep->ApplyEvent(fe);
    }
  } catch (const json::exception& e) {
    return Refused(std::string("bad event: ") + e.what());
  }
  return Refused("unknown event type");
}

}  // namespace sb::host
