#include "input/kiss_import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "support/kiss_frames.h"
#include "support/temp_files.h"
#include "telemetry/beacon_definitions.h"
#include "telemetry/record_store.h"
#include "tools/pass_generator.h"

namespace vornal::input {
namespace {

using telemetry::kBeaconTypes;
using telemetry::RecordStore;
using test_support::Bytes;
using test_support::concat;
using test_support::dataFrame;
using test_support::dump;

Bytes bytes(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

Bytes timestampFrame(const std::string& text) {
  Bytes frame(text.size() + 1, kTimestampCommand);
  std::copy(text.begin(), text.end(), frame.begin() + 1);
  return frame;
}

// FEND around each frame, as a KISS file holds them (frames here carry no FEND).
Bytes kiss(std::initializer_list<Bytes> frames) {
  Bytes out{kFend};
  for (const auto& frame : frames) {
    out.insert(out.end(), frame.begin(), frame.end());
    out.push_back(kFend);
  }
  return out;
}

std::vector<int> allCounts(const RecordStore& store) {
  std::vector<int> counts;
  for (auto type : kBeaconTypes) counts.push_back(store.recordCount(type));
  return counts;
}

std::vector<int> countsWith(int type, int count) {
  std::vector<int> counts;
  for (auto t : kBeaconTypes) counts.push_back(t.number == type ? count : 0);
  return counts;
}

class KissImportTest : public ::testing::Test {
 protected:
  RecordStore store_{vornal::telemetry::kRecordCapacity};
  KissImporter importer_{store_};
};

TEST(ByteToHexTest, TwoUpperCaseDigits) {
  const struct {
    int byte;
    const char* text;
  } cases[] = {{0x00, "00"}, {0x0A, "0A"}, {0x0F, "0F"}, {0x10, "10"}, {0xC0, "C0"}, {0xFF, "FF"}};
  for (const auto& c : cases) {
    EXPECT_EQ(byteToHex(static_cast<std::uint8_t>(c.byte)), c.text) << c.byte;
  }
}

TEST(CutAtFendTest, PiecesBetweenFendsOnly) {
  const struct {
    const char* name;
    Bytes input;
    std::vector<Bytes> pieces;
  } cases[] = {
      {"empty input", {}, {}},
      {"no FEND at all", bytes({0x01, 0x02}), {}},
      {"only FENDs give empty pieces", bytes({0xC0, 0xC0, 0xC0}), {{}, {}, {}}},
      {"bytes before the first FEND form a piece", bytes({0x01, 0xC0}), {bytes({0x01})}},
      {"bytes after the last FEND are dropped", bytes({0x01, 0xC0, 0x02, 0x03}), {bytes({0x01})}},
      {"escapes are not undone here", bytes({0xC0, 0xDB, 0xDC, 0xC0, 0x05, 0xC0}),
       {{}, bytes({0xDB, 0xDC}), bytes({0x05})}},
  };
  for (const auto& c : cases) {
    std::vector<Bytes> got;
    for (auto piece : cutAtFend(c.input)) got.emplace_back(piece.begin(), piece.end());
    EXPECT_EQ(got, c.pieces) << c.name;
  }
}

TEST(RecordLimitTest, TypesWhoseListFilledAreNamedWithAllTheirBeacons) {
  // Two types past the limit, the others within it; a reset forgets the
  // beacons that were dropped.
  telemetry::RecordStore store(telemetry::kRecordCapacity);
  KissImporter importer(store);
  for (int i = 0; i < 1003; ++i) importer.readPiece(vornal::test_support::dataFrame(1, 40));
  for (int i = 0; i < 1000; ++i) importer.readPiece(vornal::test_support::dataFrame(4, 40));
  for (int i = 0; i < 9091; ++i) importer.readPiece(vornal::test_support::dataFrame(26, 40));
  EXPECT_EQ(recordLimitLines(store),
            (std::vector<std::string>{
                "type 1: 1000 of 1003 beacons kept (record limit 1000; the archive keeps all)",
                "type 26: 1000 of 9091 beacons kept (record limit 1000; the archive keeps all)"}));
  EXPECT_EQ(countLines(store).front(), "type 1: 1000");  // the count list stays as it is
  store.resetStore();
  EXPECT_EQ(recordLimitLines(store), std::vector<std::string>{});
  EXPECT_EQ(store.beaconsOffered(telemetry::BeaconType(26)), 0);
}

TEST_F(KissImportTest, FendsAloneGiveNothing) {
  importer_.readKissBytes(bytes({0xC0, 0xC0, 0xC0}));
  EXPECT_EQ(importer_.debugLog(), "");
  EXPECT_EQ(allCounts(store_), countsWith(1, 0));
}

TEST_F(KissImportTest, CompleteBeaconAfterLastFendIsNotRead) {
  Bytes input{kFend};
  const Bytes beacon = dataFrame(1, 44);
  input.insert(input.end(), beacon.begin(), beacon.end());
  importer_.readKissBytes(input);
  EXPECT_EQ(importer_.debugLog(), "");
  EXPECT_EQ(store_.recordCount(vornal::telemetry::BeaconType(1)), 0);
}

TEST_F(KissImportTest, UnescapesInOnePassFromLeftToRight) {
  // Each piece starts with command byte 0 so it is read as a data frame.
  const struct {
    Bytes piece;
    Bytes frame;
  } cases[] = {
      {bytes({0x00, 0xDB, 0xDC}), bytes({0x00, 0xC0})},
      {bytes({0x00, 0xDB, 0xDD}), bytes({0x00, 0xDB})},
      {bytes({0x00, 0xDB, 0xDD, 0xDC}), bytes({0x00, 0xDB, 0xDC})},
      {bytes({0x00, 0xDB, 0xDB, 0xDC}), bytes({0x00, 0xDB, 0xC0})},
      {bytes({0x00, 0xDB, 0x41}), bytes({0x00, 0xDB, 0x41})},
      {bytes({0x00, 0x41, 0xDB}), bytes({0x00, 0x41, 0xDB})},
      {bytes({0x00, 0xDC, 0xDD}), bytes({0x00, 0xDC, 0xDD})},
      {bytes({0xDB, 0xDC, 0xDB, 0xDD, 0xDB, 0xDC}), bytes({0xC0, 0xDB, 0xC0})},
  };
  for (const auto& c : cases) {
    importer_.readPiece(c.piece);
    const auto stored = importer_.frameBuffer().storedFrame();
    EXPECT_EQ(Bytes(stored.begin(), stored.end()), c.frame) << dump(c.piece);
    EXPECT_EQ(importer_.frameBuffer().lastIndex(), c.frame.size() - 1) << dump(c.piece);
    EXPECT_EQ(importer_.hexDumpLine(), dump(c.frame));
  }
}

TEST_F(KissImportTest, LogLineBeforeAnyTimestampStartsWithSeparator) {
  // Type 99 has no decoder: the frame stands in the log and gives no record.
  const Bytes frame = bytes({0x00, 0x11, 0x22, 0x33, 0x44, 99});
  importer_.readKissBytes(kiss({frame}));
  EXPECT_EQ(importer_.debugLog(), " | 005 | 00 11 22 33 44 63 \r\n");
  EXPECT_EQ(allCounts(store_), countsWith(1, 0));
}

TEST_F(KissImportTest, LengthFieldHasAtLeastThreeDigits) {
  const struct {
    std::size_t length;
    const char* field;
  } cases[] = {{6, "005"}, {100, "099"}, {124, "123"}, {513, "512"}, {1235, "1234"}};
  for (const auto& c : cases) {
    const std::size_t before = importer_.debugLog().size();
    importer_.readKissBytes(kiss({dataFrame(99, c.length)}));
    const std::string line = importer_.debugLog().substr(before);
    EXPECT_EQ(line.substr(0, 3 + std::string(c.field).size() + 3), std::string(" | ") + c.field + " | ")
        << c.length;
    const std::size_t dumped = std::min<std::size_t>(c.length, 513);
    EXPECT_EQ(line.size(), 3 + std::string(c.field).size() + 3 + 3 * dumped + 2) << c.length;
    EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
  }
}

TEST_F(KissImportTest, OneByteFrameIsDispatchedByStaleTypeByte) {
  // A fresh buffer holds 0 at index 5: logged, nothing decoded.
  importer_.readKissBytes(bytes({0x00, 0xC0}));
  EXPECT_EQ(importer_.debugLog(), " | 000 | 00 \r\n");
  EXPECT_EQ(allCounts(store_), countsWith(1, 0));

  // After a type 1 beacon, a short frame is decoded as type 1 again, from the
  // bytes the beacon left behind.
  importer_.readKissBytes(kiss({dataFrame(1, 44), bytes({0x00, 0x01, 0x02})}));
  EXPECT_EQ(store_.recordCount(vornal::telemetry::BeaconType(1)), 2);
  const auto second = store_.recordAt(vornal::telemetry::BeaconType(1), vornal::telemetry::RecordPosition(2));
  const auto first = store_.recordAt(vornal::telemetry::BeaconType(1), vornal::telemetry::RecordPosition(1));
  EXPECT_TRUE(std::ranges::equal(second->values(), first->values()));
  EXPECT_EQ(store_.recordAt(vornal::telemetry::BeaconType(1), vornal::telemetry::RecordPosition(2))->obcTime(), store_.recordAt(vornal::telemetry::BeaconType(1), vornal::telemetry::RecordPosition(1))->obcTime());
}

TEST_F(KissImportTest, AFrameTheDecodeFilterDeclinesReachesTheHookUndecoded) {
  // Type 1 declined when its first field (byte 17) is 1; the hook sees every
  // frame with the bytes the decoder would read, a record only when decoded.
  Bytes declined = dataFrame(1, 44);
  declined[17] = 1;
  const Bytes decoded = dataFrame(1, 44);
  struct Seen {
    Bytes bytes;
    std::size_t length;
    std::string rxTimestamp;
    bool record;
  };
  std::vector<Seen> asked;
  std::vector<Seen> hooked;
  importer_.setDebugLogKept(false);
  importer_.setDecodeFilter([&](const DispatchedFrame& frame) {
    asked.push_back({{frame.decodedBytes.begin(), frame.decodedBytes.end()}, frame.length, frame.rxTimestamp,
                     frame.record.has_value()});
    return frame.decodedBytes[17] != 1;
  });
  importer_.setDispatchHook([&](const DispatchedFrame& frame) {
    hooked.push_back({{frame.decodedBytes.begin(), frame.decodedBytes.end()}, frame.length, frame.rxTimestamp,
                      frame.record.has_value()});
  });
  importer_.readKissBytes(kiss({timestampFrame("2026-04-17 10:00:01"), declined, decoded, bytes({0x00, 0x01}),
                                dataFrame(99, 20)}));

  // The short frame keeps the decoded frame's bytes, so it is decoded too; the
  // unknown type is neither asked about nor hooked.
  ASSERT_EQ(asked.size(), 3u);
  ASSERT_EQ(hooked.size(), 3u);
  const std::size_t decodedLength = static_cast<std::size_t>(telemetry::endByte(telemetry::BeaconType(1))) + 1;
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(hooked[i].bytes, asked[i].bytes) << i;
    EXPECT_EQ(hooked[i].bytes.size(), decodedLength) << i;
    EXPECT_EQ(hooked[i].rxTimestamp, "2026-04-17 10:00:01") << i;
    EXPECT_FALSE(asked[i].record) << i;
  }
  EXPECT_EQ(hooked[0].bytes[17], 1);
  EXPECT_FALSE(hooked[0].record);
  EXPECT_TRUE(hooked[1].record);
  EXPECT_TRUE(hooked[2].record);
  EXPECT_EQ(hooked[2].length, 2u);
  EXPECT_EQ(allCounts(store_), countsWith(1, 2));

  // With log lines kept every frame is decoded and logged, the filter unasked.
  asked.clear();
  importer_.setDebugLogKept(true);
  importer_.readKissBytes(kiss({declined}));
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(allCounts(store_), countsWith(1, 3));
  EXPECT_FALSE(importer_.debugLog().empty());
}

TEST_F(KissImportTest, TimestampFramesSetReceptionTimeAndAreNotLogged) {
  const struct {
    Bytes frame;
    std::string rxTimestamp;
  } cases[] = {
      {timestampFrame("2026-04-17 13:52:08.123456"), "2026-04-17 13:52:08"},
      {timestampFrame("short"), "short"},
      {bytes({0x09}), ""},
      // Taken unchecked, one character per byte, escapes undone first.
      {bytes({0x09, 0xE9, 0xDB, 0xDC, 0x00, 0x41}), std::string("\xE9\xC0\0A", 4)},
  };
  for (const auto& c : cases) {
    importer_.setRxTimestamp("before");
    importer_.readKissBytes(concat({c.frame, bytes({0xC0})}));
    EXPECT_EQ(importer_.rxTimestamp(), c.rxTimestamp) << dump(c.frame);
  }
  EXPECT_EQ(importer_.debugLog(), "");
}

TEST_F(KissImportTest, RecordsAndLogCarryTheReceptionTime) {
  importer_.readKissBytes(kiss({dataFrame(2, 112), timestampFrame("2026-04-17 13:52:08"),
                                dataFrame(2, 112)}));
  ASSERT_EQ(store_.recordCount(vornal::telemetry::BeaconType(2)), 2);
  EXPECT_EQ(store_.recordAt(vornal::telemetry::BeaconType(2), vornal::telemetry::RecordPosition(1))->rxTimestamp(), "");
  EXPECT_EQ(store_.recordAt(vornal::telemetry::BeaconType(2), vornal::telemetry::RecordPosition(2))->rxTimestamp(), "2026-04-17 13:52:08");
  const std::string& log = importer_.debugLog();
  const auto secondLine = log.find("\r\n") + 2;
  EXPECT_EQ(log.substr(0, 9), " | 111 | ");
  EXPECT_EQ(log.substr(secondLine, 28), "2026-04-17 13:52:08 | 111 | ");
}

TEST_F(KissImportTest, CameraBeaconStandsTwiceInTheLog) {
  const Bytes frame = dataFrame(6, 60);
  importer_.readKissBytes(kiss({frame}));
  const std::string line = " | 059 | " + dump(frame) + "\r\n";
  EXPECT_EQ(importer_.debugLog(), line + line);
  EXPECT_EQ(allCounts(store_), countsWith(6, 1));
}

// A taken log leaves nothing behind, and the lines after it start a new one.
TEST_F(KissImportTest, TakenLogStartsAfresh) {
  const Bytes frame = dataFrame(6, 60);
  const std::string line = " | 059 | " + dump(frame) + "\r\n";
  importer_.readKissBytes(kiss({frame}));
  EXPECT_EQ(importer_.takeDebugLog(), line + line);
  EXPECT_EQ(importer_.debugLog(), "");
  EXPECT_EQ(importer_.debugLog().capacity(), std::string().capacity());
  importer_.readKissBytes(kiss({dataFrame(2, 112)}));
  EXPECT_EQ(importer_.takeDebugLog().substr(0, 9), " | 111 | ");
  EXPECT_EQ(importer_.takeDebugLog(), "");
}

// A log handed back as room gives its memory, never its text, and only to an
// empty log.
TEST_F(KissImportTest, ReusedLogRoomDropsItsText) {
  const Bytes frame = dataFrame(2, 112);
  const std::string line = " | 111 | " + dump(frame) + "\r\n";
  std::string room(100000, 'x');
  const char* memory = room.data();
  importer_.reuseDebugLogRoom(std::move(room));
  EXPECT_EQ(importer_.debugLog(), "");
  importer_.readKissBytes(kiss({frame}));
  EXPECT_EQ(importer_.debugLog(), line);
  EXPECT_EQ(importer_.debugLog().data(), memory);
  importer_.reuseDebugLogRoom(std::string(200000, 'y'));
  EXPECT_EQ(importer_.debugLog(), line);
}

TEST_F(KissImportTest, EveryKnownTypeIsDecodedOnce) {
  for (auto type : kBeaconTypes) importer_.readKissBytes(kiss({dataFrame(type, 202)}));
  EXPECT_EQ(allCounts(store_), std::vector<int>(kBeaconTypes.size(), 1));
}

TEST_F(KissImportTest, HugePieceKeepsFullLengthButStoresOnly513Bytes) {
  // 40000 frame bytes; escape pairs beyond the stored part must still count as
  // one byte each.
  Bytes piece = dataFrame(99, 40000 - 100);
  for (int i = 0; i < 100; ++i) {
    piece.push_back(kFesc);
    piece.push_back(i % 2 == 0 ? kTfend : kTfesc);
  }
  importer_.readKissBytes(concat({piece, bytes({0xC0})}));

  EXPECT_EQ(importer_.frameBuffer().lastIndex(), 39999u);
  const auto stored = importer_.frameBuffer().storedFrame();
  EXPECT_EQ(Bytes(stored.begin(), stored.end()), Bytes(piece.begin(), piece.begin() + 513));
  EXPECT_EQ(importer_.hexDumpLine(), dump(Bytes(piece.begin(), piece.begin() + 513)));
  EXPECT_EQ(importer_.debugLog(), " | 39999 | " + importer_.hexDumpLine() + "\r\n");
}

// Bytes handed over in chunks cut at the given positions, then ended.
void readInChunks(KissImporter& importer, const Bytes& input, std::vector<std::size_t> cuts) {
  cuts.push_back(input.size());
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    cut = std::min(cut, input.size());
    if (cut < from) continue;
    importer.readKissChunk(std::span<const std::uint8_t>(input).subspan(from, cut - from));
    from = cut;
  }
  importer.endKissChunks();
}

TEST_F(KissImportTest, ChunksGiveTheWholeImportWhereverTheyAreCut) {
  // A piece far longer than what is held of it (escape pairs inside the frame
  // buffer's part, across the edge of the held head and at the very end),
  // between ordinary frames, and an unfinished piece at the end.
  constexpr std::size_t kHeld = KissImporter::kHeldPieceSize;
  Bytes longPiece = dataFrame(1, 30000);
  const std::size_t pairsAt[] = {100, 511, kHeld - 1, kHeld + 7, 29998};
  for (const std::size_t at : pairsAt) {
    longPiece[at] = kFesc;
    longPiece[at + 1] = at % 2 == 0 ? kTfend : kTfesc;
  }
  longPiece[200] = kFesc;  // a FESC that starts no pair stays as it is
  const Bytes head = kiss({timestampFrame("2026-04-17 13:52:08"), dataFrame(20, 150)});
  const Bytes input = concat({head, longPiece, bytes({kFend}), kiss({dataFrame(2, 112)}), dataFrame(5, 40)});
  const std::size_t start = head.size();  // the long piece's first byte
  const std::size_t end = start + longPiece.size();  // its closing FEND

  importer_.readKissBytes(input);
  const std::string wholeLog = importer_.debugLog();
  ASSERT_NE(wholeLog.find(" | 29994 | "), std::string::npos);  // five escape pairs

  const struct {
    const char* name;
    std::vector<std::size_t> cuts;
  } cases[] = {
      {"one chunk", {}},
      {"at every FEND of the short frames", {1, 21, 22, start - 1, start}},
      {"inside the long piece's frame-buffer part", {start + 1, start + 101, start + 512, start + 514}},
      {"between the two bytes of an escape pair", {start + 100 + 1, start + kHeld, start + kHeld + 8}},
      {"at the edge of the held head", {start + kHeld - 1, start + kHeld + 1}},
      {"right at the head's size", {start + kHeld}},
      {"just before and at the closing FEND", {end - 1, end, end + 1}},
      {"the long piece across many chunks", {start + 10, start + 5000, start + 9000, start + 20000, end - 2}},
      {"one byte a chunk around the end of the long piece", {end - 3, end - 2, end - 1, end, end + 1, end + 2}},
  };
  for (const auto& c : cases) {
    RecordStore store{vornal::telemetry::kRecordCapacity};
    KissImporter chunked(store);
    readInChunks(chunked, input, c.cuts);
    EXPECT_EQ(chunked.debugLog(), wholeLog) << c.name;
    EXPECT_EQ(allCounts(store), allCounts(store_)) << c.name;
    EXPECT_EQ(chunked.rxTimestamp(), importer_.rxTimestamp()) << c.name;
  }

  // Evenly cut, from one byte a chunk up.
  for (const std::size_t size : {std::size_t{1}, std::size_t{7}, std::size_t{513}, kHeld - 1, kHeld + 1, std::size_t{65536}}) {
    std::vector<std::size_t> cuts;
    for (std::size_t at = size; at < input.size(); at += size) cuts.push_back(at);
    RecordStore store{vornal::telemetry::kRecordCapacity};
    KissImporter chunked(store);
    readInChunks(chunked, input, cuts);
    EXPECT_EQ(chunked.debugLog(), wholeLog) << size;
    EXPECT_EQ(allCounts(store), allCounts(store_)) << size;
  }
}

TEST_F(KissImportTest, AnUnfinishedPieceIsNotJoinedWithTheNextInput) {
  // endKissChunks ends an input: a second file's first piece stands alone, as
  // with readKissBytes of each file.
  const Bytes first = concat({kiss({dataFrame(1, 44)}), dataFrame(20, 150)});
  const Bytes second = kiss({dataFrame(2, 112)});
  KissImporter whole(store_);
  whole.readKissBytes(first);
  whole.readKissBytes(second);

  RecordStore store{vornal::telemetry::kRecordCapacity};
  KissImporter chunked(store);
  readInChunks(chunked, first, {50});
  readInChunks(chunked, second, {3});
  EXPECT_EQ(chunked.debugLog(), whole.debugLog());
  EXPECT_EQ(allCounts(store), allCounts(store_));
}

TEST_F(KissImportTest, ALogSinkGetsTheWholeLogInPiecesAndNothingIsHeld) {
  // Enough frames to pass the piece size several times, the camera's second
  // line among them.
  Bytes input = kiss({timestampFrame("2026-04-17 13:52:08")});
  for (int round = 0; round < 60; ++round) {
    for (auto type : kBeaconTypes) input = concat({input, kiss({dataFrame(type, 202)})});
  }
  importer_.readKissBytes(input);

  RecordStore store{vornal::telemetry::kRecordCapacity};
  KissImporter streamed(store);
  std::string received;
  std::size_t pieces = 0;
  streamed.setDebugLogSink([&](std::string_view piece) {
    received += piece;
    ++pieces;
  });
  readInChunks(streamed, input, {1000, 100000});
  EXPECT_LT(streamed.debugLog().size(), KissImporter::kLogPieceSize + 4096);
  streamed.flushDebugLog();
  EXPECT_EQ(streamed.debugLog(), "");
  EXPECT_EQ(received, importer_.debugLog());
  EXPECT_GT(pieces, 1U);
  EXPECT_EQ(allCounts(store), allCounts(store_));
}

TEST_F(KissImportTest, LogNotKeptGivesTheSameRecordsWithoutLogMemory) {
  // Every type, the camera's second line among them, and a reception time.
  Bytes input = kiss({timestampFrame("2026-04-17 13:52:08")});
  for (auto type : kBeaconTypes) input = concat({input, kiss({dataFrame(type, 202)})});
  importer_.readKissBytes(input);

  RecordStore quietStore{vornal::telemetry::kRecordCapacity};
  KissImporter quiet(quietStore);
  quiet.setDebugLogKept(false);
  quiet.readKissBytes(input);
  quiet.readKissBytes(input);

  EXPECT_EQ(quiet.debugLog(), "");
  EXPECT_EQ(quiet.debugLog().capacity(), std::string().capacity());
  // The current frame's dump is still there for whoever asks.
  EXPECT_EQ(quiet.hexDumpLine(), importer_.hexDumpLine());
  EXPECT_EQ(quiet.hexDumpLine().size(), 3 * quiet.frameBuffer().storedFrame().size());
  EXPECT_EQ(allCounts(quietStore), std::vector<int>(kBeaconTypes.size(), 2));
  for (auto type : kBeaconTypes) {
    const auto kept = store_.recordAt(type, vornal::telemetry::RecordPosition(1));
    const auto dropped = quietStore.recordAt(type, vornal::telemetry::RecordPosition(2));
    ASSERT_TRUE(kept.has_value());
    ASSERT_TRUE(dropped.has_value());
    EXPECT_EQ(dropped->rxTimestamp(), kept->rxTimestamp()) << type;
    EXPECT_EQ(dropped->obcTime(), kept->obcTime()) << type;
    // Bit for bit: a float field of this pattern is a NaN.
    ASSERT_EQ(dropped->values().size(), kept->values().size());
    EXPECT_EQ(std::memcmp(dropped->values().data(), kept->values().data(), kept->values().size_bytes()), 0)
        << type;
  }
  // The session that keeps its log is the one that logged every frame.
  EXPECT_EQ(std::count(importer_.debugLog().begin(), importer_.debugLog().end(), '\n'),
            static_cast<long>(kBeaconTypes.size()) + 1);
}

class KissFileTest : public KissImportTest {
 protected:
  std::string write(const std::string& name, const Bytes& content) {
    const auto path = (folder_ / name).string();
    test_support::writeFile(path, content);
    return path;
  }

  test_support::TempFolder temp_;
  const std::filesystem::path folder_ = temp_.path();
};

TEST_F(KissFileTest, FilesAccumulateAndReceptionTimeCarriesOver) {
  const auto first = write("a.kss", kiss({timestampFrame("2026-04-17 13:52:08"), dataFrame(1, 44),
                                          dataFrame(20, 150)}));
  const auto second = write("b.kss", kiss({dataFrame(1, 44), timestampFrame("2026-04-17 13:53:00"),
                                           dataFrame(20, 150)}));
  EXPECT_EQ(importer_.readKissFile(first), std::nullopt);
  EXPECT_EQ(importer_.readKissFile(second), std::nullopt);

  EXPECT_EQ(countLines(store_),
            (std::vector<std::string>{"type 1: 2", "type 2: 0", "type 5: 0", "type 6: 0", "type 20: 2",
                                      "type 21: 0", "type 22: 0", "type 23: 0", "type 24: 0",
                                      "type 25: 0", "type 26: 0"}));
  EXPECT_EQ(store_.recordAt(vornal::telemetry::BeaconType(1), vornal::telemetry::RecordPosition(2))->rxTimestamp(), "2026-04-17 13:52:08");
  EXPECT_EQ(store_.recordAt(vornal::telemetry::BeaconType(20), vornal::telemetry::RecordPosition(2))->rxTimestamp(), "2026-04-17 13:53:00");
  EXPECT_EQ(importer_.inputPath(), second);
}

TEST_F(KissFileTest, UnreadableFileGivesNoFramesAndNamesTheReason) {
  const auto good = write("good.kss", kiss({timestampFrame("2026-04-17 13:52:08"), dataFrame(1, 44)}));
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {
      {(folder_ / "missing.kss").string(), "No such file or directory"},
      {folder_.string(), "Is a directory"},
      {(folder_ / "good.kss" / "below").string(), "Not a directory"},
  };
  ASSERT_EQ(importer_.readKissFile(good), std::nullopt);
  const std::string logBefore = importer_.debugLog();
  for (const auto& c : cases) {
    const auto error = importer_.readKissFile(c.path);
    ASSERT_TRUE(error.has_value()) << c.path;
    EXPECT_NE(error->find(c.path), std::string::npos) << *error;
    EXPECT_NE(error->find(c.reason), std::string::npos) << *error;
    EXPECT_EQ(importer_.inputPath(), c.path);
  }
  EXPECT_EQ(importer_.debugLog(), logBefore);
  EXPECT_EQ(importer_.rxTimestamp(), "2026-04-17 13:52:08");
  EXPECT_EQ(allCounts(store_), countsWith(1, 1));
}

TEST_F(KissFileTest, EmptyFileIsReadWithoutFrames) {
  const auto empty = write("empty.kss", {});
  EXPECT_EQ(importer_.readKissFile(empty), std::nullopt);
  EXPECT_EQ(importer_.debugLog(), "");
}

// Reception times as the common ground-station tools write them: eight bytes, a
// big-endian count of milliseconds since 1970, each frame between its own FENDs.

// FEND, the frame, FEND: how those tools frame every frame (escaped by the caller).
Bytes toolFramed(const Bytes& escaped) { return concat({bytes({0xC0}), escaped, bytes({0xC0})}); }

TEST_F(KissImportTest, BinaryTimestampBecomesTextWithoutMilliseconds) {
  const struct {
    std::uint64_t milliseconds;
    Bytes escaped;  // the frame as it stands in the file
    const char* rxTimestamp;
  } cases[] = {
      {1776433928123, bytes({0x09, 0x00, 0x00, 0x01, 0x9D, 0x9B, 0xB6, 0x97, 0xBB}), "2026-04-17 13:52:08"},
      // 999 ms are dropped, not rounded up.
      {1776433928999, bytes({0x09, 0x00, 0x00, 0x01, 0x9D, 0x9B, 0xB6, 0x9B, 0x27}), "2026-04-17 13:52:08"},
      {0, bytes({0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}), "1970-01-01 00:00:00"},
      // Count bytes C0 and DB stand escaped; eight bytes only once unescaped.
      {1777057075764, bytes({0x09, 0x00, 0x00, 0x01, 0x9D, 0xDB, 0xDC, 0xDB, 0xDD, 0x12, 0x34}),
       "2026-04-24 18:57:55"},
      // Count bytes DB DC C0 DD: the escaped DB is followed by a plain DC that
      // must not pair with it.
      {1777510170845, bytes({0x09, 0x00, 0x00, 0x01, 0x9D, 0xDB, 0xDD, 0xDC, 0xDB, 0xDC, 0xDD}),
       "2026-04-30 00:49:30"},
      {253402300799999, bytes({0x09, 0x00, 0x00, 0xE6, 0x77, 0xD2, 0x1F, 0xDB, 0xDD, 0xFF}),
       "9999-12-31 23:59:59"},
  };
  for (const auto& c : cases) {
    // The generator writes what the tools write.
    Bytes written{kFend};
    tools::appendKissFrame(written, tools::encodeBinaryTimestampFrame(c.milliseconds));
    EXPECT_EQ(written, toolFramed(c.escaped)) << c.milliseconds;

    importer_.setRxTimestamp("before");
    importer_.readKissBytes(toolFramed(c.escaped));
    EXPECT_EQ(importer_.rxTimestamp(), c.rxTimestamp) << c.milliseconds;
  }
  EXPECT_EQ(importer_.debugLog(), "");
}

TEST_F(KissImportTest, TimestampsThatAreNotReadableCountsStayText) {
  const struct {
    const char* name;
    Bytes text;  // the bytes after the command byte, none of them FEND or FESC
  } cases[] = {
      {"eight printable characters", bytes({'1', '2', ':', '3', '4', ':', '5', '6'})},
      {"seven bytes", bytes({0x00, 0x00, 0x01, 0x9D, 0x9B, 0xB6, 0x97})},
      {"nine bytes", bytes({0x00, 0x00, 0x01, 0x9D, 0x9B, 0xB6, 0x97, 0xBB, 0x00})},
      {"count past 9999-12-31 23:59:59.999", bytes({0x00, 0x00, 0xE6, 0x77, 0xD2, 0x1F, 0xDC, 0x00})},
      {"largest count", bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
  };
  for (const auto& c : cases) {
    importer_.setRxTimestamp("before");
    importer_.readKissBytes(toolFramed(concat({bytes({0x09}), c.text})));
    EXPECT_EQ(importer_.rxTimestamp(), std::string(c.text.begin(), c.text.end())) << c.name;
  }
}

TEST_F(KissImportTest, EachBeaconCarriesItsOwnBinaryTimestamp) {
  // A text timestamp first, then frames in the tools' form; the log and the
  // records follow whichever kind came last.
  Bytes file = kiss({timestampFrame("2026-04-17 13:50:00"), dataFrame(1, 44)});
  for (std::uint64_t milliseconds : {1776433928123ull, 1776433931500ull}) {
    file.push_back(kFend);
    tools::appendKissFrame(file, tools::encodeBinaryTimestampFrame(milliseconds));
    file.push_back(kFend);
    tools::appendKissFrame(file, dataFrame(1, 44));
  }
  importer_.readKissBytes(file);

  const char* const expected[] = {"2026-04-17 13:50:00", "2026-04-17 13:52:08", "2026-04-17 13:52:11"};
  ASSERT_EQ(store_.recordCount(vornal::telemetry::BeaconType(1)), 3);
  std::string log;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(store_.recordAt(vornal::telemetry::BeaconType(1), vornal::telemetry::RecordPosition(i + 1))->rxTimestamp(), expected[i]) << i;
    log += std::string(expected[i]) + " | 043 | " + dump(dataFrame(1, 44)) + "\r\n";
  }
  EXPECT_EQ(importer_.debugLog(), log);
}

TEST_F(KissFileTest, GeneratedPassWithBinaryTimestampsImportsWithItsReceptionTimes) {
  tools::PassOptions options;
  options.countPerType = 3;
  options.binaryTimestamps = true;
  const Bytes pass = tools::generatePass(options);
  ASSERT_EQ(importer_.readKissFile(write("binary.kss", pass)), std::nullopt);

  // One binary timestamp frame per beacon, FEND pairs between frames, and the
  // milliseconds are there to be dropped.
  int stamps = 0;
  int emptyPieces = 0;
  for (auto piece : cutAtFend(pass)) {
    emptyPieces += piece.empty();
    stamps += !piece.empty() && piece[0] == kTimestampCommand;
  }
  const int beacons = tools::beaconCount(options);
  EXPECT_EQ(stamps, beacons);
  EXPECT_EQ(emptyPieces, 2 * beacons);
  EXPECT_NE(tools::receptionMilliseconds(options, 1) % 1000, 0u);

  std::set<std::string> receptionTimes;
  for (int sequence = 0; sequence < beacons; ++sequence) {
    const auto planned = tools::planBeacon(options, sequence);
    const auto record = store_.recordAt(planned.type, vornal::telemetry::RecordPosition(sequence / telemetry::kBeaconTypeCount + 1));
    ASSERT_TRUE(record.has_value()) << sequence;
    EXPECT_EQ(record->rxTimestamp(), planned.rxTimestamp) << sequence;
    receptionTimes.insert(std::string(record->rxTimestamp()));
  }
  // Beacons are seconds apart, so no two share a reception time.
  EXPECT_EQ(receptionTimes.size(), static_cast<std::size_t>(beacons));
  // Every log line begins with the reception time of its own beacon.
  std::size_t line = 0;
  for (int sequence = 0; sequence < beacons; ++sequence) {
    const auto planned = tools::planBeacon(options, sequence);
    for (int copy = 0; copy < (planned.type.number == 6 ? 2 : 1); ++copy) {
      ASSERT_LT(line, importer_.debugLog().size());
      EXPECT_EQ(importer_.debugLog().compare(line, 22, planned.rxTimestamp + " | "), 0) << sequence;
      line = importer_.debugLog().find("\r\n", line) + 2;
    }
  }
  EXPECT_EQ(line, importer_.debugLog().size());
}

}  // namespace
}  // namespace vornal::input
