// Date texts as dialogs and conditions take them ("YYYY-MM-DD", and with
// the time "YYYY-MM-DD HH:MM:SS"): a text is taken only when it names a
// real date and then prints back as itself; the dialogs' own date check
// agrees with the parser; calendar steps from a taken date come back.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "platform/forms/design.h"
#include "platform/text/datetime.h"

namespace {

using sb::fuzz::Check;
namespace text = sb::text;

// A signed step from the first bytes after the date text, bounded so that
// the result stays within the calendar's years 1 to 9999.
int64_t Step(std::string_view rest, int64_t bound) {
  uint64_t v = 0;
  for (size_t i = 0; i < rest.size() && i < 8; ++i) v = v << 8 | static_cast<unsigned char>(rest[i]);
  return static_cast<int64_t>(v % static_cast<uint64_t>(2 * bound + 1)) - bound;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = sb::fuzz::AsText(data, size);

  const auto date = text::ParseDate(input);
  Check(date.has_value() == sb::forms::IsDateText(input), "the dialogs' date check agrees");
  if (date) {
    Check(text::IsValid(*date), "a taken date is a real date");
    Check(text::FormatDate(*date) == input, "a taken date prints back as itself");
    Check(text::ParseDateTime(std::string(input) + " 00:00:00") == date,
          "a date is that day at midnight");
  }
  const auto time = text::ParseDateTime(input);
  if (time) {
    Check(text::IsValid(*time), "a taken time is real");
    Check(text::FormatDateTime(*time) == input, "a taken time prints back as itself");
    Check(text::ParseDate(input.substr(0, 10)) == text::DateOnly(*time), "its date part is a date");
  }

  // Calendar steps from a date at the input's start.
  if (input.size() < 10) return 0;
  const auto start = text::ParseDate(input.substr(0, 10));
  if (!start) return 0;
  const std::string_view rest = input.substr(10);
  const text::DateTime first{1, 1, 1, 0, 0, 0}, last{9999, 12, 31, 23, 59, 59};

  const int64_t days = Step(rest, 3'000'000);
  const text::DateTime moved = text::AddDays(*start, days);
  if (moved >= first && moved <= last) {
    Check(text::IsValid(moved), "a day step lands on a real date");
    Check(text::DaysBetween(*start, moved) == days, "a day step is as long as it says");
    Check(text::AddDays(moved, -days) == *start, "a day step comes back");
  }
  const int months = static_cast<int>(Step(rest, 120'000));
  const text::DateTime later = text::AddMonths(*start, months);
  if (later >= first && later <= last) {
    Check(text::IsValid(later), "a month step lands on a real date");
    Check(later.day <= start->day, "a month step keeps the day or cuts it back");
  }
  const int64_t seconds = Step(rest, 86'400LL * 3'000'000);
  const text::DateTime then = text::AddSeconds(*start, seconds);
  if (then >= first && then <= last) {
    Check(text::IsValid(then), "a seconds step lands on a real time");
    Check(text::AddSeconds(then, -seconds) == *start, "a seconds step comes back");
  }
  return 0;
}
