/*
 * Hands each file's write turn to waiters strictly in arrival order. Enter takes a ticket, joins
 * the queue and waits until the gate is free and its ticket is first. Leave frees the gate and
 * wakes every waiter so that the new front can take it. WriteGates shares one gate per canonical
 * path.
 */
#include "platform/db/write_gate.h"

#include <algorithm>
#include <filesystem>

namespace sb::db {

bool WriteGate::Enter(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mu_);
  const uint64_t me = next_++;
  waiting_.push_back(me);
  if (!turn_.wait_for(lock, limit, [&] { return !taken_ && waiting_.front() == me; })) {
    // Without this removal, a timed-out ticket left at the front would block every later writer.
    waiting_.erase(std::find(waiting_.begin(), waiting_.end(), me));
    turn_.notify_all();  // the next in line may be at the front now
    return false;
  }
  waiting_.pop_front();
  taken_ = true;
  return true;
}

void WriteGate::Leave() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    taken_ = false;
  }
  turn_.notify_all();
}

size_t WriteGate::Waiting() {
  std::lock_guard<std::mutex> lock(mu_);
  return waiting_.size();
}

std::shared_ptr<WriteGate> WriteGates::For(const std::string& path) {
  std::error_code error;
  std::string key = std::filesystem::weakly_canonical(path, error).string();
  // When canonicalization fails, the raw path is the key, so two spellings of one file may then
  // get separate gates.
  if (error) key = path;
  std::lock_guard<std::mutex> lock(mu_);
  for (auto it = gates_.begin(); it != gates_.end();)  // forget the gates nobody holds
    it = it->second.expired() ? gates_.erase(it) : std::next(it);
  std::weak_ptr<WriteGate>& slot = gates_[key];
  std::shared_ptr<WriteGate> gate = slot.lock();
  if (!gate) {
    gate = std::make_shared<WriteGate>();
    slot = gate;
  }
  return gate;
}

}  // namespace sb::db
