#include "limits/limits.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <limits>
#include <system_error>

#include "telemetry/field_names.h"
#include "telemetry/value_text.h"

namespace vornal::limits {

namespace {

constexpr double kNoLimit = std::numeric_limits<double>::infinity();
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
// The columns every archive value table has: field names are made unique
// against them, so a field is named here as its column is named there.
constexpr std::string_view kArchiveFixedColumns[] = {"frame_id", "obc_time"};

// Every field's qualified name by FieldIndex, made once: the names are
// quadratic work to make unique. One text holds them all, so that no name
// costs an allocation of its own.
struct QualifiedNames {
  std::string text;
  std::vector<std::string_view> byField;
};

const QualifiedNames& qualifiedNames() {
  static const QualifiedNames names = [] {
    QualifiedNames all;
    std::vector<std::size_t> ends;  // where each name ends in text, in field order
    for (const telemetry::BeaconType type : telemetry::kBeaconTypes) {
      for (const std::string& name : telemetry::fieldNames(type, kArchiveFixedColumns)) {
        all.text.append(beaconShortName(type)).append(1, '.').append(name);
        ends.push_back(all.text.size());
      }
    }
    // Views only once the text is complete: appending may move it.
    std::size_t start = 0;
    for (const std::size_t end : ends) {
      all.byField.push_back(std::string_view(all.text).substr(start, end - start));
      start = end;
    }
    return all;
  }();
  return names;
}

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Up to `N` blank-separated words of a text; `count` may exceed N (the rest
// are not kept), so that a line with too many is told from one with enough.
template <std::size_t N>
struct Words {
  std::array<std::string_view, N> words;
  std::size_t count = 0;
};

template <std::size_t N>
Words<N> splitWords(std::string_view text) {
  Words<N> result;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    const std::size_t start = at;
    while (at < text.size() && text[at] != ' ' && text[at] != '\t') ++at;
    if (at == start) continue;
    if (result.count < N) result.words[result.count] = text.substr(start, at - start);
    ++result.count;
  }
  return result;
}

// A finite number in the C locale's form, or nothing.
std::optional<double> parseNumber(std::string_view word) {
  if (word.starts_with('+')) word.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc{} || end != word.data() + word.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string lineText(int line) { return "line " + std::to_string(line) + ": "; }

std::string numberText(double value, char decimalSeparator) {
  return telemetry::valueText(value, decimalSeparator);
}

}  // namespace

std::string_view levelText(Level level) {
  switch (level) {
    case Level::Yellow: return "yellow";
    case Level::Red: return "red";
    case Level::None: break;
  }
  return {};
}

std::string_view crossedName(Crossed crossed) {
  switch (crossed) {
    case Crossed::RedLow: return "red_low";
    case Crossed::YellowLow: return "yellow_low";
    case Crossed::YellowHigh: return "yellow_high";
    case Crossed::RedHigh: return "red_high";
    case Crossed::NotANumber: return "not a number";
    case Crossed::Infinite: return "infinite";
  }
  return {};
}

std::string crossedText(const Check& check, char decimalSeparator) {
  if (check.crossed == Crossed::NotANumber || check.crossed == Crossed::Infinite) {
    return std::string(crossedName(check.crossed));
  }
  return std::string(crossedName(check.crossed)) + " " + numberText(check.limit, decimalSeparator);
}

std::string explanation(const Check& check, double value, char decimalSeparator) {
  switch (check.crossed) {
    case Crossed::NotANumber:
    case Crossed::Infinite: return std::string(crossedName(check.crossed));
    case Crossed::RedLow:
    case Crossed::YellowLow:
      return numberText(check.limit - value, decimalSeparator) + " below the " +
             (check.crossed == Crossed::RedLow ? "red" : "yellow") + " low limit " +
             numberText(check.limit, decimalSeparator);
    case Crossed::YellowHigh:
    case Crossed::RedHigh:
      return numberText(value - check.limit, decimalSeparator) + " above the " +
             (check.crossed == Crossed::RedHigh ? "red" : "yellow") + " high limit " +
             numberText(check.limit, decimalSeparator);
  }
  return {};
}

std::string_view beaconShortName(telemetry::BeaconType type) {
  // "_adcs_sensor.csv" -> "adcs_sensor", the archive's table names too.
  std::string_view suffix = telemetry::csvSuffix(type);
  if (suffix.starts_with('_')) suffix.remove_prefix(1);
  if (suffix.ends_with(".csv")) suffix.remove_suffix(4);
  return suffix;
}

std::string_view qualifiedFieldName(telemetry::FieldIndex field) {
  return field.value >= 0 && field.value < telemetry::kFieldCount ? qualifiedNames().byField[field.slot()]
                                                                   : std::string_view();
}

std::optional<telemetry::FieldIndex> fieldNamed(std::string_view qualifiedName) {
  // The short name picks the type; a look through its few dozen names is
  // cheaper than sorting all of them for a lookup.
  const auto dot = qualifiedName.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view prefix = qualifiedName.substr(0, dot + 1);  // "obc."
  const auto& byField = qualifiedNames().byField;
  for (const telemetry::FieldRange range : telemetry::kFieldRanges) {
    if (!byField[range.first.slot()].starts_with(prefix)) continue;
    for (telemetry::FieldIndex field = range.first; field <= range.last; ++field) {
      if (byField[field.slot()] == qualifiedName) return field;
    }
  }
  return std::nullopt;
}

LimitTable::LimitTable(std::vector<FieldEntry> entries) {
  // Stable, so that of two entries for one field the later stays last.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const FieldEntry& a, const FieldEntry& b) { return a.field < b.field; });
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i + 1 < entries.size() && entries[i + 1].field == entries[i].field) continue;
    FieldEntry entry = entries[i];
    constexpr double kLargest = std::numeric_limits<double>::max();
    entry.insideLow = std::max({entry.limits.redLow, entry.limits.yellowLow, -kLargest});
    entry.insideHigh = std::min({entry.limits.yellowHigh, entry.limits.redHigh, kLargest});
    if (const auto type = telemetry::beaconTypeOf(entry.field)) {
      entry.offset = static_cast<std::size_t>(entry.field - telemetry::fieldRange(*type).first);
    }
    entries_.push_back(entry);
  }
  std::size_t at = 0;
  for (std::size_t slot = 0; slot < telemetry::kFieldRanges.size(); ++slot) {
    starts_[slot] = at;
    while (at < entries_.size() && entries_[at].field <= telemetry::kFieldRanges[slot].last) ++at;
  }
  starts_[telemetry::kFieldRanges.size()] = at;
}

std::span<const FieldEntry> LimitTable::entries(telemetry::BeaconType type) const {
  const auto slot = telemetry::beaconSlot(type);
  if (!slot) return {};
  const auto s = static_cast<std::size_t>(*slot);
  return std::span<const FieldEntry>(entries_).subspan(starts_[s], starts_[s + 1] - starts_[s]);
}

const FieldLimits* LimitTable::limitsOf(telemetry::FieldIndex field) const {
  const auto found = std::lower_bound(entries_.begin(), entries_.end(), field,
                                      [](const FieldEntry& entry, telemetry::FieldIndex f) { return entry.field < f; });
  return found != entries_.end() && found->field == field ? &found->limits : nullptr;
}

int LimitTable::check(telemetry::BeaconType type, std::span<const double> values,
                      std::vector<Finding>& findings) const {
  return checkEntries(entries(type), values, findings);
}

int checkEntries(std::span<const FieldEntry> own, std::span<const double> values, std::vector<Finding>& findings) {
  // Entries are in field order: the last one tells whether every one has its value.
  if (own.empty() || own.back().offset >= values.size()) return 0;
  int count = 0;
  for (const FieldEntry& entry : own) {
    const double value = values[entry.offset];
    if (insideLimits(entry, value)) continue;
    const Check result = checkValue(entry.limits, value);
    if (result.level == Level::None) continue;
    findings.push_back({entry.field, value, result});
    ++count;
  }
  return count;
}

int LimitTable::countOutOfLimits(telemetry::BeaconType type, std::span<const double> values) const {
  const std::span<const FieldEntry> own = entries(type);
  if (own.empty() || own.back().offset >= values.size()) return 0;
  int count = 0;
  for (const FieldEntry& entry : own) {
    const double value = values[entry.offset];
    if (!insideLimits(entry, value) && checkValue(entry.limits, value).level != Level::None) ++count;
  }
  return count;
}

ParsedLimits parseLimits(std::string_view text) {
  ParsedLimits result;
  std::vector<FieldEntry> entries;
  // By field: the line of the entry in force, 0 for none.
  std::vector<int> lineOfField(static_cast<std::size_t>(telemetry::kFieldCount), 0);
  int lineNumber = 0;
  std::size_t at = 0;
  // CR LF, LF and a lone CR each end a line. The next CR and the next LF are
  // each searched for again only once passed: a file may hold no CR at all,
  // and a search per line would then read on to its end every time.
  std::size_t nextCr = text.find('\r');
  std::size_t nextLf = text.find('\n');
  while (at < text.size()) {
    if (nextCr < at) nextCr = text.find('\r', at);
    if (nextLf < at) nextLf = text.find('\n', at);
    const std::size_t end = std::min({nextCr, nextLf, text.size()});
    std::string_view line = text.substr(at, end - at);
    at = end + (text.substr(end).starts_with("\r\n") ? 2 : 1);
    ++lineNumber;

    if (const auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    line = trimmed(line);
    if (line.empty()) continue;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) {
      result.problems.push_back(lineText(lineNumber) + "no \"=\" after a field name; skipped");
      continue;
    }
    const std::string_view name = trimmed(line.substr(0, equals));
    const auto field = fieldNamed(name);
    if (!field) {
      result.problems.push_back(lineText(lineNumber) + "no field is named \"" + std::string(name) + "\"; skipped");
      continue;
    }
    const Words<4> split = splitWords<4>(line.substr(equals + 1));
    const std::array<std::string_view, 4>& given = split.words;
    if (split.count != 4) {
      result.problems.push_back(lineText(lineNumber) + std::string(name) + " needs four limits (red_low yellow_low " +
                                "yellow_high red_high, \"-\" for none), not " + std::to_string(split.count) +
                                "; skipped");
      continue;
    }
    std::array<std::optional<double>, 4> limits;
    bool bad = false;
    for (std::size_t i = 0; i < 4 && !bad; ++i) {
      if (given[i] == "-") continue;
      limits[i] = parseNumber(given[i]);
      if (!limits[i]) {
        result.problems.push_back(lineText(lineNumber) + "\"" + std::string(given[i]) + "\" is not a number; skipped");
        bad = true;
      }
    }
    if (bad) continue;
    // red_low <= yellow_low <= yellow_high <= red_high among those given.
    std::optional<double> previous;
    for (const auto& limit : limits) {
      if (!limit) continue;
      if (previous && *limit < *previous) bad = true;
      previous = limit;
    }
    if (bad) {
      result.problems.push_back(lineText(lineNumber) + std::string(name) +
                                " limits out of order (red_low <= yellow_low <= yellow_high <= red_high); skipped");
      continue;
    }
    if (const int earlier = lineOfField[field->slot()]; earlier != 0) {
      result.problems.push_back(lineText(earlier) + std::string(name) + " is given again at line " +
                                std::to_string(lineNumber) + ", which holds");
      entries.erase(std::remove_if(entries.begin(), entries.end(),
                                   [&](const FieldEntry& entry) { return entry.field == *field; }),
                    entries.end());
    }
    lineOfField[field->slot()] = lineNumber;
    // A line of four "-" is kept as the field's entry in force, but holds no limit.
    if (!limits[0] && !limits[1] && !limits[2] && !limits[3]) continue;
    entries.push_back({*field, FieldLimits{limits[0].value_or(-kNoLimit), limits[1].value_or(-kNoLimit),
                                           limits[2].value_or(kNoLimit), limits[3].value_or(kNoLimit)}});
  }
  result.table = LimitTable(std::move(entries));
  return result;
}

LimitsFile readLimitsFile(const std::string& path) {
  const auto failure = [&path](int error) {
    LimitsFile file;
    file.error = path + " could not be read: " + std::system_category().message(error);
    return file;
  };
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return failure(errno);
  if (!S_ISREG(info.st_mode)) {
    LimitsFile file;
    file.error = path + " could not be read: not a regular file";
    return file;
  }
  // Non-blocking: should the file have been swapped for a FIFO since the
  // check, the open still returns at once, and the second check refuses it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return failure(errno);
  std::string content;
  std::size_t length = 0;
  int error = 0;
  if (::fstat(fd, &info) != 0) {
    error = errno;
  } else if (!S_ISREG(info.st_mode)) {
    error = EINVAL;
  }
  // Room for the file as it stands and a little more, should it grow while
  // read; never the whole limit for a file of a few lines.
  content.resize(std::min(kMaxLimitsFileSize, static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)) + 4096));
  while (error == 0 && length < kMaxLimitsFileSize) {
    if (length == content.size()) content.resize(std::min(kMaxLimitsFileSize, content.size() * 2));
    const ssize_t n = ::read(fd, content.data() + length, content.size() - length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    length += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (error != 0) return failure(error);
  content.resize(length);
  std::string_view text = content;
  if (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
  LimitsFile file;
  file.limits = parseLimits(text);
  for (std::string& problem : file.limits.problems) problem.insert(0, ": ").insert(0, path);
  return file;
}

}  // namespace vornal::limits
