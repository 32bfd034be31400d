// The progress of long work as the browser sees it. The session thread
// reports as often as it likes (a row at a time, say); what the browser
// reads changes at most once per interval (ten times a second by default),
// and a report held back is shown once the interval has passed, so the bar
// always comes to rest on the latest report. Safe to use from any thread.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace sb::host {

class ThrottledProgress {
 public:
  using Time = std::chrono::steady_clock::time_point;
  using Now = std::function<Time()>;

  explicit ThrottledProgress(std::chrono::milliseconds interval = std::chrono::milliseconds(100),
                             Now now = [] { return std::chrono::steady_clock::now(); });

  // A text and a fraction 0..1 (negative when unknown).
  void Report(std::string_view text, double fraction);
  // The work is done: nothing is shown any more, at once.
  void End();
  // What the browser is shown: {"text":..., "fraction":...} (no fraction
  // while unknown), or null.
  nlohmann::json Json() const;

 private:
  struct Step {
    std::string text;
    double fraction = -1;
    bool operator==(const Step&) const = default;
  };
  // Moves the latest report into view when the interval allows.
  void Publish(Time now) const;

  const std::chrono::milliseconds interval_;
  const Now now_;
  mutable std::mutex mu_;
  std::optional<Step> latest_;
  mutable std::optional<Step> shown_;
  mutable std::optional<Time> shown_at_;
};

}  // namespace sb::host
