/*
 * Keeps failure counts per key in one map guarded by a mutex. Keys builds the operator key and,
 * when there is one, the address key. WaitFor reports the longest pending delay among those keys.
 * Failed raises each key's count and sets its wait, and Succeeded clears only the operator key.
 * Forget, run inside Failed, drops keys that went quiet or that exceed the key limit.
 */
#include "session/login_throttle.h"

#include <algorithm>

#include "platform/text/utf.h"

namespace sb::session {

LoginThrottle::LoginThrottle(LoginLimits limits, std::function<Clock::time_point()> now)
    : limits_(limits), now_(std::move(now)) {}

std::vector<std::string> LoginThrottle::Keys(const std::string& account, const std::string& name,
                                             const std::string& client_address) {
  // The length prefix keeps "a" + "b\x1fc" apart from "a\x1fb" + "c".
  std::string a = text::AsciiLower(account), n = text::AsciiLower(name);
  std::vector<std::string> keys{"op:" + std::to_string(a.size()) + ":" + a + "\x1f" + n};
  if (!client_address.empty()) keys.push_back("ip:" + client_address);
  return keys;
}

void LoginThrottle::Forget(Clock::time_point now) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    // An entry is dropped only when it has been quiet longer than forget_after and its wait is
    // over.
    if (now - it->second.last > limits_.forget_after && now >= it->second.until)
      it = entries_.erase(it);
    else
      ++it;
  }
  // Above max_keys, the entry with the oldest last failure goes, even if it is still waiting.
  while (entries_.size() > limits_.max_keys) {
    auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
      return a.second.last < b.second.last;
    });
    entries_.erase(oldest);
  }
}

std::chrono::milliseconds LoginThrottle::WaitFor(const std::vector<std::string>& keys) {
  std::lock_guard<std::mutex> lk(mu_);
  const Clock::time_point now = now_();
  std::chrono::milliseconds wait{0};
  for (const std::string& k : keys) {
    auto it = entries_.find(k);
    if (it == entries_.end() || it->second.until <= now) continue;
    // Rounding up stops a wait of a fraction of a millisecond from reading as zero.
    wait = std::max(wait, std::chrono::ceil<std::chrono::milliseconds>(it->second.until - now));
  }
  return wait;
}

void LoginThrottle::Failed(const std::vector<std::string>& keys) {
  std::lock_guard<std::mutex> lk(mu_);
  const Clock::time_point now = now_();
  // Forgetting first lets a key that went quiet start again from zero failures instead of resuming
  // its old count.
  Forget(now);
  for (const std::string& k : keys) {
    Entry& e = entries_[k];
    e.failures += 1;
    e.last = now;
    int over = e.failures - limits_.free_failures;
    if (over <= 0) continue;
    // With the defaults, the 6th failure waits 1 s, the 7th 2 s and the 9th 8 s; from the 12th the
    // 60 s cap applies. The shift stops at 20 so the product cannot overflow.
    auto delay = limits_.first_delay * (int64_t{1} << std::min(over - 1, 20));
    e.until = now + std::min<std::chrono::seconds>(delay, limits_.longest_delay);
  }
  Forget(now);
}

void LoginThrottle::Succeeded(const std::vector<std::string>& keys) {
  std::lock_guard<std::mutex> lk(mu_);
  for (const std::string& k : keys)
    if (k.rfind("op:", 0) == 0) entries_.erase(k);
}

std::string LoginWaitMessage(std::chrono::milliseconds wait) {
  // Rounds up to whole seconds and shows at least one: 1500 ms shows 2, 0 ms shows 1.
  int64_t seconds = std::max<int64_t>(1, (wait.count() + 999) / 1000);
  return "登录失败次数过多，请" + std::to_string(seconds) + "秒后再试。";
}

}  // namespace sb::session
