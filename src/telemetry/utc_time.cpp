/*
 * Turns a UTC text of the fixed form "YYYY-MM-DD HH:MM:SS" into seconds since 1970. The length and
 * separators are checked first, digitsAt reads each field, and <chrono>'s year_month_day decides
 * whether the date exists before its day count is scaled to seconds.
 */
#include "telemetry/utc_time.h"

namespace vornal::telemetry {

namespace {

// Reads `count` decimal characters from `at` as one number, for example "0931" as 931. Any
// non-digit gives nothing. It does no bounds check, so the caller must already know the text is
// long enough.
std::optional<int> digitsAt(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::optional<std::int64_t> parseUtcTime(std::string_view text) {
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
      text[16] != ':') {
    return std::nullopt;
  }
  const auto year = digitsAt(text, 0, 4);
  const auto month = digitsAt(text, 5, 2);
  const auto day = digitsAt(text, 8, 2);
  const auto hour = digitsAt(text, 11, 2);
  const auto minute = digitsAt(text, 14, 2);
  const auto second = digitsAt(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year{*year}, std::chrono::month{static_cast<unsigned>(*month)},
                                         std::chrono::day{static_cast<unsigned>(*day)}};
  // date.ok() rejects impossible dates such as month 13 or day 31 of February. The time fields are
  // range-checked here because year_month_day knows nothing of them.
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  const std::int64_t days = std::chrono::sys_days{date}.time_since_epoch().count();
  // For "1970-01-02 00:00:01", days is 1, so the result is 86400 + 1 = 86401. Dates before 1970
  // give a negative day count and negative seconds.
  return days * 86400 + std::int64_t{*hour} * 3600 + std::int64_t{*minute} * 60 + *second;
}

}  // namespace vornal::telemetry
