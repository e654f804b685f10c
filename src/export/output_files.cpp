#include "export/output_files.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>

namespace vornal::exports {

namespace {

// Long enough to keep the temporary file recognisable, short enough that the
// temporary name stays within NAME_MAX whenever the target's name does.
constexpr std::size_t kTempNameStemMax = 32;
constexpr int kTempNameAttempts = 100;
// As the kernel's own limit on links followed in one lookup.
constexpr int kMaxLinkHops = 40;

// ---------------------------------------------------------------------------
// A named temporary file exists only for a moment (or for the whole write on a
// filesystem without unnamed files); SIGINT and SIGTERM remove it before the
// program ends. One slot per file being written at the same time.

constexpr int kTempSlots = 16;
enum SlotState : int { kSlotFree, kSlotClaimed, kSlotArmed };

struct TempSlot {
  std::array<char, PATH_MAX> path;
  std::atomic<int> state;
};
std::array<TempSlot, kTempSlots> gTempSlots{};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void removeTempAndEnd(int signal) {
  for (TempSlot& slot : gTempSlots) {
    if (slot.state.load() == kSlotArmed) ::unlink(slot.path.data());
  }
  // SA_RESETHAND has put the default action back; the signal, blocked while
  // this handler runs, ends the program as it would have without us.
  ::raise(signal);
}

// Only where nobody else has a say: a program that handles these signals
// itself keeps its handler.
void installTempCleanup() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const int signal : {SIGINT, SIGTERM}) {
      struct sigaction current {};
      if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
      struct sigaction action {};
      action.sa_handler = removeTempAndEnd;
      action.sa_flags = SA_RESETHAND;
      sigemptyset(&action.sa_mask);
      ::sigaction(signal, &action, nullptr);
    }
  });
}

// The slot that will remove path on a signal, or -1 when the path is too long or
// every slot is taken: the file is then not removed on a signal, which is no
// reason to fail the write.
int armTemp(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int index = 0; index < kTempSlots; ++index) {
    TempSlot& slot = gTempSlots[static_cast<std::size_t>(index)];
    int expected = kSlotFree;
    if (!slot.state.compare_exchange_strong(expected, kSlotClaimed)) continue;
    std::memcpy(slot.path.data(), path.c_str(), path.size() + 1);
    slot.state.store(kSlotArmed);
    return index;
  }
  return -1;
}

void disarmTemp(int index) {
  if (index >= 0) gTempSlots[static_cast<std::size_t>(index)].state.store(kSlotFree);
}

// ---------------------------------------------------------------------------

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

// 0 when every piece of the source went out, otherwise the errno of the failed write.
int writeSource(int fd, const ContentSource& source) {
  int error = 0;
  try {
    source([fd, &error](std::string_view piece) {
      if (error == 0) error = writeAll(fd, piece);
      return error == 0;
    });
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
  return error;
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file a chain of symbolic links ends at, which need not exist yet: a
// dangling link is followed to the file it names, so writing creates that file
// and the link stays. nullopt with errno set when the chain cannot be followed.
std::optional<std::string> linkTarget(std::string path) {
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
      if (errno == ENOENT) return path;
      return std::nullopt;
    }
    if (!S_ISLNK(info.st_mode)) return path;
    std::array<char, PATH_MAX> buffer{};
    const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0) return std::nullopt;
    if (static_cast<std::size_t>(length) >= buffer.size()) {
      errno = ENAMETOOLONG;
      return std::nullopt;
    }
    const std::string next(buffer.data(), static_cast<std::size_t>(length));
    if (next.front() == '/') {
      path = next;
    } else {
      std::string joined = folderOf(path);
      joined += next;
      path = std::move(joined);
    }
  }
  errno = ELOOP;
  return std::nullopt;
}

// A device or FIFO has no folder entry of its own to replace: the content goes
// into it as into a stream. O_NONBLOCK makes a FIFO without a reader fail at
// once (ENXIO) instead of blocking the program.
std::optional<std::string> writeStraightThrough(const std::string& path, const std::string& shownPath,
                                                const ContentSource& source) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENXIO) return couldNotBeWritten(shownPath, "no program is reading from it");
    return couldNotBeWritten(shownPath, errno);
  }
  int error = 0;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) error = errno;
  if (error == 0) error = writeSource(fd, source);
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) return couldNotBeWritten(shownPath, error);
  return std::nullopt;
}

// 0, or the errno that stopped the content from reaching the disk.
int fillAndSync(int fd, const ContentSource& source, std::optional<mode_t> mode) {
  // Not being able to keep the mode is no reason to lose the data.
  if (mode) static_cast<void>(::fchmod(fd, *mode));
  int error = writeSource(fd, source);
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  return error;
}

std::string tempName(const std::string& folder, const std::string& stem) {
  return folder + "." + stem + ".tmp-" + uniqueTag();
}

// The unnamed file is given a temporary name and renamed over the target at
// once: link cannot replace a file, rename can. nullopt when the unnamed file
// could not be linked in for want of /proc (the caller falls back then).
std::optional<int> linkInAndRename(int fd, const std::string& folder, const std::string& stem,
                                   const std::string& path) {
  const std::string procPath = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    const std::string temp = tempName(folder, stem);
    const int slot = armTemp(temp);
    if (::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      const int error = errno;
      disarmTemp(slot);
      if (error == EEXIST) continue;
      if (error == ENOENT && ::access("/proc/self/fd", F_OK) != 0) return std::nullopt;
      return error;
    }
    int error = 0;
    if (::rename(temp.c_str(), path.c_str()) != 0) {
      error = errno;
      ::unlink(temp.c_str());
    }
    disarmTemp(slot);
    return error;
  }
  return EEXIST;
}

// Where the folder's filesystem has no unnamed files: a named temporary file,
// removed on failure and on SIGINT or SIGTERM.
int writeThroughNamedTemp(const std::string& folder, const std::string& stem, const std::string& path,
                          const ContentSource& source, std::optional<mode_t> mode) {
  installTempCleanup();
  std::string temp;
  int fd = -1;
  int slot = -1;
  for (int attempt = 0; attempt < kTempNameAttempts && fd < 0; ++attempt) {
    temp = tempName(folder, stem);
    slot = armTemp(temp);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      const int error = errno;
      disarmTemp(slot);
      if (error != EEXIST) return error;
    }
  }
  if (fd < 0) return EEXIST;
  int error = fillAndSync(fd, source, mode);
  // Linux releases the descriptor even when close reports an error, so no retry.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(temp.c_str());
  disarmTemp(slot);
  return error;
}

// 0, or the errno of the step that failed; the earlier file is then unchanged.
int replaceRegularFile(const std::string& path, const ContentSource& source) {
  const std::string folder = folderOf(path);
  const std::string stem = path.substr(folder.size()).substr(0, kTempNameStemMax);

  // The permission bits of one's own earlier file are kept; a stranger's mode
  // (perhaps setuid, or writable by all) is not copied onto our data.
  std::optional<mode_t> mode;
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) return EISDIR;
    if (S_ISREG(existing.st_mode) && existing.st_uid == ::geteuid()) mode = existing.st_mode & 0777;
  }

  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) {
    // EOPNOTSUPP: a filesystem without unnamed files; EISDIR, EINVAL: a kernel
    // that does not know the flag at all.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
      return writeThroughNamedTemp(folder, stem, path, source, mode);
    }
    return errno;
  }
  int error = fillAndSync(fd, source, mode);
  if (error == 0) {
    const std::optional<int> linked = linkInAndRename(fd, folder, stem, path);
    if (!linked) {
      ::close(fd);
      return writeThroughNamedTemp(folder, stem, path, source, mode);
    }
    error = *linked;
  }
  ::close(fd);
  return error;
}

}  // namespace

std::string couldNotBeRead(std::string_view path, std::string_view reason) {
  return std::string(path) + " could not be read: " + std::string(reason);
}

std::string couldNotBeWritten(std::string_view path, std::string_view reason) {
  return std::string(path) + " could not be written: " + std::string(reason);
}

std::string couldNotBeWritten(std::string_view path, int error) {
  return couldNotBeWritten(path, std::system_category().message(error));
}

std::string writtenMessage(std::string_view path) {
  return std::string(path) + " has been written";
}

std::string isAnInputMessage(std::string_view path) {
  return std::string(path) + " is an input of this run and was not replaced";
}

void RunInputs::add(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) files_.emplace_back(info.st_dev, info.st_ino);
}

bool RunInputs::contains(const std::string& path) const {
  if (files_.empty()) return false;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  for (const auto& [device, inode] : files_) {
    if (info.st_dev == device && info.st_ino == inode) return true;
  }
  return false;
}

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

std::optional<std::string> writeFileAtomically(const std::string& path, std::string_view content,
                                               const RunInputs& inputs) {
  return writeFileAtomically(
      path, [content](const ContentSink& put) { put(content); }, inputs);
}

std::optional<std::string> writeFileAtomically(const std::string& path, const ContentSource& source,
                                               const RunInputs& inputs) {
  if (path.empty()) return couldNotBeWritten(path, ENOENT);
  if (inputs.contains(path)) return isAnInputMessage(path);

  // stat follows every link, including the kernel's own such as /dev/stdout,
  // whose text is no path that could be followed by hand.
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) return writeStraightThrough(path, path, source);
    if (S_ISDIR(info.st_mode)) return couldNotBeWritten(path, EISDIR);
    if (!S_ISREG(info.st_mode)) return couldNotBeWritten(path, "it is not a regular file");
  } else if (errno != ENOENT) {
    return couldNotBeWritten(path, errno);
  }

  // A regular file or none yet. Through a link, the file it leads to is
  // replaced and the link stays a link.
  const std::optional<std::string> target = linkTarget(path);
  if (!target) return couldNotBeWritten(path, errno);
  if (const int error = replaceRegularFile(*target, source); error != 0) {
    return couldNotBeWritten(path, error);
  }
  return std::nullopt;
}

std::vector<FileResult> writeFilesAtomically(std::span<const OutputJob> jobs, const RunInputs& inputs) {
  // One after another: files written on several threads at once spend longer
  // between giving the temporary name and the rename (their fsyncs contend for
  // the journal), and a run killed in that moment leaves the temporary file.
  std::vector<FileResult> results(jobs.size());
  for (std::size_t index = 0; index < jobs.size(); ++index) {
    results[index].path = jobs[index].path;
    results[index].failure = writeFileAtomically(jobs[index].path, jobs[index].source, inputs);
  }
  return results;
}

}  // namespace vornal::exports
