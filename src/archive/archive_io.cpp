#include "archive/archive_io.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <utility>

#include "input/kiss_import.h"
#include "telemetry/record_store.h"

namespace vornal::archive {

namespace {

// Records per type of the scratch store: one, emptied after every frame.
// Emptying clears only the records in use, so it costs the same however often
// it runs, while the allocation shrinks: 256 records made every ingest map and
// fault in 8 MB, 16 half a megabyte (three ingests per input of the archive
// fuzz target), one about 33 KB.
constexpr int kScratchCapacity = 1;

// The scratch store of a finished ingest, empty, kept for the thread's next
// ingest: mapping, faulting in and freeing even 33 KB cost an ingest of a
// short file more than its frames.
thread_local std::unique_ptr<telemetry::RecordStore> keptScratch;

// A scratch store for one ingest, handed back to keptScratch at its end.
class ScratchStore {
 public:
  ScratchStore()
      : store_(keptScratch ? std::move(keptScratch) : std::make_unique<telemetry::RecordStore>(kScratchCapacity)) {}
  ScratchStore(const ScratchStore&) = delete;
  ScratchStore& operator=(const ScratchStore&) = delete;
  ~ScratchStore() {
    store_->resetStore();
    keptScratch = std::move(store_);
  }
  telemetry::RecordStore& get() { return *store_; }

 private:
  std::unique_ptr<telemetry::RecordStore> store_;
};

// One import whose every data frame goes to the session as it is decoded; a
// small store that starts again when one type's list is full holds the whole
// mission.
class ArchiveFeed {
 public:
  explicit ArchiveFeed(IngestSession& session) : importer_(scratch_.get()) {
    importer_.setDebugLogKept(false);
    // A file mostly repeats a few frames: one the session knows goes in
    // without its values, and so without being decoded again.
    importer_.setDecodeFilter([this, &session](const input::DispatchedFrame& frame) {
      return !session.addKnown(FrameRow{frame.type, frame.decodedBytes, static_cast<std::int64_t>(frame.length),
                                        frame.rxTimestamp, rxInstant(frame.rxTimestamp), {}, {}});
    });
    importer_.setDispatchHook([this, &session](const input::DispatchedFrame& frame) {
      // Without a record: added by the filter (the store is emptied before
      // it fills).
      if (!frame.record) return;
      session.add(FrameRow{frame.type, frame.decodedBytes, static_cast<std::int64_t>(frame.length),
                           frame.rxTimestamp, rxInstant(frame.rxTimestamp), frame.record->obcTime(),
                           frame.record->values()});
      telemetry::RecordStore& store = scratch_.get();
      if (store.recordCount(frame.type) == store.capacity()) store.resetStore();
    });
  }
  input::KissImporter& importer() { return importer_; }

 private:
  // Frames mostly share the reception time of the one before them.
  std::optional<std::int64_t> rxInstant(const std::string& rxTimestamp) {
    if (rxTimestamp != rxText_) {
      rxText_ = rxTimestamp;
      rxInstant_ = parseUtcTime(rxText_);
    }
    return rxInstant_;
  }

  // Before the importer, which holds on to the store until its end.
  ScratchStore scratch_;
  input::KissImporter importer_;
  std::string rxText_;
  std::optional<std::int64_t> rxInstant_ = parseUtcTime(rxText_);
};

}  // namespace

IngestReport ingestFiles(Archive& archive, const std::vector<std::string>& files, const std::string& station,
                         std::optional<input::InputFormat> format) {
  IngestReport report;
  const std::unique_ptr<IngestSession> session = archive.beginIngest(station);
  ArchiveFeed feed(*session);
  for (const std::string& file : files) {
    session->setSource(file);
    input::FrameFileResult result = input::readFrameFile(file, feed.importer(), format);
    if (result.error) report.fileErrors.push_back(std::move(*result.error));
    if (auto skipped = input::skippedLinesMessage(file, result.skipped)) report.skippedLines.push_back(std::move(*skipped));
  }
  if (!report.fileErrors.empty()) return report;  // the session rolls back
  report.counts = session->commit();
  report.committed = true;
  return report;
}

IngestReport ingestBytes(Archive& archive, std::span<const std::uint8_t> bytes, const std::string& source,
                         const std::string& station, std::optional<input::InputFormat> format) {
  IngestReport report;
  const std::unique_ptr<IngestSession> session = archive.beginIngest(station);
  ArchiveFeed feed(*session);
  session->setSource(source);
  const input::SkippedLines skipped = input::readFrameBytes(bytes, feed.importer(), format);
  if (auto message = input::skippedLinesMessage(source, skipped)) report.skippedLines.push_back(std::move(*message));
  report.counts = session->commit();
  report.committed = true;
  return report;
}

namespace {

std::string escaped(std::string_view text, std::string_view special) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (special.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

std::string escapeMeasurement(std::string_view text) { return escaped(text, ", \\"); }
std::string escapeKey(std::string_view text) { return escaped(text, ",= \\"); }
std::string escapeStringValue(std::string_view text) { return escaped(text, "\"\\"); }

InfluxOmission appendInfluxLine(std::string& out, telemetry::BeaconType type,
                                const std::vector<std::string>& columns, const ArchivedRecord& record) {
  if (!record.rxInstant) return InfluxOmission::kNoTime;
  const std::int64_t instant = *record.rxInstant;
  if (instant < kInfluxFirstSecond || instant > kInfluxLastSecond) return InfluxOmission::kTimeOutOfRange;
  if (std::any_of(record.station.begin(), record.station.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
    return InfluxOmission::kStationNotText;
  }
  out += escapeMeasurement(telemetry::beaconName(type));
  if (!record.station.empty()) {
    out += ",station=";
    out += escapeKey(record.station);
  }
  out += " obc_time=\"";
  out += escapeStringValue(record.record.obcTime);
  out += '"';
  char number[32];
  for (std::size_t i = 0; i < columns.size() && i < record.record.values.size(); ++i) {
    const double value = record.record.values[i];
    if (!std::isfinite(value)) continue;
    out += ',';
    out += escapeKey(columns[i]);
    out += '=';
    // Shortest text that reads back as the same double.
    const auto [end, ec] = std::to_chars(std::begin(number), std::end(number), value);
    out.append(number, ec == std::errc{} ? end : number);
  }
  out += ' ';
  // Seconds and nine zeros: within the range checked above, the nanoseconds
  // fit a signed 64-bit number.
  out += std::to_string(instant);
  if (instant != 0) out += "000000000";
  out += '\n';
  return InfluxOmission::kNone;
}

std::optional<std::string> influxLine(telemetry::BeaconType type, const std::vector<std::string>& columns,
                                      const ArchivedRecord& record) {
  std::string line;
  if (appendInfluxLine(line, type, columns, record) != InfluxOmission::kNone) return std::nullopt;
  return line;
}

}  // namespace vornal::archive
