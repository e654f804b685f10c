// vornal-archive receive as the service runs it, a process: its exit statuses,
// SIGTERM, and kill -9 at a random moment followed by a restart, after which
// the archive holds every frame the capture had on disk.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive.h"
#include "archive/archive_io.h"
#include "support/kiss_server.h"
#include "support/temp_files.h"
#include "tools/pass_generator.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vornal::test_support::KissServer;
using vornal::test_support::TempFolder;
using Bytes = std::vector<std::uint8_t>;

std::string programPath() {
  const char* overridden = std::getenv("VORNAL_ARCHIVE");
  return overridden != nullptr && *overridden != '\0' ? overridden : VORNAL_ARCHIVE_PATH;
}

// Starts vornal-archive with the arguments (no shell), its standard error
// appended to `log`.
pid_t spawn(const std::vector<std::string>& args, const fs::path& log) {
  const std::string program = programPath();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ::dup2(fd, 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

// The same as another user: the service's, or an operator's. `log` takes
// standard output and error; `umask` is the service's.
pid_t spawnAs(uid_t user, gid_t group, mode_t umask, const std::vector<std::string>& args, const fs::path& log) {
  const std::string program = programPath();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    if (::setgroups(0, nullptr) != 0 || ::setresgid(group, group, group) != 0 ||
        ::setresuid(user, user, user) != 0) {
      ::_exit(126);
    }
    ::umask(umask);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

int waitExit(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string logText(const fs::path& log) { return vornal::test_support::readFile(log).value_or(""); }

bool waitForLog(const fs::path& log, const std::string& part, std::chrono::milliseconds limit = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (logText(log).find(part) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

std::vector<std::string> kssFiles(const fs::path& folder) {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".kss") files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Receptions per type and reception time, as a comparable text.
std::string receptions(const std::string& location) {
  std::vector<std::string> lines;
  const auto store = vornal::archive::openArchive(location);
  for (const auto type : vornal::telemetry::kBeaconTypes) {
    store->exportRecords({type, std::nullopt, std::nullopt, std::nullopt},
                         [&](const vornal::archive::ArchivedRecord& r) {
                           std::string line = std::to_string(type.number) + " " + r.station + " " +
                                              r.record.rxTimestamp + " " + r.record.obcTime;
                           for (const double value : r.record.values) line += " " + std::to_string(value);
                           lines.push_back(line);
                         });
  }
  std::sort(lines.begin(), lines.end());
  std::string all;
  for (const auto& line : lines) all += line + "\n";
  return all;
}

TEST(VornalReceiveTest, ExitStatuses) {
  TempFolder folder;
  const fs::path log = folder.path() / "err.txt";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  vornal::test_support::writeFile(folder.path() / "plain", std::string("not a folder"));
  const std::string blocked = (folder.path() / "plain" / "captures").string();
  const Case cases[] = {
      {"no server", {"receive"}, 2, "receive needs --connect HOST:PORT"},
      {"bad server", {"receive", "--connect", "localhost"}, 2, "--connect takes HOST:PORT"},
      {"a password on the command line",
       {"receive", "--connect", "127.0.0.1:1", "--archive", "postgresql://u:secret@localhost/db"},
       2,
       "must not hold a password"},
      {"capture folder cannot be made",
       {"receive", "--connect", "127.0.0.1:1", "--capture-dir", blocked, "--archive", folder.file("a.sqlite")},
       1,
       "could not be written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(log);
    EXPECT_EQ(waitExit(spawn(c.args, log)), c.status);
    EXPECT_NE(logText(log).find(c.message), std::string::npos) << logText(log);
    EXPECT_EQ(logText(log).find("secret"), std::string::npos);
  }
}

TEST(VornalReceiveTest, SigtermBeforeAnyFrameExitsCleanlyLeavingNoCapture) {
  TempFolder folder;
  const fs::path log = folder.path() / "err.txt";
  const fs::path captures = folder.path() / "captures";
  const std::uint16_t port = vornal::test_support::freeLoopbackPort();
  const pid_t pid = spawn({"receive", "--connect", "127.0.0.1:" + std::to_string(port), "--station", "alpha",
                           "--archive", folder.file("a.sqlite"), "--capture-dir", captures.string()},
                          log);
  ASSERT_TRUE(waitForLog(log, "waiting for 127.0.0.1:" + std::to_string(port) + ": Connection refused; trying again in 3 s"));
  ::kill(pid, SIGTERM);
  EXPECT_EQ(waitExit(pid), 0) << logText(log);
  EXPECT_TRUE(kssFiles(captures).empty());
}

TEST(VornalReceiveTest, KilledAtRandomMomentLosesNothingTheCaptureHeld) {
  TempFolder folder;
  const fs::path log = folder.path() / "err.txt";
  const fs::path captures = folder.path() / "captures";
  const std::string location = folder.file("archive.sqlite");
  vornal::tools::PassOptions options;
  options.countPerType = 1000;
  const Bytes pass = vornal::tools::generatePass(options);
  const std::uint16_t port = vornal::test_support::freeLoopbackPort();
  KissServer server(port);
  const std::vector<std::string> args = {"receive", "--connect", "127.0.0.1:" + std::to_string(port),
                                         "--station", "alpha", "--archive", location,
                                         "--capture-dir", captures.string()};
  std::mt19937 random(std::random_device{}());
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const pid_t pid = spawn(args, log);
    ASSERT_TRUE(server.accept());
    std::thread sender([&] { server.send(pass, 2048, 2ms); });
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(200, 1200)(random)));
    ::kill(pid, SIGKILL);
    EXPECT_EQ(waitExit(pid), 128 + SIGKILL);
    sender.join();
    server.dropClient();
  }
  // The next start adds what the killed ones left in the capture, then stops
  // cleanly on SIGTERM.
  const pid_t pid = spawn(args, log);
  ASSERT_TRUE(server.accept());
  ASSERT_TRUE(waitForLog(log, "archive caught up")) << logText(log);
  ::kill(pid, SIGTERM);
  EXPECT_EQ(waitExit(pid), 0) << logText(log);

  const std::vector<std::string> files = kssFiles(captures);
  ASSERT_FALSE(files.empty());
  const std::string reference = folder.file("reference.sqlite");
  {
    const auto store = vornal::archive::openArchive(reference);
    ASSERT_TRUE(vornal::archive::ingestFiles(*store, files, "alpha").committed);
  }
  const std::string got = receptions(location);
  EXPECT_FALSE(got.empty());
  EXPECT_EQ(got, receptions(reference));
}

// An operator in the station's group reads the archive the service writes
// without root and without write access: the service's folder is 0750 and its
// files 0640 (UMask=0027), so the operator can create no shared-memory file and
// write none. Read while the service holds the archive open (the WAL holding
// the latest commits), after it was killed, and after it stopped cleanly; a
// user outside the group is told why not.
TEST(VornalReceiveTest, GroupMemberReadsTheStationsArchiveWithoutWriteAccess) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as the service's and an operator's user needs root";
  constexpr uid_t kService = 64101;
  constexpr uid_t kOperator = 64102;
  constexpr uid_t kStranger = 64103;
  constexpr gid_t kStation = 64100;
  TempFolder folder;
  ::chmod(folder.path().c_str(), 0711);
  const fs::path state = folder.path() / "state";
  const fs::path exports = folder.path() / "exports";
  fs::create_directory(state);
  fs::create_directory(exports);
  ASSERT_EQ(::chown(state.c_str(), kService, kStation), 0);
  ASSERT_EQ(::chmod(state.c_str(), 0750), 0);
  ASSERT_EQ(::chown(exports.c_str(), kOperator, kStation), 0);
  const fs::path log = folder.path() / "service.txt";
  const fs::path readerLog = folder.path() / "reader.txt";
  if (waitExit(spawnAs(kOperator, kStation, 022, {"--version"}, readerLog)) != 0) {
    GTEST_SKIP() << programPath() << " cannot be run by another user here";
  }
  const std::string location = (state / "archive.sqlite").string();

  // What a user's `info` prints and its exit status.
  const auto info = [&](uid_t user, gid_t group) {
    fs::remove(readerLog);
    const int status = waitExit(spawnAs(user, group, 022, {"info", "--archive", location}, readerLog));
    return std::make_pair(status, logText(readerLog));
  };
  const auto operatorReads = [&](const char* when) {
    SCOPED_TRACE(when);
    const auto [status, shown] = info(kOperator, kStation);
    EXPECT_EQ(status, 0) << shown;
    // Everything the service committed, as root sees it.
    EXPECT_EQ(shown, info(0, 0).second);
    EXPECT_NE(shown.find("station alpha: 10 receptions"), std::string::npos) << shown;
    fs::remove(readerLog);
    EXPECT_EQ(waitExit(spawnAs(kOperator, kStation, 022, {"export", "--archive", location, "--out", exports.string()},
                               readerLog)),
              0)
        << logText(readerLog);
    const auto stranger = info(kStranger, kStranger);
    EXPECT_EQ(stranger.first, 1);
    EXPECT_NE(stranger.second.find(location + " could not be opened: Permission denied"), std::string::npos)
        << stranger.second;
  };

  vornal::tools::PassOptions options;
  options.countPerType = 10;
  const Bytes pass = vornal::tools::generatePass(options);
  const std::uint16_t port = vornal::test_support::freeLoopbackPort();
  KissServer server(port);
  const std::vector<std::string> args = {"receive", "--connect", "127.0.0.1:" + std::to_string(port),
                                         "--station", "alpha", "--archive", location,
                                         "--capture-dir", (state / "captures").string()};
  pid_t service = spawnAs(kService, kStation, 027, args, log);
  ASSERT_TRUE(server.accept());
  ASSERT_TRUE(server.send(pass));
  // Every type's ten beacons committed.
  const auto committed = [&] {
    const std::string shown = info(0, 0).second;
    std::size_t types = 0;
    for (std::size_t at = 0; (at = shown.find("station alpha: 10 receptions", at)) != std::string::npos; ++at) ++types;
    return types == vornal::telemetry::kBeaconTypes.size();
  };
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!committed()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << logText(log);
    std::this_thread::sleep_for(100ms);
  }
  struct stat file {};
  ASSERT_EQ(::stat((location + "-wal").c_str(), &file), 0) << "the service holds the archive open in WAL mode";
  EXPECT_EQ(file.st_mode & 0777, 0640u);
  operatorReads("while the service writes");

  ::kill(service, SIGKILL);
  waitExit(service);
  server.dropClient();
  operatorReads("after the service was killed");

  service = spawnAs(kService, kStation, 027, args, log);
  ASSERT_TRUE(server.accept());
  ::kill(service, SIGTERM);
  EXPECT_EQ(waitExit(service), 0) << logText(log);
  operatorReads("after the service stopped");
}

}  // namespace
