// The user-interface thread of one browser session: it runs the tasks that
// HTTP requests hand it, one at a time, and the timers that are due between
// them. A modal dialog or message box is a nested loop on the same thread
// (RunUntil), so events and timer ticks keep arriving while it is open.
//
// A request posts its task and waits until the thread has settled: it has
// taken the task and is now idle or waiting for the user (blocked with an
// empty queue). Each time the thread settles after doing work it calls the
// settle callback, on its own thread, so that the session can snapshot its
// screen state while nothing else touches it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace sb::host {

class SessionLoop {
 public:
  using Task = std::function<void()>;
  using Clock = std::chrono::steady_clock;

  SessionLoop();
  ~SessionLoop();  // Stop(), then joins the thread
  SessionLoop(const SessionLoop&) = delete;
  SessionLoop& operator=(const SessionLoop&) = delete;

  // Starts the thread; `first` runs on it before anything else, `on_settle`
  // each time it settles after work.
  void Start(Task first, Task on_settle);

  // --- Any thread ---------------------------------------------------------
  // Queues a task; returns its ticket.
  uint64_t Post(Task task);
  // Waits until the task with `ticket` has been taken and the thread has
  // settled, or the loop has ended. False on timeout (still busy). Ticket 0
  // waits only for the thread to settle.
  bool WaitSettled(uint64_t ticket, std::chrono::milliseconds timeout);
  // Asks the thread to end: nested loops return at once, the top-level
  // loop ends once the task in hand returns. Tasks still queued are dropped.
  void Stop();
  bool Stopping() const;
  // Whether the thread has left its top-level loop.
  bool Ended() const;
  // Whether the thread is running something (a task, a timer's tick) or has
  // tasks queued; false while it waits for work, also inside a nested loop
  // (a dialog waiting for its answer), and once it has ended.
  bool Busy() const;
  void Join();

  // --- The loop's own thread ----------------------------------------------
  // Runs tasks and due timers until `done()` holds or the loop is stopping.
  void RunUntil(const std::function<bool()>& done);
  // Calls `tick` every `interval_ms` on this thread between tasks.
  int StartTimer(int interval_ms, std::function<void()> tick);
  void StopTimer(int id);
  bool OnLoopThread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  struct TimerEntry {
    std::chrono::milliseconds interval;
    Clock::time_point due;
    std::function<void()> tick;
  };

  void Main(Task first);
  // Takes the next task or due timer and runs it; blocks (settled) when
  // there is none. Returns false when the loop is stopping.
  bool Step(const std::function<bool()>& done);

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::pair<uint64_t, Task>> queue_;
  uint64_t posted_ = 0;
  uint64_t taken_ = 0;
  bool blocked_ = false;
  bool stopping_ = false;
  bool ended_ = false;
  bool dirty_ = true;
  std::map<int, TimerEntry> timers_;  // touched only on the loop thread
  int next_timer_ = 1;
  Task on_settle_;
  std::thread thread_;
};

}  // namespace sb::host
