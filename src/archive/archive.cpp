#include "archive/archive.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "archive/postgres_archive.h"
#include "archive/sqlite_archive.h"
#include "telemetry/frame_buffer.h"

namespace vornal::archive {

namespace {

bool isPostgresUri(std::string_view location) {
  return location.starts_with("postgresql://") || location.starts_with("postgres://");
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

namespace {

// The password's characters in a postgresql:// URI: after "user:" in the
// authority, and the value of each password= query parameter. Given from the
// last to the first, so that a caller may edit as it goes. `parameter` tells
// the two apart: a parameter's value begins after "password=".
template <typename Visit>
void visitPasswords(const std::string& uri, const Visit& visit) {
  const std::size_t authorityStart = uri.find("://") + 3;
  const std::size_t authorityEnd = std::min(uri.find_first_of("/?#", authorityStart), uri.size());
  std::vector<std::pair<std::size_t, std::size_t>> parameters;
  for (std::size_t pos = uri.find('?'); pos != std::string::npos;) {
    const std::size_t start = pos + 1;
    const std::size_t end = std::min(uri.find('&', start), uri.size());
    if (uri.compare(start, 9, "password=") == 0) parameters.emplace_back(start + 9, end);
    pos = uri.find('&', start);
  }
  for (auto it = parameters.rbegin(); it != parameters.rend(); ++it) visit(it->first, it->second, true);
  const std::size_t at = uri.rfind('@', authorityEnd);
  if (at != std::string::npos && at >= authorityStart) {
    const std::size_t colon = uri.find(':', authorityStart);
    if (colon != std::string::npos && colon < at) visit(colon + 1, at, false);
  }
}

}  // namespace

std::string maskedLocation(std::string_view location) {
  if (!isPostgresUri(location)) return std::string(location);
  std::string text(location);
  visitPasswords(text, [&text](std::size_t begin, std::size_t end, bool) { text.replace(begin, end - begin, "***"); });
  return text;
}

std::string locationWithoutPassword(std::string_view location) {
  if (!isPostgresUri(location)) return std::string(location);
  std::string text(location);
  visitPasswords(text, [&text](std::size_t begin, std::size_t end, bool parameter) {
    if (!parameter) {
      text.erase(begin - 1, end - begin + 1);  // with its ":"
      return;
    }
    // The whole "password=..." with one of the separators around it.
    std::size_t first = begin - 9;
    if (end < text.size()) {
      ++end;  // the "&" after it
    } else {
      --first;  // the "?" or "&" before it
    }
    text.erase(first, end - first);
  });
  return text;
}

std::string utcTimeText(std::int64_t seconds) {
  return telemetry::unixTimeToText(static_cast<double>(seconds));
}

}  // namespace vornal::archive
