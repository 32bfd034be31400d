// Slows down password guessing. After a few failed logins of one account and
// operator, or from one client address, every further attempt has to wait a
// delay that doubles with each failure (capped, so nobody — not even the
// built-in operator — is ever locked out for good). An attempt made during
// the wait is refused without looking at the password. A success clears the
// account and operator's count; a quiet spell forgets the rest.
//
// One throttle is shared by every session of a process (the host owns it and
// hands it to each library); it is safe to use from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace sb::session {

struct LoginLimits {
  int free_failures = 5;                   // failures before any delay
  std::chrono::seconds first_delay{1};     // then 1 s, 2 s, 4 s, ...
  std::chrono::seconds longest_delay{60};  // ... up to this
  std::chrono::minutes forget_after{15};   // a key quiet this long starts afresh
  size_t max_keys = 100000;                // the oldest keys are dropped beyond this
};

class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  explicit LoginThrottle(LoginLimits limits = LoginLimits(),
                         std::function<Clock::time_point()> now = Clock::now);

  // The keys of an attempt: the account and operator (letter case folded,
  // as the login matches them) and the client address, when known.
  static std::vector<std::string> Keys(const std::string& account, const std::string& name,
                                       const std::string& client_address);

  // How long the attempt must still wait; zero when it may go ahead.
  std::chrono::milliseconds WaitFor(const std::vector<std::string>& keys);
  void Failed(const std::vector<std::string>& keys);
  // Clears the account and operator's count (not the address's: one good
  // login from an address must not reset its guessing on other names).
  void Succeeded(const std::vector<std::string>& keys);

 private:
  struct Entry {
    int failures = 0;
    Clock::time_point last;
    Clock::time_point until;  // no attempt before this
  };
  void Forget(Clock::time_point now);

  LoginLimits limits_;
  std::function<Clock::time_point()> now_;
  std::mutex mu_;
  std::map<std::string, Entry> entries_;
};

// The message shown when an attempt has to wait.
std::string LoginWaitMessage(std::chrono::milliseconds wait);

}  // namespace sb::session
