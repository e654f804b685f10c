// The reception core against real parts: a TCP server in the test sending
// generated passes, real SQLite files (one locked by another connection for a
// while), a real PostgreSQL server when VORNAL_TEST_PG_URI names one. After
// each, the archive holds what decoding every byte sent gives, and the capture
// files read back to the same records and times.
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive.h"
#include "archive/archive_io.h"
#include "archive/archive_test_support.h"
#include "input/kiss_codec.h"
#include "reception/capture_journal.h"
#include "reception/receiver.h"
#include "support/kiss_server.h"
#include "support/private_postgres.h"
#include "support/temp_files.h"
#include "tools/pass_generator.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vornal::test_support::Backend;
using vornal::test_support::KissServer;
using vornal::test_support::ScratchArchive;
using vornal::test_support::TempFolder;
using Bytes = std::vector<std::uint8_t>;
namespace archive = vornal::archive;
namespace reception = vornal::reception;
namespace tools = vornal::tools;

// 2026-04-17 13:52:00 UTC: what the receiver's clock says while a test runs.
constexpr std::int64_t kClockStart = 1776433920;

struct Record {
  int type;
  std::string station;
  std::string rxTimestamp;
  std::string obcTime;
  std::vector<double> values;
  bool operator==(const Record&) const = default;
  bool operator<(const Record& other) const {
    return std::tie(type, station, rxTimestamp, obcTime, values) <
           std::tie(other.type, other.station, other.rxTimestamp, other.obcTime, other.values);
  }
};

// Every reception the archive exports, in a fixed order.
std::vector<Record> exported(const std::string& location, std::optional<std::string> station = std::nullopt) {
  std::vector<Record> records;
  const auto store = archive::openArchive(location);
  for (const auto type : vornal::telemetry::kBeaconTypes) {
    store->exportRecords({type, std::nullopt, std::nullopt, station}, [&](const archive::ArchivedRecord& r) {
      records.push_back({type.number, r.station, r.record.rxTimestamp, r.record.obcTime, r.record.values});
    });
  }
  std::sort(records.begin(), records.end());
  return records;
}

// The receptions decoding these bytes gives, as `ingest` adds them.
std::vector<Record> decoded(const TempFolder& folder, const Bytes& bytes, const std::string& station) {
  const std::string location = folder.file("reference-" + station + ".sqlite");
  fs::remove(location);
  const auto store = archive::openArchive(location);
  archive::ingestBytes(*store, bytes, "sent", station);
  return exported(location);
}

std::vector<Record> reimported(const TempFolder& folder, const std::vector<std::string>& captures,
                               const std::string& station) {
  const std::string location = folder.file("reimport-" + station + ".sqlite");
  fs::remove(location);
  const auto store = archive::openArchive(location);
  EXPECT_TRUE(archive::ingestFiles(*store, captures, station).committed);
  return exported(location);
}

std::vector<std::string> captureFiles(const fs::path& folder) {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".kss") files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The bytes of each connection as the receiver dates them: the frames before a
// connection's first timestamp frame take the clock's time.
Bytes asDated(const std::vector<Bytes>& connections, std::int64_t clock) {
  Bytes out;
  for (const Bytes& sent : connections) {
    tools::appendKissFrame(out, tools::encodeTimestampFrame(reception::clockText(clock)));
    out.insert(out.end(), sent.begin(), sent.end());
  }
  return out;
}

int dataFrames(const Bytes& bytes) {
  int count = 0;
  for (const auto piece : vornal::input::cutAtFend(bytes)) {
    if (!piece.empty() && piece.front() != vornal::input::kTimestampCommand) ++count;
  }
  return count;
}

// Two parts of a pass cut at a frame boundary near `fraction`, each whole:
// the second begins with the FEND that ended the first.
std::pair<Bytes, Bytes> cutPass(const Bytes& pass, double fraction) {
  auto at = pass.begin() + static_cast<std::ptrdiff_t>(pass.size() * fraction);
  at = std::find(at, pass.end(), vornal::input::kFend);
  return {Bytes(pass.begin(), at + 1), Bytes(at, pass.end())};
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// A receiver on a thread of its own, as the service runs it, with its event
// lines kept.
class RunningReceiver {
 public:
  // `before` is done to the receiver before it runs.
  RunningReceiver(reception::ReceiverSettings settings, reception::Clock clock,
                  const std::function<void(reception::Receiver&)>& before = {})
      : receiver_(std::move(settings), [this](const std::string& line) { keep(line); }, std::move(clock)) {
    if (before) before(receiver_);
    EXPECT_FALSE(receiver_.prepare().has_value());
    thread_ = std::thread([this] { receiver_.run(stop_); });
  }
  RunningReceiver(const RunningReceiver&) = delete;
  RunningReceiver& operator=(const RunningReceiver&) = delete;
  ~RunningReceiver() { finish(); }

  void finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  const reception::Receiver& receiver() const { return receiver_; }
  bool said(const std::string& part) const {
    std::lock_guard lock(mutex_);
    return std::any_of(lines_.begin(), lines_.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
  }
  std::string lines() const {
    std::lock_guard lock(mutex_);
    std::string all;
    for (const auto& line : lines_) all += line + "\n";
    return all;
  }

 private:
  void keep(const std::string& line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
  }

  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::atomic<bool> stop_{false};
  reception::Receiver receiver_;
  std::thread thread_;
};

reception::ReceiverSettings settingsFor(std::uint16_t port, const std::string& station, const fs::path& captures,
                                        const std::string& archive) {
  reception::ReceiverSettings settings;
  settings.server = {"127.0.0.1", port};
  settings.station = station;
  settings.captureFolder = captures.string();
  settings.archive = archive;
  settings.retryMs = 500;
  return settings;
}

TEST(ReceptionTest, ServerLateOrRestartedMidPassLosesNothing) {
  struct Case {
    const char* name;
    tools::PassOptions pass;
    std::chrono::milliseconds serverLate;
  };
  tools::PassOptions stamped;
  stamped.countPerType = 6;
  tools::PassOptions unstamped = stamped;
  unstamped.timestampEvery = 0;
  tools::PassOptions binary = stamped;
  binary.binaryTimestamps = true;
  const Case cases[] = {
      {"timestamp frames, server up 5 s after the receiver", stamped, 5s},
      {"no timestamp frames", unstamped, 0ms},
      {"binary timestamp frames", binary, 0ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const Bytes pass = tools::generatePass(c.pass);
    const auto [first, second] = cutPass(pass, 0.5);
    const std::uint16_t port = vornal::test_support::freeLoopbackPort();
    const std::string location = folder.file("archive.sqlite");
    RunningReceiver running(settingsFor(port, "alpha", folder.path() / "captures", location),
                            [] { return kClockStart; });
    std::this_thread::sleep_for(c.serverLate);
    {
      KissServer server(port);
      ASSERT_TRUE(server.accept());
      ASSERT_TRUE(server.send(first));
      ASSERT_TRUE(waitFor([&] { return running.receiver().framesReceived() == dataFrames(first); }));
    }  // the server stops mid-pass, and is away for a while
    ASSERT_TRUE(waitFor([&] { return running.said("lost"); }));
    std::this_thread::sleep_for(700ms);
    {
      KissServer server(port);
      ASSERT_TRUE(server.accept());
      ASSERT_TRUE(server.send(second));
      ASSERT_TRUE(waitFor([&] { return running.receiver().framesAdded() == dataFrames(pass); }))
          << running.lines();
    }
    running.finish();
    if (c.serverLate > 0ms) {
      EXPECT_TRUE(running.said("waiting for 127.0.0.1:" + std::to_string(port) +
                               ": Connection refused; trying again in 0.5 s"))
          << running.lines();
    }

    const std::vector<Record> expected = decoded(folder, asDated({first, second}, kClockStart), "alpha");
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(dataFrames(pass)));
    EXPECT_EQ(exported(location), expected);
    EXPECT_EQ(reimported(folder, captureFiles(folder.path() / "captures"), "alpha"), expected);
  }
}

TEST(ReceptionTest, FloodReachesArchiveWhole) {
  TempFolder folder;
  tools::PassOptions options;
  options.countPerType = 2000;
  const Bytes pass = tools::generatePass(options);
  const std::uint16_t port = vornal::test_support::freeLoopbackPort();
  KissServer server(port);
  const std::string location = folder.file("archive.sqlite");
  RunningReceiver running(settingsFor(port, "alpha", folder.path() / "captures", location), [] { return kClockStart; });
  ASSERT_TRUE(server.accept());
  ASSERT_TRUE(server.send(pass));
  ASSERT_TRUE(waitFor([&] { return running.receiver().framesAdded() == dataFrames(pass); }, 60s)) << running.lines();
  running.finish();
  const std::vector<Record> expected = decoded(folder, asDated({pass}, kClockStart), "alpha");
  EXPECT_EQ(exported(location), expected);
  EXPECT_EQ(reimported(folder, captureFiles(folder.path() / "captures"), "alpha"), expected);
}

TEST(ReceptionTest, LockedArchiveCatchesUpFromCapture) {
  TempFolder folder;
  tools::PassOptions options;
  options.countPerType = 10;
  const Bytes pass = tools::generatePass(options);
  const std::string location = folder.file("archive.sqlite");
  archive::openArchive(location);  // made before another program locks it

  sqlite3* locker = nullptr;
  ASSERT_EQ(sqlite3_open(location.c_str(), &locker), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(locker, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

  const std::uint16_t port = vornal::test_support::freeLoopbackPort();
  KissServer server(port);
  RunningReceiver running(settingsFor(port, "alpha", folder.path() / "captures", location), [] { return kClockStart; });
  ASSERT_TRUE(server.accept());
  ASSERT_TRUE(server.send(pass, 512, 20ms));
  ASSERT_TRUE(waitFor([&] { return running.said("archive unavailable"); })) << running.lines();
  EXPECT_EQ(running.receiver().framesAdded(), 0);
  // Reception and capture go on while the archive is away.
  ASSERT_TRUE(waitFor([&] { return running.receiver().framesReceived() == dataFrames(pass); }));
  std::this_thread::sleep_for(1s);
  sqlite3_exec(locker, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(locker);

  ASSERT_TRUE(waitFor([&] { return running.said("archive caught up"); })) << running.lines();
  EXPECT_TRUE(running.said("archive back"));
  EXPECT_EQ(running.receiver().framesAdded(), dataFrames(pass));
  running.finish();
  const std::vector<Record> expected = decoded(folder, asDated({pass}, kClockStart), "alpha");
  EXPECT_EQ(exported(location), expected);
  EXPECT_EQ(reimported(folder, captureFiles(folder.path() / "captures"), "alpha"), expected);
}

TEST(ReceptionTest, UtcDayBoundaryStartsNewCaptureWithReceptionTimeInForce) {
  TempFolder folder;
  tools::PassOptions options;
  options.countPerType = 6;
  options.timestampEvery = 25;
  const Bytes pass = tools::generatePass(options);
  const auto [first, second] = cutPass(pass, 0.5);
  std::atomic<std::int64_t> clock{1776470398};  // 2026-04-17 23:59:58 UTC
  const std::uint16_t port = vornal::test_support::freeLoopbackPort();
  KissServer server(port);
  const std::string location = folder.file("archive.sqlite");
  const fs::path captures = folder.path() / "captures";
  RunningReceiver running(settingsFor(port, "alpha", captures, location), [&clock] { return clock.load(); });
  ASSERT_TRUE(server.accept());
  ASSERT_TRUE(server.send(first));
  ASSERT_TRUE(waitFor([&] { return running.receiver().framesReceived() == dataFrames(first); }));
  clock = 1776470402;  // 2026-04-18 00:00:02
  ASSERT_TRUE(server.send(second));
  ASSERT_TRUE(waitFor([&] { return running.receiver().framesAdded() == dataFrames(pass); })) << running.lines();
  running.finish();

  const std::vector<std::string> files = captureFiles(captures);
  ASSERT_EQ(files, (std::vector<std::string>{(captures / "alpha-20260417.kss").string(),
                                             (captures / "alpha-20260418.kss").string()}));
  const std::vector<Record> expected = decoded(folder, asDated({pass}, 1776470398), "alpha");
  EXPECT_EQ(exported(location), expected);
  EXPECT_EQ(reimported(folder, files, "alpha"), expected);
  // The second day's file read alone dates its frames as the whole stream did:
  // it opens with the reception time in force, carried over from the first.
  const auto secondDay = vornal::test_support::readFile(files[1]);
  ASSERT_TRUE(secondDay);
  EXPECT_EQ(static_cast<std::uint8_t>((*secondDay)[1]), vornal::input::kTimestampCommand);
  const std::vector<Record> alone = reimported(folder, {files[1]}, "alpha");
  EXPECT_EQ(alone.size(), static_cast<std::size_t>(dataFrames(second)));
  for (const Record& record : alone) {
    EXPECT_TRUE(std::binary_search(expected.begin(), expected.end(), record)) << record.rxTimestamp;
  }
}

TEST(ReceptionTest, SummarySaysWhatWasReceivedAndAdded) {
  TempFolder folder;
  tools::PassOptions options;
  options.countPerType = 2;
  const Bytes pass = tools::generatePass(options);
  const std::uint16_t port = vornal::test_support::freeLoopbackPort();
  KissServer server(port);
  reception::ReceiverSettings settings =
      settingsFor(port, "alpha", folder.path() / "captures", folder.file("archive.sqlite"));
  settings.summaryIntervalMs = 3000;
  std::atomic<bool> stop{false};
  std::vector<std::string> lines;
  std::mutex mutex;
  reception::Receiver receiver(settings, [&](const std::string& line) {
    std::lock_guard lock(mutex);
    lines.push_back(line);
  }, [] { return kClockStart; });
  ASSERT_FALSE(receiver.prepare());
  std::thread running([&] { receiver.run(stop); });
  ASSERT_TRUE(server.accept());
  ASSERT_TRUE(server.send(pass));
  const std::string summary = "summary: 22 frames received, 22 receptions added to the archive in the last 3 s";
  const bool said = waitFor([&] {
    std::lock_guard lock(mutex);
    return std::find(lines.begin(), lines.end(), summary) != lines.end();
  }, 20s);
  stop = true;
  running.join();
  EXPECT_TRUE(said);
}

// The disk fills up inside a frame: the capture is cut back to its last whole
// frame; once it can be written again, the file is reopened with the
// reception time in force before the next frame.
TEST(ReceptionTest, ShortWriteCutsBackAndCaptureResumesWithTimeInForce) {
  TempFolder folder;
  reception::CaptureJournal journal(folder.path().string(), "alpha", [] { return kClockStart; });
  ASSERT_FALSE(journal.prepare());
  // While full: the first write takes three bytes, every later one fails.
  bool full = false;
  bool partDone = false;
  journal.setWriteFunction([&](int fd, const void* bytes, std::size_t count) -> ssize_t {
    if (!full) return ::write(fd, bytes, count);
    if (!partDone) {
      partDone = true;
      return ::write(fd, bytes, std::min<std::size_t>(count, 3));
    }
    errno = ENOSPC;
    return -1;
  });
  const auto frame = [](std::uint8_t seed) {
    Bytes bytes(40, seed);
    bytes[0] = 0;
    return bytes;
  };
  const Bytes stamp = tools::encodeTimestampFrame("2026-04-17 13:50:00");
  EXPECT_FALSE(journal.appendFrame(stamp));
  EXPECT_FALSE(journal.appendFrame(frame(1)));
  const std::string path = journal.currentPath();
  const auto before = vornal::test_support::readFile(path);
  full = true;
  const auto failure = journal.appendFrame(frame(2));
  ASSERT_TRUE(failure);
  EXPECT_NE(failure->find("No space left on device"), std::string::npos) << *failure;
  EXPECT_EQ(vornal::test_support::readFile(path), before);
  full = false;
  // Not reopened for every frame while the disk may still be full.
  EXPECT_TRUE(journal.appendFrame(frame(3)));
  std::this_thread::sleep_for(std::chrono::milliseconds(reception::CaptureJournal::kReopenIntervalMs + 50));
  EXPECT_FALSE(journal.appendFrame(frame(4)));
  journal.close();

  Bytes expected(before->begin(), before->end());
  expected.push_back(vornal::input::kFend);
  expected.insert(expected.end(), stamp.begin(), stamp.end());
  expected.push_back(vornal::input::kFend);
  const Bytes fourth = frame(4);
  expected.push_back(vornal::input::kFend);
  expected.insert(expected.end(), fourth.begin(), fourth.end());
  expected.push_back(vornal::input::kFend);
  const auto after = vornal::test_support::readFile(path);
  ASSERT_TRUE(after);
  EXPECT_EQ(Bytes(after->begin(), after->end()), expected);
}

TEST(ReceptionTest, CaptureWithOnlyItsOpeningFrameIsNotLeftBehind) {
  // A journal closed before any frame leaves no file; a file that a failing
  // write left holding only its opening timestamp is removed on close.
  TempFolder folder;
  {
    reception::CaptureJournal journal(folder.path().string(), "alpha", [] { return kClockStart; });
    ASSERT_FALSE(journal.prepare());
  }
  EXPECT_TRUE(folder.entries().empty());
  {
    reception::CaptureJournal journal(folder.path().string(), "alpha", [] { return kClockStart; });
    int writes = 0;
    journal.setWriteFunction([&writes](int fd, const void* bytes, std::size_t count) -> ssize_t {
      if (++writes == 2) {
        errno = ENOSPC;
        return -1;
      }
      return ::write(fd, bytes, count);
    });
    const Bytes frame = {0, 1, 2, 3};
    EXPECT_TRUE(journal.appendFrame(frame));
  }
  EXPECT_TRUE(folder.entries().empty()) << *folder.entries().begin();
}

// The disk is full for a while: the frames the capture cannot keep are lost,
// which one line says plainly; the archive, filled from the capture only, holds
// just what the capture holds, and once the disk has room both go on, the
// reopened capture dated with the time the stream had come to meanwhile.
TEST(ReceptionTest, FullDiskIsSaidAndTheArchiveHoldsWhatTheCaptureKept) {
  TempFolder folder;
  tools::PassOptions options;
  options.countPerType = 6;
  const Bytes pass = tools::generatePass(options);
  const auto [first, rest] = cutPass(pass, 0.3);
  const auto [lost, last] = cutPass(rest, 0.5);
  std::atomic<bool> full{false};
  const std::uint16_t port = vornal::test_support::freeLoopbackPort();
  KissServer server(port);
  const std::string location = folder.file("archive.sqlite");
  RunningReceiver running(settingsFor(port, "alpha", folder.path() / "captures", location),
                          [] { return kClockStart; }, [&full](reception::Receiver& receiver) {
                            receiver.setCaptureWriteFunction(
                                [&full](int fd, const void* bytes, std::size_t count) -> ssize_t {
                                  if (!full.load()) return ::write(fd, bytes, count);
                                  errno = ENOSPC;
                                  return -1;
                                });
                          });
  ASSERT_TRUE(server.accept());
  ASSERT_TRUE(server.send(first));
  ASSERT_TRUE(waitFor([&] { return running.receiver().framesAdded() == dataFrames(first); })) << running.lines();

  full = true;
  ASSERT_TRUE(server.send(lost));
  const std::string said = "No space left on device; frames received from now on are lost, neither captured nor "
                           "added to the archive, until it can be written again";
  ASSERT_TRUE(waitFor([&] { return running.said(said); })) << running.lines();
  std::this_thread::sleep_for(300ms);  // the rest of the stretch arrives meanwhile
  full = false;
  std::this_thread::sleep_for(std::chrono::milliseconds(reception::CaptureJournal::kReopenIntervalMs + 100));
  ASSERT_TRUE(server.send(last));
  ASSERT_TRUE(waitFor([&] { return running.receiver().framesAdded() == dataFrames(first) + dataFrames(last); }))
      << running.lines();
  running.finish();
  EXPECT_TRUE(running.said("capture written again: ")) << running.lines();

  // What was sent without the lost stretch, the part after it dated by the
  // stream's last timestamp frame before it.
  Bytes sent(first.begin(), first.end());
  sent.insert(sent.end(), lost.begin(), lost.end());
  std::span<const std::uint8_t> inForce;
  for (const auto piece : vornal::input::cutAtFend(sent)) {
    if (!piece.empty() && piece.front() == vornal::input::kTimestampCommand) inForce = piece;
  }
  ASSERT_FALSE(inForce.empty());
  Bytes kept = asDated({first}, kClockStart);
  kept.push_back(vornal::input::kFend);
  kept.insert(kept.end(), inForce.begin(), inForce.end());
  kept.push_back(vornal::input::kFend);
  kept.insert(kept.end(), last.begin(), last.end());
  const std::vector<Record> expected = decoded(folder, kept, "alpha");
  ASSERT_EQ(expected.size(), static_cast<std::size_t>(dataFrames(first) + dataFrames(last)));
  EXPECT_EQ(exported(location), expected);
  EXPECT_EQ(reimported(folder, captureFiles(folder.path() / "captures"), "alpha"), expected);
}

TEST(ReceptionTest, ThreeStationsIntoOnePostgresArchive) {
  ScratchArchive shared(Backend::Postgres);
  if (!shared.skipReason().empty()) GTEST_SKIP() << shared.skipReason();
  TempFolder folder;
  tools::PassOptions options;
  options.countPerType = 8;
  const Bytes pass = tools::generatePass(options);
  // Overlapping stretches of the same pass, as three stations along its track
  // hear it.
  const Bytes alpha = cutPass(pass, 0.6).first;
  const Bytes gamma = cutPass(pass, 0.4).second;
  const Bytes beta = cutPass(cutPass(pass, 0.2).second, 0.7).first;
  struct Station {
    std::string name;
    const Bytes& sent;
  };
  const Station stations[] = {{"alpha", alpha}, {"beta", beta}, {"gamma", gamma}};

  std::vector<std::unique_ptr<KissServer>> servers;
  std::vector<std::unique_ptr<RunningReceiver>> receivers;
  for (const Station& station : stations) {
    const std::uint16_t port = vornal::test_support::freeLoopbackPort();
    servers.push_back(std::make_unique<KissServer>(port));
    receivers.push_back(std::make_unique<RunningReceiver>(
        settingsFor(port, station.name, folder.path() / station.name, shared.location()), [] { return kClockStart; }));
  }
  std::vector<std::thread> senders;
  for (std::size_t i = 0; i < servers.size(); ++i) {
    senders.emplace_back([&, i] {
      ASSERT_TRUE(servers[i]->accept());
      ASSERT_TRUE(servers[i]->send(stations[i].sent, 1024, 5ms));
    });
  }
  for (auto& sender : senders) sender.join();
  for (std::size_t i = 0; i < receivers.size(); ++i) {
    ASSERT_TRUE(waitFor([&] { return receivers[i]->receiver().framesAdded() == dataFrames(stations[i].sent); }))
        << receivers[i]->lines();
    receivers[i]->finish();
  }

  // Every beacon once, whichever stations heard it.
  EXPECT_EQ(shared.value("SELECT count(*) FROM frames"), std::to_string(tools::beaconCount(options)));
  for (const Station& station : stations) {
    SCOPED_TRACE(station.name);
    const std::vector<Record> expected = decoded(folder, asDated({station.sent}, kClockStart), station.name);
    EXPECT_EQ(exported(shared.location(), station.name), expected);
    EXPECT_EQ(reimported(folder, captureFiles(folder.path() / station.name), station.name), expected);
  }
}

// A pass cut in two, the archive made unavailable between the two parts and
// restored once every frame was received: the receiver keeps capturing, says
// the archive is unavailable, and adds what it missed from the capture.
void expectOutageCaughtUpFromCapture(const std::string& location, const std::function<void()>& outage,
                                     const std::function<void()>& restore) {
  TempFolder folder;
  tools::PassOptions options;
  options.countPerType = 8;
  const Bytes pass = tools::generatePass(options);
  const auto [first, second] = cutPass(pass, 0.4);
  const std::uint16_t port = vornal::test_support::freeLoopbackPort();
  KissServer server(port);
  RunningReceiver running(settingsFor(port, "alpha", folder.path() / "captures", location),
                          [] { return kClockStart; });
  ASSERT_TRUE(server.accept());
  ASSERT_TRUE(server.send(first));
  ASSERT_TRUE(waitFor([&] { return running.receiver().framesAdded() == dataFrames(first); })) << running.lines();

  outage();
  ASSERT_TRUE(server.send(second));
  ASSERT_TRUE(waitFor([&] { return running.said("archive unavailable"); })) << running.lines();
  ASSERT_TRUE(waitFor([&] { return running.receiver().framesReceived() == dataFrames(pass); }));
  EXPECT_LT(running.receiver().framesAdded(), dataFrames(pass));

  restore();
  ASSERT_TRUE(waitFor([&] { return running.said("archive caught up"); })) << running.lines();
  EXPECT_EQ(running.receiver().framesAdded(), dataFrames(pass));
  running.finish();
  const std::vector<Record> expected = decoded(folder, asDated({pass}, kClockStart), "alpha");
  EXPECT_EQ(exported(location), expected);
  EXPECT_EQ(reimported(folder, captureFiles(folder.path() / "captures"), "alpha"), expected);
}

// The PostgreSQL archive goes away under the receiver (its connections ended,
// new ones refused, as while the server restarts) and comes back.
TEST(ReceptionTest, PostgresOutageIsCaughtUpFromCapture) {
  ScratchArchive shared(Backend::Postgres);
  if (!shared.skipReason().empty()) GTEST_SKIP() << shared.skipReason();
  const std::string admin = std::getenv("VORNAL_TEST_PG_URI");
  const std::string database = shared.location().substr(shared.location().rfind('/') + 1);
  const auto adminSql = [&admin](const std::string& sql) {
    PGconn* conn = PQconnectdb(admin.c_str());
    PGresult* result = PQexec(conn, sql.c_str());
    EXPECT_TRUE(PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK)
        << sql << ": " << PQerrorMessage(conn);
    PQclear(result);
    PQfinish(conn);
  };
  expectOutageCaughtUpFromCapture(
      shared.location(),
      [&] {
        adminSql("ALTER DATABASE " + database + " ALLOW_CONNECTIONS false");
        adminSql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + database + "'");
      },
      [&] { adminSql("ALTER DATABASE " + database + " ALLOW_CONNECTIONS true"); });
}

// The server itself goes down mid-pass and comes back.
TEST(ReceptionTest, PostgresServerStoppedAndStartedAgainLosesNothing) {
  vornal::test_support::PrivatePostgres postgres;
  if (!postgres.skipReason().empty()) GTEST_SKIP() << postgres.skipReason();
  expectOutageCaughtUpFromCapture(
      postgres.location(), [&] { ASSERT_TRUE(postgres.stop()); }, [&] { ASSERT_TRUE(postgres.start()); });
}

}  // namespace
