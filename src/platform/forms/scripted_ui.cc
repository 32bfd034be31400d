/*
 * Implements the test Ui. Each Ui call takes the matching queued input from the front of its deque
 * (answers, folder picks, file picks), records what was asked, and logs anything unforeseen to
 * errors_ instead of throwing. ShowModal pushes the form onto open_, runs a one-time or standing
 * script chosen by the form's name, and forces the form shut if the script did not close it.
 * Timers live in a map ordered by increasing id and fire only from AdvanceTime, which steps the
 * fake clock from one due time to the next. Unused reports the queued inputs that remain.
 */
#include "platform/forms/scripted_ui.h"

#include <stdexcept>

namespace sb::forms {

ScriptedUi::ScriptedUi() = default;
ScriptedUi::~ScriptedUi() = default;

void ScriptedUi::QueueAnswer(MsgAnswer answer, std::string expected_prompt) {
  answers_.push_back({answer, std::move(expected_prompt)});
}

std::vector<std::string> ScriptedUi::Prompts() const {
  std::vector<std::string> out;
  for (const Message& m : messages_) out.push_back(m.prompt);
  return out;
}

MsgAnswer ScriptedUi::MsgBox(std::string_view prompt, MsgStyle style, std::string_view title) {
  // Starts as OK and is overwritten below only for question boxes, so an OK-only box never takes a
  // queued answer.
  Message m{std::string(prompt), style.buttons, style.icon, std::string(title), MsgAnswer::kOK, {}};
  // A snapshot of the open forms at this moment, outermost first, because ShowModal pushes open_
  // in order of nesting.
  for (const Form* f : open_) m.over.push_back(f->Name());
  // The fallback is chosen before the queue is looked at: Cancel when the buttons offer it,
  // otherwise No; e.g. a Yes/No box gets No.
  if (style.buttons != MsgButtons::kOKOnly) {
    // The safe answer to a question nobody foresaw: Cancel, or No.
    MsgAnswer fallback = Offers(style.buttons, MsgAnswer::kCancel) ? MsgAnswer::kCancel : MsgAnswer::kNo;
    if (answers_.empty()) {
      errors_.push_back("unexpected question: " + m.prompt);
      m.answer = fallback;
    } else {
      // The answer is taken even when it turns out to be wrong, so later questions still meet the
      // answers queued for them.
      Answer a = answers_.front();
      answers_.pop_front();
      // A prompt mismatch is only recorded; the queued answer is still used if the buttons offer
      // it.
      if (!a.expected.empty() && a.expected != m.prompt)
        errors_.push_back("question \"" + m.prompt + "\" where \"" + a.expected + "\" was expected");
      // An answer the box cannot give, e.g. Retry for a Yes/No box, is replaced by the fallback,
      // so the caller only ever receives one of the offered buttons.
      if (Offers(style.buttons, a.answer)) {
        m.answer = a.answer;
      } else {
        errors_.push_back("answer " + std::string(AnswerName(a.answer)) + " is not offered by: " +
                          m.prompt);
        m.answer = fallback;
      }
    }
  }
  // Recorded after the answer is settled, so Messages() shows what the calling code actually
  // received.
  messages_.push_back(m);
  return m.answer;
}

void ScriptedUi::OnShow(std::string form_name, Script script) {
  scripts_[std::move(form_name)] = std::move(script);
}

void ScriptedUi::OnShowOnce(std::string form_name, Script script) {
  once_[std::move(form_name)].push_back(std::move(script));
}

void ScriptedUi::ShowModal(Form& form) {
  // Holds a shared_ptr while the script runs, so a form owned by shared_ptr stays alive even if
  // the script drops the other references; lock yields null for a form not owned that way.
  std::shared_ptr<Form> keep = form.weak_from_this().lock();
  // BeginShow may leave the form not showing, which is checked below; the form is recorded in
  // shown_ and open_ either way.
  form.BeginShow();
  shown_.push_back(form.Name());
  open_.push_back(&form);
  // Pops open_ on every exit path, including a throwing script, so open_ keeps matching the
  // nesting of ShowModal calls.
  struct Pop {
    std::vector<Form*>& open;
    ~Pop() { open.pop_back(); }
  } pop{open_};

  if (form.Showing()) {
    Script script;
    // A queued one-time script wins over the standing script; an emptied deque falls through to
    // the standing one.
    if (auto it = once_.find(form.Name()); it != once_.end() && !it->second.empty()) {
      script = std::move(it->second.front());
      it->second.pop_front();
    } else if (auto s = scripts_.find(form.Name()); s != scripts_.end()) {
      // Copied, not moved, because the standing script must stay for later showings.
      script = s->second;
    }
    if (script) {
      script(form);
      // Checked after the script because the script plays the user and is expected to close the
      // form itself.
      if (form.Showing()) errors_.push_back("the script left form " + form.Name() + " open");
    } else {
      errors_.push_back("no script for form " + form.Name());
    }
  }
  // The user gives up on a form nobody scripted to close: the close box,
  // and if even that is refused, the form is hidden.
  if (form.Showing() && !form.Close()) form.Hide();
}

// Lists one-time scripts per form name with their count, then the remaining answers, folder picks
// and file picks, each in queue order.
std::vector<std::string> ScriptedUi::Unused() const {
  std::vector<std::string> out;
  for (const auto& [name, scripts] : once_)
    if (!scripts.empty())
      out.push_back(std::to_string(scripts.size()) + " unused script(s) for form " + name);
  for (const Answer& a : answers_)
    out.push_back("unused answer " + std::string(AnswerName(a.answer)) +
                  (a.expected.empty() ? "" : " to \"" + a.expected + "\""));
  for (const std::string& f : folders_) out.push_back("unused folder pick \"" + f + "\"");
  for (const std::string& f : files_) out.push_back("unused file pick \"" + f + "\"");
  return out;
}

std::string ScriptedUi::PickFolder(std::string_view title) {
  // Recorded before the queue check, so Pickers() lists unexpected pickers too.
  pickers_.push_back(std::string(title));
  if (folders_.empty()) {
    errors_.push_back("unexpected folder picker: " + std::string(title));
    return "";
  }
  std::string path = std::move(folders_.front());
  folders_.pop_front();
  return path;
}

std::string ScriptedUi::PickOpenFile(std::string_view filter, std::string_view title) {
  pickers_.push_back(std::string(filter) + "|" + std::string(title));
  if (files_.empty()) {
    errors_.push_back("unexpected file picker: " + std::string(title));
    return "";
  }
  std::string path = std::move(files_.front());
  files_.pop_front();
  return path;
}

TimerId ScriptedUi::StartTimer(int interval_ms, std::function<void()> tick) {
  // A zero or negative interval is refused because AdvanceTime would then find the same timer due
  // again at once and never end.
  if (interval_ms <= 0) throw std::invalid_argument("a timer needs an interval above 0 ms");
  // Ids start at 1 and only grow, so ascending map order is the order of starting, which
  // AdvanceTime relies on for ties.
  TimerId id = next_timer_++;
  // The first tick falls one interval after now; e.g. a timer started at now 100 with interval 250
  // is due at 350.
  timers_[id] = TimerEntry{interval_ms, now_ + interval_ms, std::move(tick)};
  return id;
}

void ScriptedUi::StopTimer(TimerId id) { timers_.erase(id); }

void ScriptedUi::AdvanceTime(int64_t ms) {
  const int64_t until = now_ + ms;
  for (;;) {
    // The earliest due tick; among equals the timer started first.
    auto next = timers_.end();
    // The strict < keeps the first entry in map order among equal due times, which is the timer
    // started first.
    for (auto it = timers_.begin(); it != timers_.end(); ++it)
      if (it->second.due <= until && (next == timers_.end() || it->second.due < next->second.due))
        next = it;
    if (next == timers_.end()) break;
    // The clock is set to the tick's due time before the tick runs, so a tick reading Now() sees
    // its own time and a timer it starts counts from there.
    now_ = next->second.due;
    // Rescheduled before the tick runs; e.g. interval 100 advanced by 350 from 0 fires at 100, 200
    // and 300 and is left due at 400.
    next->second.due += next->second.interval;
    // The copy keeps the function alive if the tick erases its own entry from timers_.
    std::function<void()> tick = next->second.tick;  // the tick may stop its own timer
    tick();
  }
  // Ends at the target time even when the last tick fired earlier.
  now_ = until;
}

void ScriptedUi::Progress(std::string_view text, double fraction) {
  progress_.push_back({std::string(text), fraction});
}

void ScriptedUi::EndProgress() { progress_.push_back({"", -2}); }

}  // namespace sb::forms
