#include "archive/archive.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "archive/postgres_archive.h"
#include "archive/sqlite_archive.h"
#include "telemetry/frame_buffer.h"

namespace vornal::archive {

namespace {

bool isPostgresUri(std::string_view location) {
  return location.starts_with("postgresql://") || location.starts_with("postgres://");
}

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's
// days_from_civil).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::optional<int> digitsAt(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::unique_ptr<Archive> openArchive(const std::string& location) {
  if (isPostgresUri(location)) return openPostgresArchive(location);
  return openSqliteArchive(location);
}

std::unique_ptr<Archive> openExistingArchive(const std::string& location) {
  std::error_code ec;
  if (!isPostgresUri(location) && !std::filesystem::exists(location, ec)) {
    throw ArchiveError(location + " could not be opened: " + std::strerror(ec ? ec.value() : ENOENT));
  }
  return openArchive(location);
}

std::string defaultArchivePath() {
  std::filesystem::path base;
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data != '\0') {
    base = data;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    throw ArchiveError("no archive given and neither XDG_DATA_HOME nor HOME is set");
  }
  const std::filesystem::path folder = base / "vornal";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) throw ArchiveError(folder.string() + " could not be created: " + ec.message());
  return (folder / "archive.sqlite").string();
}

std::string maskedLocation(std::string_view location) {
  if (!isPostgresUri(location)) return std::string(location);
  std::string text(location);
  const std::size_t authorityStart = text.find("://") + 3;
  const std::size_t authorityEnd = std::min(text.find_first_of("/?#", authorityStart), text.size());
  const std::size_t at = text.rfind('@', authorityEnd);
  if (at != std::string::npos && at >= authorityStart) {
    const std::size_t colon = text.find(':', authorityStart);
    if (colon != std::string::npos && colon < at) text.replace(colon + 1, at - colon - 1, "***");
  }
  // A password may also come as a query parameter.
  for (std::size_t pos = text.find('?'); pos != std::string::npos;) {
    const std::size_t start = pos + 1;
    const std::size_t end = std::min(text.find('&', start), text.size());
    if (text.compare(start, 9, "password=") == 0) {
      text.replace(start + 9, end - start - 9, "***");
    }
    pos = text.find('&', start);
  }
  return text;
}

std::optional<std::int64_t> parseUtcTime(std::string_view text) {
  // YYYY-MM-DD HH:MM:SS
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
  constexpr int kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (*month < 1 || *month > 12 || *day < 1) return std::nullopt;
  const int monthDays = kDaysInMonth[*month - 1] + (*month == 2 && isLeap(*year) ? 1 : 0);
  if (*day > monthDays || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  return daysFromCivil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)) * 86400 +
         std::int64_t{*hour} * 3600 + std::int64_t{*minute} * 60 + *second;
}

std::string utcTimeText(std::int64_t seconds) {
  return telemetry::unixTimeToText(static_cast<double>(seconds));
}

}  // namespace vornal::archive
