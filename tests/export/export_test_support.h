#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "telemetry/record_store.h"

// Helpers shared by the export tests: a scratch folder, whole-file reads and
// writes, CR LF line splitting and quick record building.
namespace vornal::exports::test_support {

// A fresh folder under the system's temporary folder, removed with everything in
// it (permissions restored first) when the object goes.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vornal-export-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ignored;
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      if (it->is_directory(ignored)) ::chmod(it->path().c_str(), 0755);
    }
    ::chmod(path_.c_str(), 0755);
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }
  std::string file(std::string_view name) const { return (path_ / name).string(); }

  // Names of everything in the folder, so a stray temporary file shows up.
  std::set<std::string> entries() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

 private:
  std::filesystem::path path_;
};

inline std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  ASSERT_TRUE(out.good()) << path;
}

// Lines of a text whose every line ends with CR LF; a lone LF or CR, or text
// after the last CR LF, fails the calling test.
inline std::vector<std::string> splitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "text after the last CR LF: " << text.substr(start);
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "bare CR or LF in: " << line;
  }
  return lines;
}

// Appends a record and fills its timestamp; values are set by the caller.
inline telemetry::TelemetryRecord& addRecord(telemetry::RecordStore& store,
                                             telemetry::BeaconType type,
                                             std::string rxTimestamp = {}) {
  telemetry::TelemetryRecord* record = store.appendRecord(type);
  if (record == nullptr) {
    ADD_FAILURE() << "no room for a record of type " << type;
    static telemetry::TelemetryRecord spare;
    return spare;
  }
  record->rxTimestamp = std::move(rxTimestamp);
  return *record;
}

// Permission bits do not stop root from writing, so tests that rely on a
// read-only folder only run for other users.
inline bool permissionsApply() { return ::geteuid() != 0; }

// Collects the status texts an export reports, in order.
struct StatusLog {
  std::vector<std::string> texts;
  auto callback() {
    return [this](const std::string& text) { texts.push_back(text); };
  }
};

}  // namespace vornal::exports::test_support
