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
#include <map>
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

// The write gates of the SQLite files one owner's connections reach: one
// gate per database file (compared as its canonical path), shared by every
// connection opened through openers that share this table. Whoever owns the
// sessions (the host's server, a command, a test fixture) owns the table, as
// the file locks the gates stand in front of are the process's own; a gate
// goes away with the last connection holding it.
class WriteGates {
 public:
  std::shared_ptr<WriteGate> For(const std::string& path);

 private:
  std::mutex mu_;
  std::map<std::string, std::weak_ptr<WriteGate>> gates_;
};

}  // namespace sb::db
