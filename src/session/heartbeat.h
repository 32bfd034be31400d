// The heartbeat: a timer of the session that records every four minutes
// that the logged-in operator is still active (用户管理.交互时间). It ticks
// every 60000 ms on the session's own thread and does its work on every
// fourth tick, on a private connection; failures are silent. Each tick also
// closes the session's kept connection when no operation used it since the
// tick before, so an idle session holds no connection for long.
#pragma once

#include "platform/forms/ui.h"

namespace sb::session {

class Library;

class Heartbeat {
 public:
  static constexpr int kIntervalMs = 60000;
  static constexpr int kTicksPerBeat = 4;

  explicit Heartbeat(Library& lib);
  ~Heartbeat();  // stops the timer
  Heartbeat(const Heartbeat&) = delete;
  Heartbeat& operator=(const Heartbeat&) = delete;

  // Starts the timer; a running timer is left untouched.
  void Start();
  bool Running() const { return running_; }

  // One tick of the timer (the timer calls it).
  void Tick();
  // Ticks counted since the last beat (0 to 3).
  int counter() const { return counter_; }

 private:
  void Beat();

  Library& lib_;
  forms::TimerId timer_ = 0;
  bool running_ = false;
  int counter_ = 0;
};

}  // namespace sb::session
