#pragma once

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Permission bits do not stop root, so a test that needs a refusal (a read-only
// folder, a file without read permission) runs that part as an ordinary user
// when the tests themselves run as root, as they do in CI.
namespace vornal::test_support {

inline constexpr uid_t kUnprivilegedUser = 65534;

// For a child process right after fork(): a root process becomes
// kUnprivilegedUser, any other process stays as it is. False when root could
// not be given up; the process is then unchanged.
inline bool dropRoot() {
  if (::geteuid() != 0) return true;
  return ::setgroups(0, nullptr) == 0 && ::setgid(kUnprivilegedUser) == 0 && ::setuid(kUnprivilegedUser) == 0;
}

// As root: makes kUnprivilegedUser the owner of the folder and everything in
// it, so that what stops that user later is the permission bits the test sets,
// not someone else's ownership. Otherwise does nothing. False (and the calling
// test failed) when an owner could not be changed.
inline bool handOver(const std::filesystem::path& folder) {
  if (::geteuid() != 0) return true;
  bool ok = ::lchown(folder.c_str(), kUnprivilegedUser, kUnprivilegedUser) == 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    ok = ::lchown(entry.path().c_str(), kUnprivilegedUser, kUnprivilegedUser) == 0 && ok;
  }
  if (!ok) ADD_FAILURE() << "could not hand " << folder << " over to user " << kUnprivilegedUser;
  return ok;
}

struct UnprivilegedRun {
  // Why the work could not run as an ordinary user; the caller skips then.
  std::optional<std::string> unavailable;
  // What the work gave back.
  std::vector<std::string> lines;
};

namespace detail {

inline void writeAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Each line as its length in eight bytes followed by its bytes, so any text travels.
inline std::string encodeLines(const std::vector<std::string>& lines) {
  std::string data;
  for (const std::string& line : lines) {
    const std::uint64_t size = line.size();
    data.append(reinterpret_cast<const char*>(&size), sizeof size);
    data += line;
  }
  return data;
}

inline std::optional<std::vector<std::string>> decodeLines(const std::string& data) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < data.size()) {
    std::uint64_t size = 0;
    if (data.size() - at < sizeof size) return std::nullopt;
    std::memcpy(&size, data.data() + at, sizeof size);
    at += sizeof size;
    if (data.size() - at < size) return std::nullopt;
    lines.push_back(data.substr(at, size));
    at += size;
  }
  return lines;
}

}  // namespace detail

// Runs `work` in a forked child that has first given up root (see dropRoot) and
// checked that it can still reach `folder`, and gives back the lines the work
// returned. Whatever the work changes in memory stays in the child; only its
// effects on files and its lines are seen here. A child that crashes or throws
// fails the calling test.
inline UnprivilegedRun runUnprivileged(const std::filesystem::path& folder,
                                       const std::function<std::vector<std::string>()>& work) {
  // The child's first byte says how it went: 'R' ran, 'U' unavailable, 'X' threw.
  UnprivilegedRun run;
  int fds[2];
  if (::pipe(fds) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return run;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string message;
    if (!dropRoot()) {
      const int error = errno;
      message = "Ucould not switch to user " + std::to_string(kUnprivilegedUser) + ": " + std::strerror(error);
    } else if (::access(folder.c_str(), X_OK) != 0) {
      const int error = errno;
      message = "Uuser " + std::to_string(kUnprivilegedUser) + " cannot reach " + folder.string() + ": " +
                std::strerror(error);
    } else {
      try {
        message = "R" + detail::encodeLines(work());
      } catch (const std::exception& e) {
        message = std::string("X") + e.what();
      } catch (...) {
        message = "Xunknown exception";
      }
    }
    detail::writeAll(fds[1], message);
    ::close(fds[1]);
    // No exit handlers: they belong to the parent (test results, leak checks).
    ::_exit(0);
  }
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return run;
  }
  std::string data;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || data.empty()) {
    ADD_FAILURE() << "the child running as user " << kUnprivilegedUser << " ended abnormally (wait status "
                  << status << ")";
    return run;
  }
  const std::string body = data.substr(1);
  switch (data[0]) {
    case 'U':
      run.unavailable = body;
      break;
    case 'R':
      if (auto lines = detail::decodeLines(body)) {
        run.lines = std::move(*lines);
      } else {
        ADD_FAILURE() << "garbled reply from the child";
      }
      break;
    default:
      ADD_FAILURE() << "the work threw in the child: " << body;
      break;
  }
  return run;
}

}  // namespace vornal::test_support
