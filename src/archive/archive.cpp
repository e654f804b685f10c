#include "archive/archive.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "archive/postgres_archive.h"
#include "archive/sqlite_archive.h"
#include "telemetry/frame_buffer.h"

namespace vornal::archive {

namespace {

// Each byte goes through tolower on its unsigned value, so the case of ASCII letters is ignored; a
// text shorter than the prefix never matches.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

}  // namespace

bool isPostgresLocation(std::string_view location) {
  return startsWithNoCase(location, "postgresql://") || startsWithNoCase(location, "postgres://");
}

std::unique_ptr<Archive> openArchive(const std::string& location) {
  if (isPostgresLocation(location)) return openPostgresArchive(location, OpenMode::Write);
  return openSqliteArchive(location);
}

std::unique_ptr<Archive> openExistingArchive(const std::string& location) {
  if (isPostgresLocation(location)) return openPostgresArchive(location, OpenMode::Read);
  return openSqliteArchiveForReading(location);
}

// $XDG_DATA_HOME comes first, then $HOME/.local/share, each only when set and non-empty. With
// HOME=/home/u and no XDG_DATA_HOME the result is /home/u/.local/share/vornal/archive.sqlite; with
// neither variable it throws.
std::string defaultArchivePath(bool create) {
  std::filesystem::path base;
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data != '\0') {
    base = data;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    throw ArchiveError("no archive given and neither XDG_DATA_HOME nor HOME is set");
  }
  const std::filesystem::path folder = base / "vornal";
  if (!create) return (folder / "archive.sqlite").string();
  std::error_code ec;
  // An existing folder is no error; any failure becomes an ArchiveError naming the folder. With
  // `create` false the folder is never touched.
  std::filesystem::create_directories(folder, ec);
  if (ec) throw ArchiveError(folder.string() + " could not be created: " + ec.message());
  return (folder / "archive.sqlite").string();
}

namespace {

// Options that carry a secret: never shown, never kept.
bool isSecret(std::string_view keyword) { return keyword == "password" || keyword == "sslpassword"; }

// RFC 3986 unreserved characters stay, everything else is percent-escaped:
// libpq decodes every part of a URI, so the text reads back as the same option.
std::string uriEscaped(std::string_view text) {
  // Bytes are escaped one at a time, so a space becomes "%20", "@" becomes "%40" and each byte of
  // a multibyte character gets its own escape.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alphanumeric || c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

// A host the authority can hold as it is: one name or IPv4/IPv6 address, not
// a list and not a socket folder.
bool plainHost(std::string_view host) {
  // A comma, slash or any other listed character would make the host a list, a socket path, or
  // something a URI authority cannot hold, so such a host moves to the query instead.
  return !host.empty() && host.find_first_of(",/%@[]?#") == std::string_view::npos;
}

struct RebuiltUri {
  std::string text;
  std::optional<std::string> fault;  // why the location cannot be used
};

// The URI made again from what libpq understood of the location, without its
// secrets; `mask` stands for a password that was given.
RebuiltUri rebuiltUri(std::string_view location, std::string_view mask) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(postgresConnectionUri(location).c_str(), &error);
  if (options == nullptr) {
    // libpq's message quotes the part it did not understand, which may be the
    // password: only the words before the quote are kept.
    std::string reason = error != nullptr ? error : "out of memory";
    PQfreemem(error);
    // Without a quote, find returns npos and the whole message is kept; the trailing spaces,
    // colons and newlines are then trimmed.
    reason = reason.substr(0, reason.find('"'));
    while (!reason.empty() && (reason.back() == ' ' || reason.back() == ':' || reason.back() == '\n')) {
      reason.pop_back();
    }
    return {"postgresql://(a URI libpq does not read)", "not a valid URI: " + reason};
  }
  std::string user;
  std::string host;
  std::string port;
  std::string database;
  bool secret = false;
  bool strayAt = false;
  std::vector<std::pair<std::string, std::string>> rest;
  // The option array ends at a null keyword; options without a value are skipped, a password only
  // sets `secret`, and sslpassword is dropped without a trace.
  for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
    if (option->val == nullptr) continue;
    const std::string_view keyword = option->keyword;
    if (isSecret(keyword)) {
      secret = secret || keyword == "password";
      continue;
    }
    // libpq ends the user part at the first "@" (or "/"): any "@" after it
    // was most likely meant to be part of a password.
    strayAt = strayAt || std::strchr(option->val, '@') != nullptr;
    if (keyword == "user") {
      user = option->val;
    } else if (keyword == "host") {
      host = option->val;
    } else if (keyword == "port") {
      port = option->val;
    } else if (keyword == "dbname") {
      database = option->val;
    } else {
      rest.emplace_back(keyword, option->val);
    }
  }
  PQconninfoFree(options);
  // Checked before anything is rebuilt, so a password that libpq split at its "@" never shows up
  // in the text.
  if (strayAt) {
    return {"postgresql://(not shown: it holds an \"@\" after the user part)",
            "an \"@\" after the user part, which may belong to a password (write it as %40, \"/\" as %2F)"};
  }
  std::string uri = "postgresql://";
  if (!user.empty() || (secret && !mask.empty())) {
    uri += uriEscaped(user);
    if (secret && !mask.empty()) uri += ":" + std::string(mask);
    uri += '@';
  }
  // One host with one port fits the authority, an IPv6 address (holding ':') in brackets.
  // Otherwise host and port lead the query: host "db1,db2" with port "5432" gives
  // "?host=db1%2Cdb2&port=5432".
  const bool authorityHost = plainHost(host) && port.find(',') == std::string::npos;
  if (authorityHost) {
    uri += host.find(':') != std::string::npos ? "[" + host + "]" : host;
    if (!port.empty()) uri += ":" + uriEscaped(port);
  } else {
    if (!host.empty()) rest.insert(rest.begin(), {"host", host});
    if (!port.empty()) rest.insert(rest.begin() + (host.empty() ? 0 : 1), {"port", port});
  }
  // The database name is escaped, so "tlm data" becomes "/tlm%20data".
  if (!database.empty()) uri += "/" + uriEscaped(database);
  // The first option opens with '?', each later one with '&'; only the values are escaped, the
  // libpq keywords are written as they are.
  for (std::size_t i = 0; i < rest.size(); ++i) {
    uri += i == 0 ? '?' : '&';
    uri += rest[i].first + "=" + uriEscaped(rest[i].second);
  }
  return {uri, std::nullopt};
}

}  // namespace

std::string postgresConnectionUri(std::string_view location) {
  std::string uri(location);
  const std::size_t scheme = uri.find("://");
  for (std::size_t i = 0; i < scheme && scheme != std::string::npos; ++i) {
    uri[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(uri[i])));
  }
  return uri;
}

// Empty when libpq parses the location and no option value holds an "@".
std::optional<std::string> postgresLocationFault(std::string_view location) {
  return rebuiltUri(location, {}).fault;
}

// SQLite paths come back as they are; a given password shows as "***", and a faulty URI shows as
// one of the placeholder texts.
std::string maskedLocation(std::string_view location) {
  if (!isPostgresLocation(location)) return std::string(location);
  return rebuiltUri(location, "***").text;
}

// Empty when the location has a fault, so nothing partly rebuilt is kept.
std::string locationWithoutPassword(std::string_view location) {
  if (!isPostgresLocation(location)) return std::string(location);
  RebuiltUri rebuilt = rebuiltUri(location, {});
  return rebuilt.fault ? std::string() : std::move(rebuilt.text);
}

// Well-formed UTF-8 sequences are copied and every other byte becomes "\xHH". The overlong pair C0
// 80 yields "\xC0\x80", because C0 is no valid lead byte and the 80 that follows is then checked
// as a lead of its own.
std::string shownName(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  const auto byteAt = [&name](std::size_t i) { return static_cast<unsigned char>(name[i]); };
  const auto continuation = [&](std::size_t i) { return i < name.size() && (byteAt(i) & 0xC0) == 0x80; };
  for (std::size_t i = 0; i < name.size();) {
    const unsigned char lead = byteAt(i);
    // The length of a well-formed sequence here, 0 when it is not one
    // (overlong forms, surrogates and code points past U+10FFFF included).
    std::size_t length = 0;
    if (lead < 0x80) {
      length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = continuation(i + 1) ? 2 : 0;
    } else if (lead >= 0xE0 && lead <= 0xEF && continuation(i + 1) && continuation(i + 2)) {
      const unsigned char second = byteAt(i + 1);
      const bool overlong = lead == 0xE0 && second < 0xA0;
      const bool surrogate = lead == 0xED && second >= 0xA0;
      length = overlong || surrogate ? 0 : 3;
    } else if (lead >= 0xF0 && lead <= 0xF4 && continuation(i + 1) && continuation(i + 2) && continuation(i + 3)) {
      const unsigned char second = byteAt(i + 1);
      const bool overlong = lead == 0xF0 && second < 0x90;
      const bool beyond = lead == 0xF4 && second >= 0x90;
      length = overlong || beyond ? 0 : 4;
    }
    // Only the lead byte is escaped and the scan resumes at the next byte, so continuation bytes
    // left behind are escaped one by one.
    if (length == 0) {
      out += "\\x";
      out += kHex[lead >> 4];
      out += kHex[lead & 0x0F];
      ++i;
    } else {
      out.append(name.substr(i, length));
      i += length;
    }
  }
  return out;
}

// The whole seconds are passed to telemetry::unixTimeToText as a double.
std::string utcTimeText(std::int64_t seconds) {
  return telemetry::unixTimeToText(static_cast<double>(seconds));
}

}  // namespace vornal::archive
