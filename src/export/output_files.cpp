#include "export/output_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <latch>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "support/helper_threads.h"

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

// Where path would be created: links followed (a dangling one to the file it
// names), the folder resolved to its real path; lexically made whole where the
// folder does not exist either.
std::string creationPath(const std::string& path) {
  std::string target = linkTarget(path).value_or(path);
  const std::string folder = folderOf(target);
  const std::string name = target.substr(folder.size());
  std::array<char, PATH_MAX> real{};
  if (::realpath(folder.empty() ? "." : folder.c_str(), real.data()) != nullptr) {
    std::string resolved(real.data());
    if (resolved.back() != '/') resolved += '/';
    return resolved + name;
  }
  std::error_code ignored;
  return std::filesystem::absolute(target, ignored).lexically_normal().string();
}

std::string tempPrefix(const std::string& stem) {
  return "." + stem + ".tmp-";
}

std::string tempName(const std::string& folder, const std::string& stem) {
  return folder + tempPrefix(stem) + uniqueTag();
}

// Whether name is a temporary name that tempName could have given for stem:
// the prefix, then three numbers joined by '-'.
bool isTempNameOf(std::string_view name, const std::string& stem) {
  const std::string prefix = tempPrefix(stem);
  if (!name.starts_with(prefix)) return false;
  name.remove_prefix(prefix.size());
  int numbers = 0;
  bool inNumber = false;
  for (const char c : name) {
    if (c >= '0' && c <= '9') {
      if (!inNumber) ++numbers;
      inNumber = true;
    } else if (c == '-' && inNumber) {
      inNumber = false;
    } else {
      return false;
    }
  }
  return inNumber && numbers == 3;
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A writer holds an exclusive lock on its temporary file from before the file
// has a name until it is renamed or removed, so an unlocked one is left from a
// run that was killed (SIGKILL, a crash, power loss) between the two. Such
// leftovers of our own are removed; a name held by a live writer, or another
// user's file, is left alone.
void removeLeftoverTemps(const std::string& folder, const std::string& stem) {
  const std::string where = folder.empty() ? "." : folder;
  DIR* dir = ::opendir(where.c_str());
  if (dir == nullptr) return;
  const int dirFd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (!isTempNameOf(entry->d_name, stem)) continue;
    const int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(opened, named)) {
      ::unlinkat(dirFd, entry->d_name, 0);
    }
    ::close(fd);
  }
  ::closedir(dir);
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

// Locks a named temporary file just created. A cleaner that found the file in
// the moment before the lock has removed it: false, and another name is taken.
// A filesystem without locks keeps the file unlocked, as before there were any.
bool lockedUnderItsName(int fd, const std::string& temp) {
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return true;
  }
  struct stat opened {};
  struct stat named {};
  return ::fstat(fd, &opened) == 0 && ::lstat(temp.c_str(), &named) == 0 && sameFile(opened, named);
}

// A named temporary file next to the target, armed for removal on SIGINT and
// SIGTERM; its descriptor, or -1 with error set.
int createNamedTemp(const std::string& folder, const std::string& stem, std::string& temp, int& slot,
                    int& error) {
  installTempCleanup();
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    temp = tempName(folder, stem);
    slot = armTemp(temp);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      if (lockedUnderItsName(fd, temp)) return fd;
      ::close(fd);
      disarmTemp(slot);
      slot = -1;
      continue;
    }
    error = errno;
    disarmTemp(slot);
    slot = -1;
    if (error != EEXIST) return -1;
  }
  error = EEXIST;
  return -1;
}

}  // namespace

StagedFile::~StagedFile() {
  drop();
  releaseReplaced();
}

void StagedFile::releaseReplaced() {
  if (replaced_ >= 0) ::close(replaced_);
  replaced_ = -1;
}

void StagedFile::drop() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (kind_ == Kind::kNamed) {
    ::unlink(temp_.c_str());
    disarmTemp(slot_);
    slot_ = -1;
  }
  kind_ = Kind::kNone;
}

bool isStreamTarget(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  return S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode) || standardStreamNamed(path).has_value();
}

std::optional<int> standardStreamNamed(const std::string& path) {
  struct stat named {};
  if (::stat(path.c_str(), &named) != 0) return std::nullopt;
  // Output first: a terminal is all three, and is written as output. Standard
  // input counts only where it can be written (a terminal); one open only for
  // reading (< /dev/null) leaves its file to the other rules.
  for (const int stream : {STDOUT_FILENO, STDERR_FILENO, STDIN_FILENO}) {
    struct stat open {};
    if (::fstat(stream, &open) != 0 || !sameFile(open, named)) continue;
    const int flags = ::fcntl(stream, F_GETFL);
    if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY) return stream;
  }
  return std::nullopt;
}

FileIdentity fileIdentity(const std::string& path) {
  FileIdentity identity;
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    identity.exists = true;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
  } else {
    identity.path = creationPath(path);
  }
  return identity;
}

std::optional<std::string> StagedFile::open(const std::string& path, const RunInputs& inputs) {
  drop();
  error_ = 0;
  synced_ = false;
  shownPath_ = path;
  if (path.empty()) return couldNotBeWritten(path, ENOENT);
  if (inputs.contains(path)) return isAnInputMessage(path);

  if (const std::optional<int> stream = standardStreamNamed(path)) {
    // Another descriptor of the stream's own open file: the content lands where
    // the stream stands (after what a ">>" file held), never in a new file.
    const int fd = ::fcntl(*stream, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return couldNotBeWritten(path, errno);
    fd_ = fd;
    kind_ = Kind::kThrough;
    return std::nullopt;
  }

  // stat follows every link, including the kernel's own such as /dev/stdout,
  // whose text is no path that could be followed by hand.
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) {
      // A device or FIFO has no folder entry of its own to replace: the content
      // goes into it as into a stream. O_NONBLOCK makes a FIFO without a reader
      // fail at once (ENXIO) instead of blocking the program.
      const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) {
        if (errno == ENXIO) return couldNotBeWritten(path, "no program is reading from it");
        return couldNotBeWritten(path, errno);
      }
      fd_ = fd;
      kind_ = Kind::kThrough;
      const int flags = ::fcntl(fd, F_GETFL);
      if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) error_ = errno;
      return std::nullopt;
    }
    if (S_ISDIR(info.st_mode)) return couldNotBeWritten(path, EISDIR);
    if (!S_ISREG(info.st_mode)) return couldNotBeWritten(path, "it is not a regular file");
  } else if (errno != ENOENT) {
    return couldNotBeWritten(path, errno);
  }

  // A regular file or none yet. Through a link, the file it leads to is
  // replaced and the link stays a link.
  std::optional<std::string> target = linkTarget(path);
  if (!target) return couldNotBeWritten(path, errno);
  target_ = std::move(*target);
  folder_ = folderOf(target_);
  stem_ = target_.substr(folder_.size()).substr(0, kTempNameStemMax);

  // The permission bits of one's own earlier file are kept; a stranger's mode
  // (perhaps setuid, or writable by all) is not copied onto our data.
  mode_.reset();
  struct stat existing {};
  if (::stat(target_.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) return couldNotBeWritten(path, EISDIR);
    if (S_ISREG(existing.st_mode) && existing.st_uid == ::geteuid()) mode_ = existing.st_mode & 0777;
  }

  // Readable too: where it cannot be linked in, it is copied into a named file.
  removeLeftoverTemps(folder_, stem_);
  fd_ = ::open(folder_.empty() ? "." : folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd_ >= 0) {
    // Locked before it is linked in under a temporary name (see removeLeftoverTemps).
    static_cast<void>(::flock(fd_, LOCK_EX));
    kind_ = Kind::kUnnamed;
  } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
    // EOPNOTSUPP: a filesystem without unnamed files; EISDIR, EINVAL: a kernel
    // that does not know the flag at all.
    int error = 0;
    fd_ = createNamedTemp(folder_, stem_, temp_, slot_, error);
    if (fd_ < 0) return couldNotBeWritten(path, error);
    kind_ = Kind::kNamed;
  } else {
    return couldNotBeWritten(path, errno);
  }
  // Not being able to keep the mode is no reason to lose the data.
  if (mode_) static_cast<void>(::fchmod(fd_, *mode_));
  return std::nullopt;
}

bool StagedFile::write(std::string_view piece) {
  if (kind_ == Kind::kNone || error_ != 0) return false;
  error_ = writeAll(fd_, piece);
  return error_ == 0;
}

void StagedFile::fail(int error) {
  if (error_ == 0) error_ = error;
}

void StagedFile::startWriteback() {
  if (kind_ != Kind::kUnnamed && kind_ != Kind::kNamed) return;
  if (error_ == 0) static_cast<void>(::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE));
}

void StagedFile::sync() {
  if (synced_) return;
  synced_ = true;
  if (kind_ == Kind::kThrough || kind_ == Kind::kNone || error_ != 0) return;
  if (::fsync(fd_) != 0) error_ = errno;
}

int StagedFile::copyToNamedTemp() {
  int error = 0;
  const int named = createNamedTemp(folder_, stem_, temp_, slot_, error);
  if (named < 0) return error;
  const int unnamed = fd_;
  fd_ = named;
  kind_ = Kind::kNamed;
  if (mode_) static_cast<void>(::fchmod(fd_, *mode_));
  std::array<char, 1 << 16> buffer{};
  off_t offset = 0;
  for (;;) {
    const ssize_t got = ::pread(unnamed, buffer.data(), buffer.size(), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = errno;
    if (got <= 0) break;
    offset += got;
    error = writeAll(fd_, std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    if (error != 0) break;
  }
  ::close(unnamed);
  if (error == 0 && ::fsync(fd_) != 0) error = errno;
  return error;
}

std::optional<std::string> StagedFile::place() {
  if (kind_ == Kind::kNone) return couldNotBeWritten(shownPath_, error_ != 0 ? error_ : EBADF);
  sync();
  int error = error_;
  if ((kind_ == Kind::kUnnamed || kind_ == Kind::kNamed) && error == 0) {
    releaseReplaced();
    // A path reference only: no permission needed, nothing read.
    replaced_ = ::open(target_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  }
  if (kind_ == Kind::kUnnamed && error == 0) {
    const std::optional<int> linked = linkInAndRename(fd_, folder_, stem_, target_);
    if (linked) {
      error = *linked;
    } else {
      error = copyToNamedTemp();
    }
  }
  if (kind_ == Kind::kNamed) {
    // Linux releases the descriptor even when close reports an error, so no retry.
    if (::close(fd_) != 0 && error == 0) error = errno;
    fd_ = -1;
    if (error == 0 && ::rename(temp_.c_str(), target_.c_str()) != 0) error = errno;
    if (error != 0) ::unlink(temp_.c_str());
    disarmTemp(slot_);
    slot_ = -1;
  } else if (fd_ >= 0) {
    if (::close(fd_) != 0 && error == 0) error = errno;
    fd_ = -1;
  }
  kind_ = Kind::kNone;
  error_ = error;
  if (error != 0) return couldNotBeWritten(shownPath_, error);
  return std::nullopt;
}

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

std::string isAnotherOutputMessage(std::string_view path, std::string_view other) {
  return std::string(path) + " is the same file as " + std::string(other) +
         ", another output of this run, and was not written";
}

void RunInputs::add(const std::string& path) { files_.push_back(fileIdentity(path)); }

bool RunInputs::contains(const std::string& path) const {
  if (files_.empty()) return false;
  return std::find(files_.begin(), files_.end(), fileIdentity(path)) != files_.end();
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

namespace {

void fill(StagedFile& file, const ContentSource& source) {
  try {
    source([&file](std::string_view piece) { return file.write(piece); });
  } catch (const std::bad_alloc&) {
    file.fail(ENOMEM);
  }
}

}  // namespace

std::optional<std::string> writeFileAtomically(const std::string& path, const ContentSource& source,
                                               const RunInputs& inputs) {
  StagedFile file;
  if (auto failure = file.open(path, inputs)) return failure;
  fill(file, source);
  return file.place();
}

namespace {

// Runs task(index) for every index below count on up to `threads` threads, this
// one among them.
template <typename Task>
void sideBySide(std::size_t count, std::size_t threads, const Task& task) {
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t index = next.fetch_add(1); index < count; index = next.fetch_add(1)) task(index);
  };
  support::HelperThreads helpers;
  for (std::size_t helper = 1; helper < std::min(threads, count); ++helper) {
    // Fewer helpers than wanted: the rest is done here.
    if (!helpers.start(work)) break;
  }
  work();
}

// Counts a latch down once, at the latest when it goes out of scope, so that
// no thread waits for it forever when this one leaves early.
class LatchRelease {
 public:
  explicit LatchRelease(std::latch& latch) : latch_(latch) {}
  LatchRelease(const LatchRelease&) = delete;
  LatchRelease& operator=(const LatchRelease&) = delete;
  ~LatchRelease() { release(); }
  void release() {
    if (!released_) latch_.count_down();
    released_ = true;
  }

 private:
  std::latch& latch_;
  bool released_ = false;
};

}  // namespace

std::vector<FileResult> writeFilesAtomically(std::span<const OutputJob> jobs, const RunInputs& inputs) {
  std::vector<FileResult> results(jobs.size());
  std::vector<StagedFile> own(jobs.size());
  std::vector<StagedFile*> files(jobs.size(), nullptr);
  // A device or FIFO is written last, when everything else is done, as one
  // written in turn would be: a FIFO's reader may be starting alongside this
  // program.
  std::vector<std::size_t> streams;
  // The files the set replaces, each taken by the first job that names it.
  std::vector<std::pair<FileIdentity, std::size_t>> taken;
  for (std::size_t index = 0; index < jobs.size(); ++index) {
    results[index].path = jobs[index].path;
    const bool stream = isStreamTarget(jobs[index].path);
    if (!stream) {
      FileIdentity identity = fileIdentity(jobs[index].path);
      const auto earlier = std::find_if(taken.begin(), taken.end(),
                                        [&identity](const auto& entry) { return entry.first == identity; });
      if (earlier != taken.end()) {
        results[index].failure = isAnotherOutputMessage(jobs[index].path, jobs[earlier->second].path);
        continue;
      }
      taken.emplace_back(std::move(identity), index);
    }
    if (jobs[index].staged != nullptr) {
      files[index] = jobs[index].staged;
    } else if (stream) {
      streams.push_back(index);
    } else if (!(results[index].failure = own[index].open(jobs[index].path, inputs))) {
      files[index] = &own[index];
    }
  }
  const auto due = static_cast<std::ptrdiff_t>(std::count_if(
      files.begin(), files.end(), [](const StagedFile* file) { return file != nullptr; }));

  // The contents are made side by side (one thread per core), each handed to
  // the disk as soon as it is complete; the flushes are then issued all at
  // once, each from a thread of its own, so that the filesystem's journal
  // commits them together instead of once per file (a file made before, the
  // log written during the import, is flushed from the start). The names are
  // given once every file is on disk, one after another on this thread in job
  // order: each temporary name lives only from its link to its rename (a run
  // killed between the two is the only way to leave one). The flushing threads
  // then let go of the replaced files, side by side.
  // In this order: should this thread leave early, the flushing threads are
  // let go on (placing) and joined (flushers) before the latches they use end.
  std::latch synced(due);
  std::latch placed(1);
  support::HelperThreads flushers;
  LatchRelease placing(placed);
  // Files flushed on this thread (the last one, and any that got no thread),
  // which this thread also lets go of.
  std::vector<char> flushedHere(jobs.size(), 0);
  const auto flushHere = [&](std::size_t index) {
    files[index]->sync();
    synced.count_down();
    flushedHere[index] = 1;
  };
  const auto flush = [&](std::size_t index) {
    const bool started = flushers.start([&, index] {
      files[index]->sync();
      synced.count_down();
      placed.wait();
      files[index]->releaseReplaced();
    });
    if (!started) flushHere(index);
  };
  // A file written before (the log made during the import) is complete already.
  for (std::size_t index = 0; index < jobs.size(); ++index) {
    if (files[index] == nullptr || jobs[index].staged == nullptr) continue;
    files[index]->startWriteback();
    flush(index);
  }
  const std::size_t cores = std::max(1U, std::thread::hardware_concurrency());
  sideBySide(jobs.size(), cores, [&](std::size_t index) {
    if (files[index] == nullptr || jobs[index].staged != nullptr) return;
    fill(*files[index], jobs[index].source);
    files[index]->startWriteback();
  });
  std::vector<std::size_t> made;
  for (std::size_t index = 0; index < jobs.size(); ++index) {
    if (files[index] != nullptr && jobs[index].staged == nullptr) made.push_back(index);
  }
  for (std::size_t at = 0; at < made.size(); ++at) {
    // The last flush is this thread's own, side by side with the others.
    if (at + 1 == made.size()) {
      flushHere(made[at]);
    } else {
      flush(made[at]);
    }
  }
  synced.wait();
  for (std::size_t index = 0; index < jobs.size(); ++index) {
    if (files[index] != nullptr) results[index].failure = files[index]->place();
  }
  placing.release();
  for (std::size_t index = 0; index < jobs.size(); ++index) {
    if (flushedHere[index] != 0) files[index]->releaseReplaced();
  }
  flushers.joinAll();
  for (const std::size_t index : streams) {
    results[index].failure = writeFileAtomically(jobs[index].path, jobs[index].source, inputs);
  }
  return results;
}

}  // namespace vornal::exports
