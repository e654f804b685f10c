#include "archive/archive_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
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

// Where an ingest's frames wait, decoded, until they are written: an unnamed
// file (gone with the process however it ends), so that neither the archive's
// write lock nor memory is held for as long as the input takes to arrive.
class Spool final : public IngestSession {
 public:
  Spool() {
    const char* folder = std::getenv("TMPDIR");
    folder_ = folder != nullptr && *folder != '\0' ? folder : "/tmp";
    int fd = ::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
      // File systems without unnamed files: a named one, unlinked at once.
      std::string name = folder_ + "/vornal-ingest-XXXXXX";
      fd = ::mkostemp(name.data(), O_CLOEXEC);
      if (fd >= 0) ::unlink(name.c_str());
    }
    if (fd < 0) fail(std::strerror(errno));
    file_ = ::fdopen(fd, "w+b");
    if (file_ == nullptr) {
      const int error = errno;
      ::close(fd);
      fail(std::strerror(error));
    }
  }
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;
  ~Spool() override {
    if (file_ != nullptr) std::fclose(file_);
  }

  void setSource(const std::string& source) override {
    put('S');
    putText(source);
  }
  void add(const FrameRow& row) override {
    put('F');
    putNumber(static_cast<std::int64_t>(row.type.number));
    putText({reinterpret_cast<const char*>(row.bytes.data()), row.bytes.size()});
    putNumber(row.length);
    putText(row.rxTimestamp);
    put(row.rxInstant ? 1 : 0);
    putNumber(row.rxInstant.value_or(0));
    putText(row.obcTime);
    putNumber(static_cast<std::int64_t>(row.values.size()));
    write(row.values.data(), row.values.size() * sizeof(double));
  }
  IngestCounts commit() override { return {}; }

  // Every row and source, in order, into the session.
  void replay(IngestSession& session) {
    if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0) fail(std::strerror(errno));
    std::string source;
    std::vector<std::uint8_t> bytes;
    std::string rxTimestamp;
    std::string obcTime;
    std::vector<double> values;
    for (int kind; (kind = std::getc(file_)) != EOF;) {
      if (kind == 'S') {
        getText(source);
        session.setSource(source);
        continue;
      }
      const auto type = static_cast<int>(getNumber());
      std::string text;
      getText(text);
      bytes.assign(text.begin(), text.end());
      const std::int64_t length = getNumber();
      getText(rxTimestamp);
      const bool hasInstant = get() != 0;
      const std::int64_t instant = getNumber();
      getText(obcTime);
      values.resize(static_cast<std::size_t>(getNumber()));
      read(values.data(), values.size() * sizeof(double));
      session.add(FrameRow{telemetry::BeaconType(type), bytes, length, rxTimestamp,
                           hasInstant ? std::optional<std::int64_t>(instant) : std::nullopt, obcTime, values});
    }
    if (std::ferror(file_) != 0) fail(std::strerror(errno));
  }

 private:
  [[noreturn]] void fail(const std::string& reason) const {
    throw ArchiveError("the frames of the ingest could not be kept in " + folder_ + ": " + reason);
  }
  void write(const void* data, std::size_t size) {
    if (size != 0 && std::fwrite(data, 1, size, file_) != size) fail(std::strerror(errno));
  }
  void read(void* data, std::size_t size) {
    if (size != 0 && std::fread(data, 1, size, file_) != size) fail("the temporary file was cut short");
  }
  void put(int byte) {
    if (std::putc(byte, file_) == EOF) fail(std::strerror(errno));
  }
  int get() {
    const int byte = std::getc(file_);
    if (byte == EOF) fail("the temporary file was cut short");
    return byte;
  }
  void putNumber(std::int64_t value) { write(&value, sizeof value); }
  std::int64_t getNumber() {
    std::int64_t value = 0;
    read(&value, sizeof value);
    return value;
  }
  void putText(std::string_view text) {
    putNumber(static_cast<std::int64_t>(text.size()));
    write(text.data(), text.size());
  }
  void getText(std::string& text) {
    const std::int64_t size = getNumber();
    if (size < 0 || size > (std::int64_t{1} << 30)) fail("the temporary file was damaged");
    text.resize(static_cast<std::size_t>(size));
    read(text.data(), text.size());
  }

  std::string folder_;
  std::FILE* file_ = nullptr;
};

}  // namespace

IngestReport ingestFiles(Archive& archive, const std::vector<std::string>& files, const std::string& station,
                         std::optional<input::InputFormat> format) {
  IngestReport report;
  // Read and decoded first, however long the input takes (a pipe, a slow
  // disk), and only then written, under the archive's write lock.
  Spool spool;
  {
    ArchiveFeed feed(spool);
    for (const std::string& file : files) {
      spool.setSource(file);
      input::FrameFileResult result = input::readFrameFile(file, feed.importer(), format);
      if (result.error) report.fileErrors.push_back(std::move(*result.error));
      if (auto skipped = input::skippedLinesMessage(file, result.skipped)) {
        report.skippedLines.push_back(std::move(*skipped));
      }
      if (auto none = input::noFramesMessage(file, result)) report.noFrames.push_back(std::move(*none));
    }
  }
  if (!report.fileErrors.empty()) return report;  // nothing was written
  const std::unique_ptr<IngestSession> session = archive.beginIngest(station);
  spool.replay(*session);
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
