#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

// The one calendar rule of the program: every text of a UTC time that is read
// (network-export lines, KISS timestamps, the archive's windows) and every
// date that is written go through <chrono>'s proleptic Gregorian calendar, so
// that a time one part accepts is never one another part refuses.
namespace vornal::telemetry {

// "YYYY-MM-DD HH:MM:SS" (UTC) as seconds since 1970: a date that exists (month
// lengths and leap years as the calendar has them) and a time of day from
// 00:00:00 to 23:59:59. Nothing for any other text, "2026-02-31 10:00:00"
// included.
std::optional<std::int64_t> parseUtcTime(std::string_view text);

// The date of a count of days since 1970-01-01.
inline std::chrono::year_month_day civilDate(std::int64_t daysSinceEpoch) {
  return std::chrono::year_month_day{std::chrono::sys_days{std::chrono::days{daysSinceEpoch}}};
}

}  // namespace vornal::telemetry
