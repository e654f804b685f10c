// The ground-station service end to end: vornal-archive receive as a process,
// fed by a KISS TCP server on the loopback interface. Prints the sustained
// rate into SQLite and (when VORNAL_TEST_PG_URI names a server) into
// PostgreSQL, the receiver's resident memory over a million frames, and the
// delay from a frame's arrival to its commit at a station's pace, each beside
// its goal. Figures, not pass/fail: run it on an idle machine.
//   bench_receive [FRAMES]   (frames of the memory run, default 1000000)
#include <fcntl.h>
#include <libpq-fe.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "input/kiss_codec.h"
#include "input/kiss_import.h"
#include "tests/support/kiss_server.h"
#include "tools/pass_generator.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Forks the receiver: the child sends its stderr to the log file and execs VORNAL_ARCHIVE_PATH
// with the given arguments, while the parent only gets back the child's pid to watch and stop
// later.
pid_t spawnReceiver(const std::vector<std::string>& args, const fs::path& log) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Opened in the child only, truncated on each spawn, so every log holds just one run's
    // messages.
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 2);
    std::vector<char*> argv;
    // execv needs non-const char pointers; the strings stay alive because the child's copy of args
    // lasts until exec replaces the process.
    argv.push_back(const_cast<char*>(VORNAL_ARCHIVE_PATH));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(VORNAL_ARCHIVE_PATH, argv.data());
    ::_exit(127);
  }
  return pid;
}

// SIGTERM lets the receiver shut down on its own; waitpid then reaps it, so no zombie is left
// between runs. The exit status is not looked at.
void stopReceiver(pid_t pid) {
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

// A field of /proc/PID/status in KiB ("VmRSS", "VmHWM").
long statusKiB(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // rfind at position 0 is a prefix test; strtol skips the blanks after the colon and stops at "
    // kB", so "VmRSS:\t  8192 kB" gives 8192. A missing field or a process that has gone gives 0.
    if (line.rfind(field + ":", 0) == 0) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
  }
  return 0;
}

// How many receptions the archive holds, read the cheap way (ids only grow).
class ArchiveProbe {
 public:
  virtual ~ArchiveProbe() = default;
  virtual long long receptions() = 0;
};

class SqliteProbe final : public ArchiveProbe {
 public:
  explicit SqliteProbe(const std::string& path) : path_(path) {}
  ~SqliteProbe() override { sqlite3_close(db_); }
  // The database is opened on first use and again after each failed open, because the receiver
  // creates the file only after it starts; until then the count is 0.
  long long receptions() override {
    if (db_ == nullptr && sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      sqlite3_close(db_);
      db_ = nullptr;
      return 0;
    }
    sqlite3_stmt* stmt = nullptr;
    long long count = 0;
    // Prepared on every call; while the receptions table does not exist yet, prepare fails and the
    // count stays 0.
    if (sqlite3_prepare_v2(db_, "SELECT coalesce(max(id), 0) FROM receptions", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      count = sqlite3_column_int64(stmt, 0);
    }
    sqlite3_finalize(stmt);
    return count;
  }

 private:
  std::string path_;
  sqlite3* db_ = nullptr;
};

class PostgresProbe final : public ArchiveProbe {
 public:
  // Connects once, at construction; a connection that failed shows up later as a query that is not
  // PGRES_TUPLES_OK, which counts as 0.
  explicit PostgresProbe(const std::string& uri) : conn_(PQconnectdb(uri.c_str())) {}
  ~PostgresProbe() override { PQfinish(conn_); }
  long long receptions() override {
    PGresult* result = PQexec(conn_, "SELECT coalesce(max(id), 0) FROM receptions");
    long long count = PQresultStatus(result) == PGRES_TUPLES_OK ? std::atoll(PQgetvalue(result, 0, 0)) : 0;
    PQclear(result);
    return count;
  }

 private:
  PGconn* conn_;
};

// One short-lived connection per statement; the result is cleared without being read.
void pgExec(const std::string& uri, const std::string& sql) {
  PGconn* conn = PQconnectdb(uri.c_str());
  PQclear(PQexec(conn, sql.c_str()));
  PQfinish(conn);
}

std::string withDatabase(const std::string& uri, const std::string& database) {
  const std::size_t query = uri.find('?');
  const std::size_t slash = uri.rfind('/', query);
  return uri.substr(0, slash + 1) + database + (query == std::string::npos ? "" : uri.substr(query));
}

// Counts the non-empty pieces that are not timestamp frames. These are the frames expected to
// become receptions, so this is the target the flood waits for.
int dataFrames(const Bytes& bytes) {
  int count = 0;
  for (const auto piece : vornal::input::cutAtFend(bytes)) {
    if (!piece.empty() && piece.front() != vornal::input::kTimestampCommand) ++count;
  }
  return count;
}

struct FloodResult {
  double framesPerSecond = 0;
  long peakKiB = 0;
  std::vector<std::pair<int, long>> rss;  // frames in the archive, VmRSS KiB
};

// Sends the pass as fast as the receiver takes it and waits until the archive
// holds every frame.
FloodResult flood(const std::string& archive, ArchiveProbe& probe, const Bytes& pass, const fs::path& work,
                  const std::string& tag) {
  const int frames = dataFrames(pass);
  // The server listens before the receiver is spawned, so the receiver's --connect finds it.
  const std::uint16_t port = vornal::test_support::freeLoopbackPort();
  vornal::test_support::KissServer server(port);
  const pid_t pid = spawnReceiver({"receive", "--connect", "127.0.0.1:" + std::to_string(port), "--station", tag,
                                   "--archive", archive, "--capture-dir", (work / tag).string()},
                                  work / (tag + ".log"));
  FloodResult result;
  if (!server.accept()) {
    std::fprintf(stderr, "the receiver did not connect; see %s\n", (work / (tag + ".log")).c_str());
    stopReceiver(pid);
    return result;
  }
  const auto start = Clock::now();
  // Sending runs on its own thread while this thread polls the archive, so the rate covers the
  // whole path up to the commit.
  std::thread sender([&] { server.send(pass); });
  int nextSample = 0;
  long long added = 0;
  while ((added = probe.receptions()) < frames) {
    // RSS is sampled about every tenth of the frames: with 1,000,000 frames the step is 100,000,
    // and after a poll finds 250,000 the next sample waits for 300,000.
    if (added >= nextSample) {
      result.rss.emplace_back(static_cast<int>(added), statusKiB(pid, "VmRSS"));
      while (nextSample <= added) nextSample += frames / 10;
    }
    // A 600 s cap ends a stalled run; the rate then comes from the partial count.
    if (secondsSince(start) > 600) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const double elapsed = secondsSince(start);
  sender.join();
  result.rss.emplace_back(static_cast<int>(added), statusKiB(pid, "VmRSS"));
  // The peak is read before stopReceiver, since the /proc entry is gone once the child is reaped.
  result.peakKiB = statusKiB(pid, "VmHWM");
  result.framesPerSecond = static_cast<double>(added) / elapsed;
  stopReceiver(pid);
  return result;
}

// Frames at a station's pace; the delay from each frame's sending to the first
// look at the archive that finds it committed.
std::vector<double> pacedDelays(const std::string& archive, ArchiveProbe& probe, const fs::path& work, int frames,
                                double perSecond) {
  vornal::tools::PassOptions options;
  // Rounds up, so 200 frames ask for 19 per type; the pieces are cut back to exactly frames below.
  options.countPerType = (frames + 10) / 11;
  const Bytes pass = vornal::tools::generatePass(options);
  // One beacon a send; a timestamp frame travels with the beacon after it.
  std::vector<Bytes> pieces;
  Bytes next;
  for (const auto piece : vornal::input::cutAtFend(pass)) {
    if (piece.empty()) continue;
    next.push_back(vornal::input::kFend);
    next.insert(next.end(), piece.begin(), piece.end());
    next.push_back(vornal::input::kFend);
    // A timestamp frame waits in next and goes out with the beacon after it; std::exchange hands
    // over the send and empties next. A trailing timestamp frame with no beacon after it is
    // dropped.
    if (piece.front() != vornal::input::kTimestampCommand) pieces.push_back(std::exchange(next, {}));
  }
  pieces.resize(std::min<std::size_t>(pieces.size(), static_cast<std::size_t>(frames)));

  const std::uint16_t port = vornal::test_support::freeLoopbackPort();
  vornal::test_support::KissServer server(port);
  const pid_t pid = spawnReceiver({"receive", "--connect", "127.0.0.1:" + std::to_string(port), "--station", "paced",
                                   "--archive", archive, "--capture-dir", (work / "paced").string()},
                                  work / "paced.log");
  std::vector<double> delays;
  if (!server.accept()) {
    stopReceiver(pid);
    return delays;
  }
  std::vector<Clock::time_point> sent(pieces.size());
  std::thread sender([&] {
    const auto start = Clock::now();
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      // Each send is scheduled from the common start, not from the previous send, so delays do not
      // drift: at 10/s piece 37 goes at 3.7 s.
      std::this_thread::sleep_until(start + std::chrono::duration<double>(static_cast<double>(i) / perSecond));
      sent[i] = Clock::now();
      server.send(pieces[i]);
    }
  });
  std::size_t seen = 0;
  // The count already in the archive is subtracted, so only this run's commits are matched to
  // sends.
  const long long base = probe.receptions();
  // Allows the whole send schedule plus 30 s: 200 frames at 10/s give 50 s.
  const auto deadline = Clock::now() + std::chrono::duration<double>(pieces.size() / perSecond + 30);
  while (seen < pieces.size() && Clock::now() < deadline) {
    const auto now = Clock::now();
    const auto added = static_cast<std::size_t>(probe.receptions() - base);
    // Commits are matched to sends in order, so the k-th new reception is taken as piece k. The
    // delay is measured at this poll, so it can be up to the 5 ms sleep plus one query too large.
    for (; seen < added && seen < pieces.size(); ++seen) {
      delays.push_back(std::chrono::duration<double>(now - sent[seen]).count());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  sender.join();
  stopReceiver(pid);
  return delays;
}

void printFlood(const char* name, const FloodResult& result, int frames, double goal) {
  std::printf("%-34s %10.0f frames/s   goal >= %.0f: %s   (%d frames, peak RSS %.1f MiB)\n", name,
              result.framesPerSecond, goal, result.framesPerSecond >= goal ? "met" : "NOT met", frames,
              static_cast<double>(result.peakKiB) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  const int memoryFrames = argc > 1 ? std::atoi(argv[1]) : 1000000;
  char pattern[] = "/tmp/vornal-bench-receive-XXXXXX";
  // mkdtemp fills in the XXXXXX of pattern in place and returns it.
  const fs::path work = ::mkdtemp(pattern);
  std::printf("vornal-archive receive, loopback server; load average %s\n",
              [] {
                std::ifstream in("/proc/loadavg");
                std::string text;
                std::getline(in, text);
                // Keeps the first three fields of /proc/loadavg: "0.52 0.48 0.40 1/512 9" finds
                // spaces at 4, 9 and 14 and gives "0.52 0.48 0.40".
                return text.substr(0, text.find(' ', text.find(' ', text.find(' ') + 1) + 1));
              }()
                  .c_str());

  // A million frames into SQLite: the rate, and the memory as they go in.
  {
    vornal::tools::PassOptions options;
    options.countPerType = memoryFrames / 11;
    const Bytes pass = vornal::tools::generatePass(options);
    const std::string archive = (work / "million.sqlite").string();
    SqliteProbe probe(archive);
    const FloodResult result = flood(archive, probe, pass, work, "sqlite");
    printFlood("loopback -> SQLite", result, dataFrames(pass), 20000);
    std::printf("%-34s", "resident memory (frames: MiB)");
    for (const auto& [frames, kib] : result.rss) std::printf(" %d: %.1f", frames, static_cast<double>(kib) / 1024);
    std::printf("\n%-34s %10.1f MiB     goal <= 96: %s\n", "peak resident memory", result.peakKiB / 1024.0,
                result.peakKiB <= 96 * 1024 ? "met" : "NOT met");
  }

  const char* pg = std::getenv("VORNAL_TEST_PG_URI");
  if (pg != nullptr && *pg != '\0') {
    vornal::tools::PassOptions options;
    options.countPerType = 200000 / 11;
    const Bytes pass = vornal::tools::generatePass(options);
    // The pid keeps the database name apart from any other run against the same server.
    const std::string database = "vornal_bench_receive_" + std::to_string(::getpid());
    pgExec(pg, "CREATE DATABASE " + database);
    const std::string archive = withDatabase(pg, database);
    {
      PostgresProbe probe(archive);
      const FloodResult result = flood(archive, probe, pass, work, "postgres");
      printFlood("loopback -> PostgreSQL", result, dataFrames(pass), 10000);
    }
    // The probe's scope has already closed its connection; FORCE also ends any connection the
    // receiver left open, so the drop does not fail.
    pgExec(pg, "DROP DATABASE IF EXISTS " + database + " WITH (FORCE)");
  } else {
    std::printf("%-34s skipped: VORNAL_TEST_PG_URI is not set (scripts/with-postgres.sh)\n", "loopback -> PostgreSQL");
  }

  // A station's pace: ten frames a second.
  {
    const std::string archive = (work / "paced.sqlite").string();
    SqliteProbe probe(archive);
    std::vector<double> delays = pacedDelays(archive, probe, work, 200, 10);
    if (!delays.empty()) {
      std::sort(delays.begin(), delays.end());
      // delays[size/2] is the upper middle for an even count: index 100 of 200.
      std::printf("%-34s median %.2f s, max %.2f s over %zu frames   goal max <= 1 s: %s\n",
                  "arrival to commit at 10 frames/s", delays[delays.size() / 2], delays.back(), delays.size(),
                  delays.back() <= 1.0 ? "met" : "NOT met");
    }
  }
  // Removes the logs, capture folders and SQLite archives of every run.
  fs::remove_all(work);
  return 0;
}
