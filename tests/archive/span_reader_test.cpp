// A time span of the archive as a record store, and frames added one at a
// time as an import dispatches them: both must give what a file import and
// vornal-archive ingest give for the same bytes.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive.h"
#include "archive/archive_io.h"
#include "archive/archive_test_support.h"
#include "archive/span_reader.h"
#include "archive/frame_ingest.h"
#include "input/kiss_import.h"
#include "input/text_frames.h"
#include "telemetry/beacon_definitions.h"
#include "telemetry/record_store.h"
#include "tools/pass_generator.h"

using namespace vornal;
using test_support::Backend;
using test_support::ScratchArchive;

namespace {

constexpr std::uint32_t kDay = 86400;
constexpr std::uint32_t kFirstPass = tools::kDefaultStartTime;

std::vector<std::uint8_t> pass(int countPerType, std::uint32_t startTime, std::uint64_t seed) {
  tools::PassOptions options;
  options.countPerType = countPerType;
  options.timestampEvery = 4;
  options.startTime = startTime;
  options.seed = seed;
  return tools::generatePass(options);
}

// The store a file import of `files` fills, with room for every record.
std::unique_ptr<telemetry::RecordStore> imported(const std::vector<std::string>& files, int capacity) {
  auto store = std::make_unique<telemetry::RecordStore>(capacity);
  input::KissImporter importer(*store);
  for (const std::string& file : files) {
    EXPECT_FALSE(input::readFrameFile(file, importer).error);
  }
  return store;
}

void expectSameRecords(const telemetry::RecordStore& actual, const telemetry::RecordStore& expected) {
  for (const telemetry::BeaconType type : telemetry::kBeaconTypes) {
    ASSERT_EQ(actual.recordCount(type), expected.recordCount(type)) << "type " << type.number;
    for (int position = 1; position <= expected.recordCount(type); ++position) {
      const auto a = actual.recordAt(type, telemetry::RecordPosition(position));
      const auto e = expected.recordAt(type, telemetry::RecordPosition(position));
      ASSERT_TRUE(a && e);
      EXPECT_EQ(a->rxTimestamp(), e->rxTimestamp()) << "type " << type.number << " record " << position;
      EXPECT_EQ(a->obcTime(), e->obcTime()) << "type " << type.number << " record " << position;
      EXPECT_TRUE(std::ranges::equal(a->values(), e->values())) << "type " << type.number << " record " << position;
    }
  }
}

// Passes everything on to an archive; the cases below change what a read does.
class ForwardingArchive : public archive::Archive {
 public:
  explicit ForwardingArchive(archive::Archive& archive) : archive_(archive) {}
  std::string describe() const override { return archive_.describe(); }
  std::unique_ptr<archive::IngestSession> beginIngest(const std::string& station) override {
    return archive_.beginIngest(station);
  }
  void exportRecords(const archive::ExportQuery& query, const RecordSink& sink) override {
    archive_.exportRecords(query, sink);
  }
  std::int64_t countRecords(const archive::ExportQuery& query) override { return archive_.countRecords(query); }
  archive::ArchiveInfo info() override { return archive_.info(); }
  void setLockWait(std::chrono::milliseconds wait) override { archive_.setLockWait(wait); }
  void interrupt() override { archive_.interrupt(); }

 protected:
  archive::Archive& archive_;
};

// The archive as another station sees it: one more ingest lands, through a
// connection of its own, just after the span was counted and before it is read.
class IngestDuringRead final : public ForwardingArchive {
 public:
  IngestDuringRead(archive::Archive& archive, std::function<void()> ingest)
      : ForwardingArchive(archive), ingest_(std::move(ingest)) {}
  void exportRecords(const archive::ExportQuery& query, const RecordSink& sink) override {
    if (ingest_) std::exchange(ingest_, nullptr)();
    archive_.exportRecords(query, sink);
  }

 private:
  std::function<void()> ingest_;
};

// Said once, by whichever connection fails first.
struct FirstFailure {
  std::once_flag once;
  std::promise<void> promise;
  void tell() {
    std::call_once(once, [this] { promise.set_value(); });
  }
};

// Counts as the archive does, but every read fails, and says when it has.
class FailingReads final : public ForwardingArchive {
 public:
  FailingReads(archive::Archive& archive, FirstFailure& failed) : ForwardingArchive(archive), failed_(failed) {}
  void exportRecords(const archive::ExportQuery&, const RecordSink&) override {
    failed_.tell();
    throw archive::ArchiveError("connection lost");
  }

 private:
  FirstFailure& failed_;
};

// Reads only once `ready` is, or a while has passed: holds a first connection
// back so that the others are sure to get a share of the span.
class HeldBackReads final : public ForwardingArchive {
 public:
  HeldBackReads(archive::Archive& archive, std::shared_future<void> ready)
      : ForwardingArchive(archive), ready_(std::move(ready)) {}
  void exportRecords(const archive::ExportQuery& query, const RecordSink& sink) override {
    ready_.wait_for(std::chrono::seconds(20));
    archive_.exportRecords(query, sink);
  }

 private:
  std::shared_future<void> ready_;
};

class SpanReaderTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (!scratch_.skipReason().empty()) GTEST_SKIP() << scratch_.skipReason();
    archive_ = archive::openArchive(scratch_.location());
  }

  std::string file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = scratch_.folder().file(name);
    test_support::writeFile(path, bytes);
    return path;
  }

  archive::ConnectionSource connectAgain() const {
    return [location = scratch_.location()] { return archive::openExistingArchive(location); };
  }

  ScratchArchive scratch_{GetParam()};
  std::unique_ptr<archive::Archive> archive_;
};

TEST_P(SpanReaderTest, SpanHoldsWhatAnImportOfItsPassesHolds) {
  const std::string alpha = file("alpha.kss", pass(12, kFirstPass, 1));
  const std::string bravo = file("bravo.kss", pass(9, kFirstPass + kDay, 2));
  ASSERT_TRUE(archive::ingestFiles(*archive_, {alpha}, "alpha").committed);
  ASSERT_TRUE(archive::ingestFiles(*archive_, {bravo}, "bravo").committed);

  constexpr std::int64_t kOpen = -1;
  struct Case {
    const char* name;
    std::int64_t from;  // kOpen: no limit
    std::int64_t toExclusive;
    const char* station;  // nullptr: every station
    std::vector<std::string> files;
  };
  const std::vector<Case> cases = {
      {"everything", kOpen, kOpen, nullptr, {alpha, bravo}},
      {"first day", kFirstPass - 60, kFirstPass + kDay - 60, nullptr, {alpha}},
      {"second day", kFirstPass + kDay - 60, kOpen, nullptr, {bravo}},
      {"station", kOpen, kOpen, "bravo", {bravo}},
      {"nothing", kFirstPass - 2 * kDay, kFirstPass - kDay, nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    archive::SpanQuery query;
    if (c.from != kOpen) query.from = c.from;
    if (c.toExclusive != kOpen) query.toExclusive = c.toExclusive;
    if (c.station != nullptr) query.station = c.station;
    const auto expected = imported(c.files, telemetry::kRecordCapacity);
    std::int64_t total = 0;
    for (const auto type : telemetry::kBeaconTypes) total += expected->recordCount(type);
    // Read on one connection, and side by side on several.
    for (const archive::ConnectionSource& connect : {archive::ConnectionSource{}, connectAgain()}) {
      const archive::SpanRecords span = archive::loadSpan(*archive_, query, connect);
      ASSERT_NE(span.store, nullptr);
      expectSameRecords(*span.store, *expected);
      EXPECT_EQ(span.total, total);
      EXPECT_EQ(span.first.has_value(), total > 0);
    }
  }
}

TEST_P(SpanReaderTest, APassHeardByTwoStationsIsInTheWindowOnce) {
  const std::string alpha = file("alpha.kss", pass(12, kFirstPass, 1));
  ASSERT_TRUE(archive::ingestFiles(*archive_, {alpha}, "alpha").committed);
  ASSERT_TRUE(archive::ingestFiles(*archive_, {alpha}, "bravo").committed);
  const auto once = imported({alpha}, telemetry::kRecordCapacity);
  std::int64_t beacons = 0;
  for (const auto type : telemetry::kBeaconTypes) beacons += once->recordCount(type);

  for (const archive::ConnectionSource& connect : {archive::ConnectionSource{}, connectAgain()}) {
    const archive::SpanRecords window = archive::loadSpan(*archive_, {}, connect);
    expectSameRecords(*window.store, *once);
    EXPECT_EQ(window.total, beacons);
    // A window that begins after the pass's first beacon holds none of those before it.
    archive::SpanQuery later;
    later.from = *window.first + 1;
    EXPECT_LT(archive::loadSpan(*archive_, later, connect).total, beacons);
  }
  archive::SpanQuery each;
  each.eachReception = true;
  const archive::SpanRecords both = archive::loadSpan(*archive_, each, connectAgain());
  EXPECT_EQ(both.total, 2 * beacons);
  EXPECT_EQ(both.store->recordCount(telemetry::BeaconType(1)), 2 * once->recordCount(telemetry::BeaconType(1)));
}

TEST_P(SpanReaderTest, AConnectionThatFailsIsNamedOrLeftOut) {
  const std::string alpha = file("alpha.kss", pass(12, kFirstPass, 1));
  ASSERT_TRUE(archive::ingestFiles(*archive_, {alpha}, "alpha").committed);
  const auto expected = imported({alpha}, telemetry::kRecordCapacity);

  // No second connection to be had: the first reads every type.
  const archive::SpanRecords alone =
      archive::loadSpan(*archive_, {}, []() -> std::unique_ptr<archive::Archive> {
        throw archive::ArchiveError("too many connections");
      });
  expectSameRecords(*alone.store, *expected);

  // A second connection that fails while reading fails the whole span, named.
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core: the span is read on one connection";
  FirstFailure failed;
  HeldBackReads first(*archive_, failed.promise.get_future().share());
  try {
    archive::loadSpan(first, {}, [this, &failed] { return std::make_unique<FailingReads>(*archive_, failed); });
    FAIL() << "a failed read went unnoticed";
  } catch (const archive::ArchiveError& error) {
    EXPECT_STREQ(error.what(), "connection lost");
  }
}

TEST_P(SpanReaderTest, SpanLongerThanAnImportKeepsEveryRecord) {
  constexpr int kCount = telemetry::kRecordCapacity + 30;
  const std::string big = file("big.kss", pass(kCount, kFirstPass, 3));
  ASSERT_TRUE(archive::ingestFiles(*archive_, {big}, "alpha").committed);

  const archive::SpanRecords span = archive::loadSpan(*archive_, {});
  EXPECT_EQ(span.store->recordCount(telemetry::BeaconType(1)), kCount);
  expectSameRecords(*span.store, *imported({big}, kCount));
}

TEST_P(SpanReaderTest, ReceptionsAddedWhileTheSpanIsReadAreKept) {
  constexpr int kCount = telemetry::kRecordCapacity + 5;
  const std::string first = file("first.kss", pass(kCount, kFirstPass, 5));
  const std::string later = file("later.kss", pass(20, kFirstPass + kDay, 6));
  ASSERT_TRUE(archive::ingestFiles(*archive_, {first}, "alpha").committed);
  IngestDuringRead busy(*archive_, [&] {
    const auto station = archive::openArchive(scratch_.location());
    ASSERT_TRUE(archive::ingestFiles(*station, {later}, "bravo").committed);
  });

  const archive::SpanRecords span = archive::loadSpan(busy, {}, connectAgain());
  EXPECT_EQ(span.store->capacity(), kCount + 20);
  expectSameRecords(*span.store, *imported({first, later}, kCount + 20));
}

TEST_P(SpanReaderTest, FramesAddedAsDispatchedEqualAnIngestOfTheFile) {
  // More frames per type than the import's store holds: the later ones are
  // decoded again from their bytes.
  const std::vector<std::uint8_t> bytes = pass(40, kFirstPass, 4);
  const std::string path = file("pass.kss", bytes);
  archive_->setLockWait(std::chrono::milliseconds(100));  // as a live reception has it
  {
    telemetry::RecordStore small(25);
    input::KissImporter importer(small);
    archive::FrameIngest ingest(*archive_, "alpha", path);
    int dispatched = 0;
    importer.setDispatchHook([&](const input::DispatchedFrame& frame) {
      ingest.add(frame);
      if (++dispatched % 7 == 0) ingest.commit();  // short transactions, as a live reception makes
    });
    importer.readKissBytes(bytes);
    ingest.commit();
    EXPECT_FALSE(ingest.pending());
  }
  const ScratchArchive reference(GetParam());
  const auto referenceArchive = archive::openArchive(reference.location());
  ASSERT_TRUE(archive::ingestFiles(*referenceArchive, {path}, "alpha").committed);

  expectSameRecords(*archive::loadSpan(*archive_, {}).store, *archive::loadSpan(*referenceArchive, {}).store);
  // The same frames again are already there.
  const archive::IngestReport again = archive::ingestFiles(*archive_, {path}, "alpha");
  for (std::size_t slot = 0; slot < telemetry::kBeaconTypes.size(); ++slot) {
    EXPECT_EQ(again.counts.added[slot], 0);
    EXPECT_EQ(again.counts.present[slot], 40);
  }
  EXPECT_EQ(again.counts.receptionsAdded, 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, SpanReaderTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         test_support::backendName);

}  // namespace
