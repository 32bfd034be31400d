// A first-come, first-served queue for the writers of one SQLite database
// file within this process. SQLite lets one connection write at a time and
// makes the others retry in growing sleeps, so a writer that has waited
// long is easily overtaken again and again by newcomers; the gate hands the
// turn to the writers of this process in the order they asked for it.
// Writers in other processes still meet SQLite's busy timeout.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace sb::db {

class WriteGate {
 public:
  // Waits until every writer that came earlier has left, at most `limit`.
  // Returns false (and leaves the queue) when the time ran out.
  bool Enter(std::chrono::milliseconds limit);
  // Ends the turn taken by a successful Enter.
  void Leave();
  // Writers queued behind the one writing.
  size_t Waiting();

 private:
  std::mutex mu_;
  std::condition_variable turn_;
  std::deque<uint64_t> waiting_;
  uint64_t next_ = 0;
  bool taken_ = false;
};

// The gate of the database file `path` (compared as its canonical path),
// shared by every connection of this process to that file. The gates are the
// process's own, as the file locks they stand in front of are; a gate goes
// away with the last connection holding it.
std::shared_ptr<WriteGate> WriteGateFor(const std::string& path);

}  // namespace sb::db
