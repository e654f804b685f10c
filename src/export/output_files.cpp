#include "export/output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <system_error>

namespace vornal::exports {

namespace {

// Long enough to keep the temporary file recognisable, short enough that the
// temporary name stays within NAME_MAX whenever the target's name does.
constexpr std::size_t kTempNameStemMax = 32;
constexpr int kTempNameAttempts = 100;

std::string failureMessage(const std::string& path, int error) {
  return path + " could not be written: " + std::system_category().message(error);
}

// Unique within this process by the counter, across processes by the pid; the
// clock only makes a clash with a stale file from an earlier run unlikely.
std::string uniqueTag() {
  static std::atomic<std::uint64_t> counter{0};
  const auto ticks = static_cast<std::uint64_t>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  return std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + "-" +
         std::to_string(ticks % 1000000007U);
}

// 0 when every byte went out, otherwise the errno of the failed write.
int writeAll(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace

std::string outputBase(std::string_view inputPath) {
  const std::size_t slash = inputPath.rfind('/');
  std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  while (nameStart < inputPath.size() && inputPath[nameStart] == '.') ++nameStart;
  const std::size_t dot = inputPath.find('.', nameStart);
  return std::string(inputPath.substr(0, dot));
}

std::string_view csvSuffix(telemetry::BeaconType type) { return telemetry::csvSuffix(type); }

std::string csvFileName(std::string_view inputPath, telemetry::BeaconType type) {
  const std::string_view suffix = exports::csvSuffix(type);
  if (suffix.empty()) return {};
  return outputBase(inputPath) + std::string(suffix);
}

std::string tlmFileName(std::string_view inputPath) { return outputBase(inputPath) + ".tlm"; }

std::string writtenMessage(std::string_view path) {
  return std::string(path) + " has been written";
}

std::optional<std::string> writeFileAtomically(const std::string& path, std::string_view content) {
  if (path.empty()) return failureMessage(path, ENOENT);

  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string stem = path.substr(folder.size()).substr(0, kTempNameStemMax);

  std::string tempPath;
  int fd = -1;
  for (int attempt = 0; attempt < kTempNameAttempts && fd < 0; ++attempt) {
    tempPath = folder;
    tempPath += '.';
    tempPath += stem;
    tempPath += ".tmp-";
    tempPath += uniqueTag();
    fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return failureMessage(path, errno);
  }
  if (fd < 0) return failureMessage(path, EEXIST);

  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    // Not being able to copy the mode is no reason to lose the data.
    static_cast<void>(::fchmod(fd, existing.st_mode & 07777));
  }

  int error = writeAll(fd, content);
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  // Linux releases the descriptor even when close reports an error, so no retry.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(tempPath.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(tempPath.c_str());
    return failureMessage(path, error);
  }
  return std::nullopt;
}

}  // namespace vornal::exports
