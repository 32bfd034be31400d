#include "host/progress.h"

namespace sb::host {

ThrottledProgress::ThrottledProgress(std::chrono::milliseconds interval, Now now)
    : interval_(interval), now_(std::move(now)) {}

void ThrottledProgress::Publish(Time now) const {
  if (!latest_ || latest_ == shown_) return;
  if (shown_at_ && now - *shown_at_ < interval_) return;
  shown_ = latest_;
  shown_at_ = now;
}

void ThrottledProgress::Report(std::string_view text, double fraction) {
  std::lock_guard<std::mutex> lk(mu_);
  latest_ = Step{std::string(text), fraction < 0 ? -1 : fraction};
  Publish(now_());
}

void ThrottledProgress::End() {
  std::lock_guard<std::mutex> lk(mu_);
  latest_.reset();
  shown_.reset();
  // The next work's first report shows at once, yet no sooner than the
  // interval after the last change the browser saw.
}

nlohmann::json ThrottledProgress::Json() const {
  std::lock_guard<std::mutex> lk(mu_);
  Publish(now_());
  if (!shown_) return nullptr;
  nlohmann::json j = {{"text", shown_->text}};
  if (shown_->fraction >= 0) j["fraction"] = shown_->fraction;
  return j;
}

}  // namespace sb::host
