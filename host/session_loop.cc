/*
 * A single worker thread runs a start task, then due timer ticks and posted tasks in order, and
 * calls on_settle when work has run and nothing is queued. Post hands out rising tickets.
 * WaitSettled waits until the thread has taken that ticket and sits idle with an empty queue, or
 * until it stops or ends. Step is the one turn shared by the main loop and by nested RunUntil
 * loops, such as a dialog waiting for the user, so tasks still run while an earlier task waits.
 * Timers are used only on the loop thread and are not under mu_.
 */
#include "host/session_loop.h"

#include <exception>
#include <utility>

namespace sb::host {

SessionLoop::SessionLoop() = default;

SessionLoop::~SessionLoop() {
  Stop();
  Join();
}

void SessionLoop::Start(Task first, Task on_settle) {
  on_settle_ = std::move(on_settle);
  thread_ = std::thread([this, first = std::move(first)]() mutable { Main(std::move(first)); });
}

void SessionLoop::Join() {
  // A thread joining itself would fail, so the loop thread never joins.
  if (thread_.joinable() && !OnLoopThread()) thread_.join();
}

uint64_t SessionLoop::Post(Task task) {
  std::lock_guard<std::mutex> lk(mu_);
  // A ticket is handed out even while stopping; the task is then dropped, and waiters return
  // through stopping_.
  uint64_t ticket = ++posted_;
  if (!stopping_) queue_.emplace_back(ticket, std::move(task));
  cv_.notify_all();
  return ticket;
}

bool SessionLoop::WaitSettled(uint64_t ticket, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lk(mu_);
  // Returns false when the timeout passes first.
  return cv_.wait_for(lk, timeout, [&] {
    return ended_ || stopping_ || (taken_ >= ticket && blocked_ && queue_.empty());
  });
}

void SessionLoop::Stop() {
  std::lock_guard<std::mutex> lk(mu_);
  stopping_ = true;
  queue_.clear();
  cv_.notify_all();
}

bool SessionLoop::Stopping() const {
  std::lock_guard<std::mutex> lk(mu_);
  return stopping_;
}

bool SessionLoop::Ended() const {
  std::lock_guard<std::mutex> lk(mu_);
  return ended_;
}

bool SessionLoop::Busy() const {
  std::lock_guard<std::mutex> lk(mu_);
  return !ended_ && !(blocked_ && queue_.empty());
}

void SessionLoop::Main(Task first) {
  try {
    if (first) first();
  } catch (...) {
    // The session reports its own start-up failures; the loop goes on.
  }
  while (Step(nullptr)) {
  }
  std::lock_guard<std::mutex> lk(mu_);
  ended_ = true;
  blocked_ = false;
  cv_.notify_all();
}

void SessionLoop::RunUntil(const std::function<bool()>& done) {
  while (!done()) {
    if (!Step(done)) return;
  }
}

int SessionLoop::StartTimer(int interval_ms, std::function<void()> tick) {
  // Intervals below 1 ms become 1 ms.
  if (interval_ms < 1) interval_ms = 1;
  int id = next_timer_++;
  auto interval = std::chrono::milliseconds(interval_ms);
  timers_[id] = TimerEntry{interval, Clock::now() + interval, std::move(tick)};
  return id;
}

void SessionLoop::StopTimer(int id) { timers_.erase(id); }

bool SessionLoop::Step(const std::function<bool()>& done) {
  // A due timer first: ticks are delivered between tasks, in time order.
  auto now = Clock::now();
  auto due = timers_.end();
  for (auto it = timers_.begin(); it != timers_.end(); ++it)
    if (it->second.due <= now && (due == timers_.end() || it->second.due < due->second.due)) due = it;
  if (due != timers_.end()) {
    {
      std::lock_guard<std::mutex> lk(mu_);
      if (stopping_) return false;
    }
    // The next due time counts from now, so ticks that were missed are not made up.
    due->second.due = now + due->second.interval;
    std::function<void()> tick = due->second.tick;  // the tick may stop its own timer
    dirty_ = true;  // before: the tick may wait in a nested loop
    try {
      tick();
    } catch (...) {
    }
    dirty_ = true;
    return true;
  }

  std::unique_lock<std::mutex> lk(mu_);
  if (stopping_) return false;
  if (!queue_.empty()) {
    auto [ticket, task] = std::move(queue_.front());
    queue_.pop_front();
    taken_ = ticket;
    lk.unlock();
    dirty_ = true;
    try {
      task();
    } catch (...) {
    }
    dirty_ = true;
    return true;
  }
  // A nested loop's condition is met; it returns without settling, and its caller checks done()
  // again.
  if (done && done()) return true;
  if (dirty_) {
    dirty_ = false;
    lk.unlock();
    // on_settle runs outside the lock, so HTTP threads can keep posting while it builds the
    // snapshot.
    if (on_settle_) on_settle_();
    return true;  // look again before blocking: a task may have come meanwhile
  }

  // Only here, idle with nothing queued, does WaitSettled see the thread as settled.
  blocked_ = true;
  cv_.notify_all();
  auto ready = [&] { return stopping_ || !queue_.empty(); };
  if (timers_.empty()) {
    cv_.wait(lk, ready);
  } else {
    auto next = Clock::time_point::max();
    for (const auto& [id, t] : timers_) next = std::min(next, t.due);
    // The wait wakes up by the next timer's due time even if no task comes.
    cv_.wait_until(lk, next, ready);
  }
  blocked_ = false;
  return !stopping_;
}

}  // namespace sb::host
