#include "input/kiss_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "input/kiss_import.h"
#include "support/kiss_frames.h"
#include "support/file_size_limit.h"
#include "support/temp_files.h"
#include "telemetry/beacon_definitions.h"
#include "telemetry/record_store.h"
#include "tools/pass_generator.h"

namespace vornal::input {
namespace {

using telemetry::RecordStore;
using test_support::Bytes;
using test_support::concat;
using test_support::FileSizeLimit;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A data frame: command byte 0, the type at 5, then `tail`.
Bytes dataFrame(int type, const Bytes& tail = {}) {
  Bytes frame{0x00, 0x11, 0x22, 0x33, 0x44, static_cast<std::uint8_t>(type)};
  frame.insert(frame.end(), tail.begin(), tail.end());
  return frame;
}

Bytes timestampFrame(const std::string& time) { return concat({{kTimestampCommand}, text(time)}); }

// FEND before and after every frame, as the ground-station tools send them.
Bytes kiss(std::initializer_list<Bytes> frames) {
  Bytes out;
  for (const auto& frame : frames) {
    Bytes one;
    tools::appendKissFrame(one, frame);
    out.push_back(kFend);
    out.insert(out.end(), one.begin(), one.end());
  }
  return out;
}

std::vector<std::string> logLines(const KissImporter& importer) {
  std::vector<std::string> lines;
  const std::string& log = importer.debugLog();
  std::size_t begin = 0;
  for (std::size_t end; (end = log.find("\r\n", begin)) != std::string::npos; begin = end + 2) {
    lines.push_back(log.substr(begin, end - begin));
  }
  return lines;
}

// The reception time of every logged frame, in order.
std::vector<std::string> loggedTimes(const KissImporter& importer) {
  std::vector<std::string> times;
  for (const auto& line : logLines(importer)) times.push_back(line.substr(0, line.find(" | ")));
  return times;
}

// Hands out "2030-01-01 00:00:01", "...:02", ... and counts the calls.
struct FakeClock {
  int calls = 0;
  ClockText function() {
    return [this] { return "2030-01-01 00:00:0" + std::to_string(++calls); };
  }
};

// A reader around its own store and importer.
struct Session {
  std::unique_ptr<RecordStore> store = std::make_unique<RecordStore>(telemetry::kRecordCapacity);
  KissImporter importer{*store};
  FakeClock clock;
  KissStreamReader reader{importer, clock.function()};

  void feedInChunks(const Bytes& bytes, const std::vector<std::size_t>& sizes) {
    std::size_t at = 0;
    for (std::size_t i = 0; at < bytes.size(); ++i) {
      const std::size_t size = std::min(sizes[i % sizes.size()], bytes.size() - at);
      reader.feed(std::span<const std::uint8_t>(bytes).subspan(at, size));
      at += size;
    }
  }
};

std::vector<int> counts(const RecordStore& store) {
  std::vector<int> out;
  for (auto type : telemetry::kBeaconTypes) out.push_back(store.recordCount(type));
  return out;
}

class KissCaptureTest : public ::testing::Test {
 protected:
  static Bytes readAll(const std::filesystem::path& path) {
    const std::string content = test_support::readFile(path).value_or("");
    return Bytes(content.begin(), content.end());
  }

  test_support::TempFolder temp_;
  const std::filesystem::path folder_ = temp_.path();
};

// A pass whose every beacon has its own timestamp frame, plus frames whose
// escape pairs and FEND bytes fall on every kind of chunk boundary.
Bytes stampedStream() {
  tools::PassOptions options;
  options.countPerType = 4;
  options.binaryTimestamps = true;
  Bytes stream = tools::generatePass(options);
  const Bytes escapes = kiss({timestampFrame("2026-04-17 14:00:00"),
                              dataFrame(1, {0xC0, 0xDB, 0xC0, 0xC0, 0xDB, 0xDB, 0x41}),
                              timestampFrame("2026-04-17 14:00:01"),
                              dataFrame(99, {0xDB, 0x41, 0xDB})});
  stream.insert(stream.end(), escapes.begin(), escapes.end());
  return stream;
}

TEST(KissStreamReader, AnyChunkingGivesTheLogAndRecordsOfAFileImport) {
  const Bytes stream = stampedStream();
  RecordStore fileStore{vornal::telemetry::kRecordCapacity};
  KissImporter fileImport(fileStore);
  fileImport.readKissBytes(stream);
  ASSERT_GT(logLines(fileImport).size(), 40u);

  const std::vector<std::vector<std::size_t>> chunkings = {
      {1}, {2}, {3}, {7}, {513}, {stream.size()}, {1, 7, 513, 2, 61, 4096, 5}};
  for (const auto& sizes : chunkings) {
    SCOPED_TRACE("first chunk size " + std::to_string(sizes.front()));
    Session live;
    live.feedInChunks(stream, sizes);
    EXPECT_EQ(live.importer.debugLog(), fileImport.debugLog());
    EXPECT_EQ(counts(*live.store), counts(fileStore));
    EXPECT_EQ(live.clock.calls, 0);
    EXPECT_EQ(live.reader.pendingSize(), 0u);
  }
}

// A stream without timestamp frames (packet TNC software) dates its frames by
// the clock; one that carries them is read as a file is.
TEST(KissStreamReader, FramesBeforeTheStreamsFirstTimestampGetTheClocksTime) {
  const Bytes data = dataFrame(1);
  const Bytes stampA = timestampFrame("2026-04-17 13:52:08");
  const Bytes stampB = timestampFrame("2026-04-17 13:52:09");
  struct Case {
    const char* name;
    Bytes stream;
    std::vector<std::string> times;  // of each logged frame
  };
  const std::vector<Case> cases = {
      {"no timestamps", kiss({data, data}), {"2030-01-01 00:00:01", "2030-01-01 00:00:02"}},
      {"one timestamp, two frames",
       kiss({stampA, data, data}),
       {"2026-04-17 13:52:08", "2026-04-17 13:52:08"}},
      {"clock until the first timestamp, then the stream's own",
       kiss({data, stampA, data, data, stampB, data}),
       {"2030-01-01 00:00:01", "2026-04-17 13:52:08", "2026-04-17 13:52:08", "2026-04-17 13:52:09"}},
      {"empty pieces between", concat({kiss({stampA}), {kFend, kFend, kFend}, kiss({data})}),
       {"2026-04-17 13:52:08"}},
      {"the later of two timestamps", kiss({stampA, stampB, data}), {"2026-04-17 13:52:09"}},
      {"every frame stamped", kiss({stampA, data, stampB, data}),
       {"2026-04-17 13:52:08", "2026-04-17 13:52:09"}},
      {"timestamp last", kiss({data, stampA}), {"2030-01-01 00:00:01"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session live;
    live.reader.feed(c.stream);
    EXPECT_EQ(loggedTimes(live.importer), c.times);
    EXPECT_EQ(live.store->recordCount(vornal::telemetry::BeaconType(1)), static_cast<int>(c.times.size()));
  }
}

TEST(KissStreamReader, ResetAfterAConnectionDropsTheTimestampInForce) {
  Session live;
  live.reader.feed(kiss({timestampFrame("2026-04-17 13:52:08")}));
  live.reader.reset();
  live.reader.feed(kiss({dataFrame(1)}));
  EXPECT_EQ(loggedTimes(live.importer), std::vector<std::string>{"2030-01-01 00:00:01"});
}

TEST(KissStreamReader, AHalfFrameNeverJoinsTheNextStream) {
  const Bytes first = kiss({timestampFrame("2026-04-17 13:52:08"), dataFrame(2, {1, 2, 3})});
  const Bytes second = kiss({timestampFrame("2026-04-17 13:52:09"), dataFrame(5, {4, 5, 6})});
  // The first stream breaks off inside its data frame; the second begins in the
  // middle of a frame (a server that was already sending), then sends two
  // whole frames.
  const Bytes firstHalf(first.begin(), first.end() - 4);
  const Bytes secondStream = concat({{0x07, 0x08, 0x09}, second});

  Session live;
  live.reader.feed(firstHalf);
  EXPECT_GT(live.reader.pendingSize(), 0u);
  live.reader.reset();
  EXPECT_EQ(live.reader.pendingSize(), 0u);
  live.reader.feed(secondStream);

  RecordStore expectedStore{vornal::telemetry::kRecordCapacity};
  KissImporter expected(expectedStore);
  expected.readKissBytes(second);
  EXPECT_EQ(live.importer.debugLog(), expected.debugLog());
  EXPECT_EQ(counts(*live.store), counts(expectedStore));
}

TEST(KissStreamReader, BytesBeforeTheFirstFendOfAStreamAreDropped) {
  // A complete-looking beacon without its opening FEND is still of unknown start.
  Session live;
  const Bytes frame = dataFrame(1, {0x10, 0x20});
  live.reader.feed(concat({frame, {kFend}, frame, {kFend}}));
  EXPECT_EQ(logLines(live.importer).size(), 1u);
  EXPECT_EQ(live.store->recordCount(vornal::telemetry::BeaconType(1)), 1);
}

// A piece of any length is logged with its true length and decoded, as the file
// import does, while the reader holds at most kMaxPieceSize bytes of it; its
// escape pairs may straddle the point where holding stops.
TEST(KissStreamReader, OverlongPiecesAreReadAsAFileReadsThemWithBoundedMemory) {
  constexpr std::size_t kMax = KissStreamReader::kMaxPieceSize;
  const Bytes stamp = timestampFrame("2026-04-17 13:52:08");
  struct Case {
    std::size_t runLength;
    std::size_t chunk;
    Bytes pattern;  // what the run repeats after a type-1 beacon header
  };
  const std::vector<Case> cases = {
      {kMax, 4096, {0x41}},           {kMax + 1, 4096, {0x41}},
      {kMax + 1, kMax + 3, {0x41}},   {3 * kMax, 1000, {0x41, 0xDB, 0xDC}},
      {3 * kMax, 7, {0xDB, 0xDB, 0xDD}}, {10'000'000, 65'536, {0xDB, 0xDC, 0x42}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("run " + std::to_string(c.runLength) + " in chunks of " + std::to_string(c.chunk));
    Bytes run = dataFrame(1);
    while (run.size() < c.runLength) run.insert(run.end(), c.pattern.begin(), c.pattern.end());
    run.resize(c.runLength);
    const Bytes stream = concat({kiss({stamp}), run, kiss({dataFrame(2)})});

    RecordStore fileStore{vornal::telemetry::kRecordCapacity};
    KissImporter file(fileStore);
    file.readKissBytes(stream);

    Session live;
    std::size_t largestPending = 0;
    for (std::size_t at = 0; at < stream.size(); at += c.chunk) {
      const std::size_t size = std::min(c.chunk, stream.size() - at);
      live.reader.feed(std::span<const std::uint8_t>(stream).subspan(at, size));
      largestPending = std::max(largestPending, live.reader.pendingSize());
    }
    EXPECT_LE(largestPending, kMax);
    EXPECT_EQ(live.importer.debugLog(), file.debugLog());
    EXPECT_EQ(counts(*live.store), counts(fileStore));
    EXPECT_EQ(live.reader.pendingSize(), 0u);
  }
}

TEST_F(KissCaptureTest, HoldsEveryFrameAsReceivedWithTheClocksTimestamps) {
  const auto path = folder_ / "pass.kss";
  const Bytes earlier = text("earlier pass");
  test_support::writeFile(path, earlier);

  KissCapture capture;
  ASSERT_EQ(capture.open(path.string()), std::nullopt);
  Session live;
  live.reader.setCapture(&capture);
  // An escape pair kept as it came (DB DC), and one that is no pair (DB 41).
  const Bytes piece{0x00, 0x11, 0x22, 0x33, 0x44, 0x01, 0xDB, 0xDC, 0xDB, 0x41};
  const Bytes stamp = text("\x09" "2026-04-17 13:52:08");
  EXPECT_EQ(live.reader.feed(concat({{kFend}, piece, {kFend, kFend}, stamp, {kFend, kFend}, piece,
                                     {kFend, 0x01, 0x02}})),
            std::nullopt);
  capture.close();

  const Bytes clockStamp = text("\x09" "2030-01-01 00:00:01");
  EXPECT_EQ(readAll(path), concat({earlier, {kFend}, clockStamp, {kFend, kFend}, piece,
                                   {kFend, kFend}, stamp, {kFend, kFend}, piece, {kFend}}));
}

// What is on disk at any moment is what a kill leaves: a new capture has no
// file until its first frame, so a reception ended before any (SIGTERM, a
// lost connection) leaves no empty file; one that cannot be made is named at
// once all the same.
TEST_F(KissCaptureTest, ANewCaptureFileIsMadeWithItsFirstFrame) {
  const auto path = folder_ / "new.kss";
  KissCapture capture;
  ASSERT_EQ(capture.open(path.string()), std::nullopt);
  EXPECT_TRUE(capture.isOpen());
  EXPECT_EQ(capture.sync(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(path));

  const Bytes piece{0x00, 0x11, 0x22};
  EXPECT_EQ(capture.appendFrame(piece), std::nullopt);
  EXPECT_EQ(readAll(path), concat({{kFend}, piece, {kFend}}));
  capture.close();

  // Opened again and closed without a frame, a capture that is there stays.
  ASSERT_EQ(capture.open(path.string()), std::nullopt);
  capture.close();
  EXPECT_EQ(readAll(path), concat({{kFend}, piece, {kFend}}));

  // Nothing is made in a folder where nothing can be.
  const std::string nowhere = (folder_ / "missing" / "new.kss").string();
  EXPECT_EQ(capture.open(nowhere), nowhere + " could not be written: No such file or directory");
  EXPECT_FALSE(capture.isOpen());
}

TEST_F(KissCaptureTest, ImportsAgainToTheLiveRecordsAndTimes) {
  // Timestamps before every tenth beacon only: the others take the clock's.
  tools::PassOptions options;
  options.countPerType = 5;
  const Bytes stream = tools::generatePass(options);

  const auto path = folder_ / "capture.kss";
  KissCapture capture;
  ASSERT_EQ(capture.open(path.string()), std::nullopt);
  // A beacon before the stream's first timestamp frame, then a piece longer than
  // the reader holds: the capture must keep both whole.
  Bytes longPiece = dataFrame(5);
  longPiece.resize(3 * KissStreamReader::kMaxPieceSize, 0xDB);
  const Bytes received = concat({kiss({dataFrame(1)}), stream, longPiece, kiss({dataFrame(2)})});
  Session live;
  live.reader.setCapture(&capture);
  live.feedInChunks(received, {1, 7, 513, 3, 70000});
  capture.close();
  EXPECT_EQ(live.clock.calls, 1);

  // Past the first beacon, the stream's own reception times, as a file import gives them.
  RecordStore fileStore{vornal::telemetry::kRecordCapacity};
  KissImporter file(fileStore);
  file.readKissBytes(concat({stream, longPiece, kiss({dataFrame(2)})}));
  const auto liveLines = logLines(live.importer);
  ASSERT_FALSE(liveLines.empty());
  EXPECT_EQ(std::vector<std::string>(liveLines.begin() + 1, liveLines.end()), logLines(file));

  RecordStore againStore{vornal::telemetry::kRecordCapacity};
  KissImporter again(againStore);
  ASSERT_EQ(again.readKissFile(path.string()), std::nullopt);
  EXPECT_EQ(again.debugLog(), live.importer.debugLog());
  EXPECT_EQ(counts(againStore), counts(*live.store));
  for (auto type : telemetry::kBeaconTypes) {
    for (int position = 1; position <= live.store->recordCount(type); ++position) {
      const auto a = live.store->recordAt(type, vornal::telemetry::RecordPosition(position));
      const auto b = againStore.recordAt(type, vornal::telemetry::RecordPosition(position));
      ASSERT_TRUE(a.has_value() && b.has_value());
      EXPECT_EQ(a->rxTimestamp(), b->rxTimestamp());
      EXPECT_EQ(a->obcTime(), b->obcTime());
      EXPECT_TRUE(std::ranges::equal(a->values(), b->values(), [](double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }));
    }
  }
}

TEST_F(KissCaptureTest, FailuresNameTheFileAndReceptionGoesOn) {
  const std::string missing = (folder_ / "no such folder" / "pass.kss").string();
  KissCapture capture;
  EXPECT_EQ(capture.open(missing), missing + " could not be written: No such file or directory");
  EXPECT_FALSE(capture.isOpen());
  EXPECT_EQ(capture.open(folder_.string()), folder_.string() + " could not be written: Is a directory");

  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  ASSERT_EQ(capture.open("/dev/full"), std::nullopt);
  Session live;
  live.reader.setCapture(&capture);
  const Bytes stream = kiss({timestampFrame("2026-04-17 13:52:08"), dataFrame(1)});
  EXPECT_EQ(live.reader.feed(stream), "/dev/full could not be written: No space left on device");
  EXPECT_EQ(live.store->recordCount(vornal::telemetry::BeaconType(1)), 1);
  // The capture has ended; reception has not.
  EXPECT_FALSE(capture.isOpen());
  EXPECT_EQ(live.reader.feed(kiss({dataFrame(1)})), std::nullopt);
  EXPECT_EQ(live.store->recordCount(vornal::telemetry::BeaconType(1)), 2);
}


TEST_F(KissCaptureTest, AShortWriteIsCutBackToTheLastWholeFrameAndEndsTheCapture) {
  const Bytes earlier = text("earlier");
  const Bytes first = dataFrame(1, {0x0A});
  const Bytes second = dataFrame(2, {0xDB, 0xDC, 0x0B, 0x0C});
  const Bytes kept = concat({earlier, {kFend}, first, {kFend}});
  // Where the limit falls within the second frame's FEND, piece, FEND.
  for (const std::size_t through : {std::size_t{0}, std::size_t{1}, std::size_t{5}, second.size() + 1}) {
    SCOPED_TRACE(through);
    const auto path = folder_ / ("capture" + std::to_string(through) + ".kss");
    test_support::writeFile(path, earlier);
    KissCapture capture;
    ASSERT_EQ(capture.open(path.string()), std::nullopt);
    ASSERT_EQ(capture.appendFrame(first), std::nullopt);
    {
      const FileSizeLimit limit(kept.size() + through);
      EXPECT_EQ(capture.appendFrame(second), path.string() + " could not be written: File too large");
    }
    EXPECT_FALSE(capture.isOpen());
    EXPECT_EQ(capture.appendFrame(first), std::nullopt);
    EXPECT_EQ(readAll(path), kept);
  }
}

// A piece written in parts (longer than the reader holds) is cut back whole,
// however many of its parts had already reached the file.
TEST_F(KissCaptureTest, AShortWriteInAPieceWrittenInPartsCutsBackTheWholePiece) {
  const Bytes first = dataFrame(1, {0x0A});
  const Bytes head(100, 0x41);
  const Bytes part(50, 0x42);
  const Bytes kept = concat({{kFend}, first, {kFend}});
  for (const std::size_t through : {std::size_t{0}, std::size_t{60}, std::size_t{101}, std::size_t{170}}) {
    SCOPED_TRACE(through);
    const auto path = folder_ / ("parts" + std::to_string(through) + ".kss");
    KissCapture capture;
    ASSERT_EQ(capture.open(path.string()), std::nullopt);
    ASSERT_EQ(capture.appendFrame(first), std::nullopt);
    {
      const FileSizeLimit limit(kept.size() + through);
      std::optional<std::string> failed = capture.beginFrame(head);
      for (int n = 0; n < 3 && !failed; ++n) failed = capture.continueFrame(part);
      if (!failed) failed = capture.endFrame();
      EXPECT_EQ(failed, path.string() + " could not be written: File too large");
    }
    EXPECT_FALSE(capture.isOpen());
    EXPECT_EQ(readAll(path), kept);
  }
}

// Fails the second write after passing on its first three bytes; the cut back
// fails too.
class StuckSink : public CaptureSink {
 public:
  explicit StuckSink(Bytes& out) : out_(out) {}
  std::size_t write(std::span<const std::uint8_t> bytes, int& error) override {
    const std::size_t n = ++writes_ == 2 ? 3 : bytes.size();
    out_.insert(out_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    if (n < bytes.size()) error = EIO;
    return n;
  }
  bool dropLast(std::size_t, int& error) override {
    error = EROFS;
    return false;
  }

 private:
  Bytes& out_;
  int writes_ = 0;
};

TEST(KissCapture, SaysSoWhenTheHalfFrameCannotBeRemoved) {
  Bytes out;
  KissCapture capture;
  capture.open(std::make_unique<StuckSink>(out), "capture.kss");
  EXPECT_EQ(capture.appendFrame(dataFrame(1)), std::nullopt);
  EXPECT_EQ(capture.appendFrame(dataFrame(1)),
            "capture.kss could not be written: Input/output error; its last 3 bytes (part of a "
            "frame) could not be removed: Read-only file system");
  EXPECT_FALSE(capture.isOpen());
}

// The disk fills up at every kind of point: before a frame, inside one, inside
// a piece longer than the reader holds, one byte before the end. The file keeps
// the frames that were whole and nothing after them; the records all arrive.
TEST_F(KissCaptureTest, AFullDiskAtAnyPointOfAStreamLeavesOnlyWholeFrames) {
  Bytes longPiece = dataFrame(5);
  longPiece.resize(3 * KissStreamReader::kMaxPieceSize, 0x41);
  const Bytes received = concat({kiss({dataFrame(1, {0xDB, 0xDC}), timestampFrame("2026-04-17 13:52:08"),
                                       dataFrame(2)}),
                                 longPiece, kiss({dataFrame(3)})});
  const Bytes earlier = text("earlier pass");

  // Everything, when the disk has room.
  const auto fullPath = folder_ / "full.kss";
  Session whole;
  KissCapture fullCapture;
  ASSERT_EQ(fullCapture.open(fullPath.string()), std::nullopt);
  whole.reader.setCapture(&fullCapture);
  whole.feedInChunks(received, {4096});
  fullCapture.close();
  const Bytes all = readAll(fullPath);
  // Frames end at every second FEND.
  std::vector<std::size_t> frameEnds{0};
  for (std::size_t i = 0, fends = 0; i < all.size(); ++i) {
    if (all[i] == kFend && ++fends % 2 == 0) frameEnds.push_back(i + 1);
  }
  ASSERT_EQ(frameEnds.size(), 7u);  // clock stamp, 1, stamp, 2, long, 3
  const std::size_t longStart = frameEnds[4];

  const std::vector<std::size_t> room = {0, 1, frameEnds[1], frameEnds[1] + 1, frameEnds[3] - 1,
                                         longStart + 1, longStart + KissStreamReader::kMaxPieceSize + 9,
                                         frameEnds[5] - 1, all.size() - 1};
  for (const std::size_t bytes : room) {
    SCOPED_TRACE("room for " + std::to_string(bytes) + " bytes");
    const auto path = folder_ / ("short-" + std::to_string(bytes) + ".kss");
    test_support::writeFile(path, earlier);
    KissCapture capture;
    std::size_t left = bytes;
    capture.setWriteFunction([&left](int fd, const void* data, std::size_t count) -> ssize_t {
      if (left == 0) {
        errno = ENOSPC;
        return -1;
      }
      const std::size_t now = std::min(count, left);
      left -= now;
      return ::write(fd, data, now);
    });
    ASSERT_EQ(capture.open(path.string()), std::nullopt);
    Session live;
    live.reader.setCapture(&capture);
    std::vector<std::string> errors;
    for (std::size_t at = 0; at < received.size(); at += 4096) {
      const std::size_t size = std::min<std::size_t>(4096, received.size() - at);
      if (auto error = live.reader.feed(std::span<const std::uint8_t>(received).subspan(at, size))) {
        errors.push_back(*error);
      }
    }
    EXPECT_EQ(errors, std::vector<std::string>{path.string() + " could not be written: No space left on device"});
    EXPECT_FALSE(capture.isOpen());
    const std::size_t kept = *std::prev(std::upper_bound(frameEnds.begin(), frameEnds.end(), bytes));
    EXPECT_EQ(readAll(path), concat({earlier, Bytes(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(kept))}));
    EXPECT_EQ(live.importer.debugLog(), whole.importer.debugLog());
  }
}

TEST(SystemClockText, IsTheCurrentUtcTimeInReceptionForm) {
  const std::string now = systemClockText();
  ASSERT_EQ(now.size(), 19u);
  const std::string form = "dddd-dd-dd dd:dd:dd";
  for (std::size_t i = 0; i < form.size(); ++i) {
    if (form[i] == 'd') {
      EXPECT_TRUE(now[i] >= '0' && now[i] <= '9') << now;
    } else {
      EXPECT_EQ(now[i], form[i]) << now;
    }
  }
  EXPECT_GE(now, "2024-01-01 00:00:00");
}

}  // namespace
}  // namespace vornal::input
