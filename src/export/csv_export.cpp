#include "export/csv_export.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "support/helper_threads.h"
#include "support/page_population.h"
#include "telemetry/value_text.h"

namespace vornal::exports {

namespace {

// The text is made in pieces of about this size, which stay in the cache and
// are written out as they fill, instead of a whole file of fresh memory.
constexpr std::size_t kPieceBytes = std::size_t{1} << 15;

constexpr bool needsBlank(char c) { return c == ';' || c == '\r' || c == '\n' || c == '\0'; }

// csvTimeText written to out, which must hold rxTimestamp.size() + 1 characters.
char* writeCsvTimeText(char* out, std::string_view rxTimestamp) {
  // A tab or carriage return before the sign hides it from a glance, not from
  // the spreadsheet.
  if (!rxTimestamp.empty() && std::string_view("=+-@\t\r").find(rxTimestamp.front()) != std::string_view::npos) {
    *out++ = '\'';
  }
  for (const char c : rxTimestamp) *out++ = needsBlank(c) ? ' ' : c;
  return out;
}

// A buffer handed on to `put` whenever it holds a piece's worth.
class PieceWriter {
 public:
  explicit PieceWriter(const ContentSink& put) : put_(put), buffer_(2 * kPieceBytes) {}

  // Room for `size` more characters at the returned place; commit() says how far
  // they were used.
  char* room(std::size_t size) {
    if (buffer_.size() - used_ < size) buffer_.resize(std::max(buffer_.size() * 2, used_ + size));
    return buffer_.data() + used_;
  }
  void commit(const char* end) {
    used_ = static_cast<std::size_t>(end - buffer_.data());
    if (used_ >= kPieceBytes) flush();
  }
  void append(std::string_view text) {
    char* out = room(text.size());
    std::memcpy(out, text.data(), text.size());
    commit(out + text.size());
  }
  // False once the sink has failed: nothing more is worth making.
  bool flush() {
    if (used_ > 0 && ok_) ok_ = put_(std::string_view(buffer_.data(), used_));
    used_ = 0;
    return ok_;
  }
  bool ok() const { return ok_; }

 private:
  const ContentSink& put_;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
  bool ok_ = true;
};

}  // namespace

std::string csvTimeText(std::string_view rxTimestamp) {
  std::string text;
  appendCsvTimeText(text, rxTimestamp);
  return text;
}

void appendCsvTimeText(std::string& text, std::string_view rxTimestamp) {
  const std::size_t start = text.size();
  text.resize(start + rxTimestamp.size() + 1);
  text.resize(static_cast<std::size_t>(writeCsvTimeText(text.data() + start, rxTimestamp) - text.data()));
}

namespace {

// The longest data line of a record: time, every value at its longest, separators.
std::size_t maxCsvLineSize(std::string_view rxTimestamp, std::size_t fields) {
  return rxTimestamp.size() + 2 + fields * (telemetry::kValueTextMax + 1) + 2;
}

char* writeCsvLine(char* out, std::string_view rxTimestamp, std::span<const double> values,
                   char decimalSeparator) {
  out = writeCsvTimeText(out, rxTimestamp);
  *out++ = ';';
  for (const double value : values) {
    out = telemetry::writeValueText(out, value, decimalSeparator);
    *out++ = ';';
  }
  *out++ = '\r';
  *out++ = '\n';
  return out;
}

}  // namespace

void appendCsvHeader(std::string& text, telemetry::BeaconType type) {
  const telemetry::FieldRange range = telemetry::fieldRange(type);
  text += "time;";
  for (telemetry::FieldIndex field = range.first; field <= range.last; ++field) {
    text += telemetry::fieldCaption(field);
    text += ';';
  }
  text += "\r\n";
}

void appendCsvLine(std::string& text, std::string_view rxTimestamp, std::span<const double> values,
                   char decimalSeparator) {
  const std::size_t start = text.size();
  text.resize(start + maxCsvLineSize(rxTimestamp, values.size()));
  char* const end = writeCsvLine(text.data() + start, rxTimestamp, values, decimalSeparator);
  text.resize(static_cast<std::size_t>(end - text.data()));
}

void writeCsvText(const telemetry::RecordStore& store, telemetry::BeaconType type,
                  char decimalSeparator, const ContentSink& put) {
  const int count = store.recordCount(type);
  const auto fields = static_cast<std::size_t>(std::max(telemetry::fieldRange(type).size(), 0));

  PieceWriter writer(put);
  std::string header;
  appendCsvHeader(header, type);
  writer.append(header);
  for (telemetry::RecordPosition position(1); position.value <= count && writer.ok(); ++position) {
    const std::optional<telemetry::RecordView> record = store.recordAt(type, position);
    if (!record) break;
    const std::string_view time = record->rxTimestamp();
    char* const out = writer.room(maxCsvLineSize(time, fields));
    writer.commit(writeCsvLine(out, time, record->values(), decimalSeparator));
  }
  writer.flush();
}

std::string csvText(const telemetry::RecordStore& store, telemetry::BeaconType type,
                    char decimalSeparator) {
  std::string text;
  writeCsvText(store, type, decimalSeparator, [&text](std::string_view piece) {
    text += piece;
    return true;
  });
  return text;
}

std::vector<OutputJob> csvJobs(const telemetry::RecordStore& store, const std::string& inputPath,
                               char decimalSeparator) {
  std::vector<OutputJob> jobs;
  for (const telemetry::BeaconType type : telemetry::kBeaconTypes) {
    if (store.recordCount(type) < 1) continue;
    jobs.push_back({csvFileName(inputPath, type),
                    [&store, type, decimalSeparator](const ContentSink& put) {
                      writeCsvText(store, type, decimalSeparator, put);
                    }});
  }
  return jobs;
}

namespace {

// Lines are made in batches of at least this many records while the import
// runs, so that the helper does not chase the importer record by record.
constexpr int kLinesPerBatch = 32;
// How long the helper waits when the importer has not got far enough.
constexpr auto kWaitForRecords = std::chrono::microseconds(100);

}  // namespace

struct CsvFilesWhileImporting::State {
  // One type's file. Whoever holds `busy` makes its lines; the lines of a
  // type are made in order by one thread at a time.
  struct TypeFile {
    std::mutex busy;
    bool finished = false;
    bool opened = false;
    // Left to writeFilesAtomically: could not be opened here, or a device or
    // FIFO, which is written only when everything else is done.
    bool leftToSet = false;
    std::string header;
    int written = 0;  // records whose lines are made
    StagedFile file;
    // Lines not yet written out: the type's share of the block below, or a
    // larger room of its own once a long reception time needs it.
    char* buffer = nullptr;
    std::unique_ptr<char[]> grown;
    std::size_t room = 0;
    std::size_t used = 0;
  };

  State(const telemetry::RecordStore& records, std::string input, char separator, RunInputs runInputs);

  // Makes what is ready of one type's lines; true when it did anything.
  bool work(std::size_t slot, bool importDone);
  // Works on every type that no other thread holds, waiting for records while
  // the import goes on, until all are finished (true), or, once the import is
  // done, until every unfinished one is in the other thread's hands; stops
  // early on `stop`.
  bool workWhileAnyIsFree();
  // False once the file has failed: no more lines are worth making.
  bool writeOut(TypeFile& file);

  const telemetry::RecordStore& store;
  const std::string inputPath;
  const char decimalSeparator;
  const RunInputs inputs;
  std::array<TypeFile, telemetry::kBeaconTypeCount> files;
  // Every type's buffer in one block: the pages of one block are had from the
  // kernel at once rather than one fault at a time.
  support::PagesPtr<char> block;
  std::atomic<bool> importDone{false};
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> finishedCount{0};
  support::HelperThreads helper;
};

bool CsvFilesWhileImporting::State::writeOut(TypeFile& file) {
  const bool written = file.used == 0 || file.file.write(std::string_view(file.buffer, file.used));
  file.used = 0;
  return written;
}

CsvFilesWhileImporting::State::State(const telemetry::RecordStore& records, std::string input, char separator,
                                     RunInputs runInputs)
    : store(records), inputPath(std::move(input)), decimalSeparator(separator), inputs(std::move(runInputs)) {
  // Room for a piece and one more line, or for the header.
  std::array<std::size_t, telemetry::kBeaconTypeCount> rooms{};
  std::size_t total = 0;
  for (std::size_t slot = 0; slot < files.size(); ++slot) {
    const telemetry::BeaconType type = telemetry::kBeaconTypes[slot];
    appendCsvHeader(files[slot].header, type);
    const auto fields = static_cast<std::size_t>(std::max(telemetry::fieldRange(type).size(), 0));
    rooms[slot] = kPieceBytes + std::max(files[slot].header.size(), maxCsvLineSize({}, fields));
    total += rooms[slot];
  }
  block = support::allocateZeroedPages<char>(total);
  char* next = block.get();
  for (std::size_t slot = 0; slot < files.size(); ++slot) {
    files[slot].buffer = next;
    files[slot].room = rooms[slot];
    next += rooms[slot];
  }
}

bool CsvFilesWhileImporting::State::work(std::size_t slot, bool done) {
  TypeFile& file = files[slot];
  const telemetry::BeaconType type = telemetry::kBeaconTypes[slot];
  // Every record but the newest is complete while the import goes on.
  const int count = store.recordCount(type);
  const int ready = done ? count : count - 1;
  if (!done && ready - file.written < kLinesPerBatch) return false;

  const auto fields = static_cast<std::size_t>(std::max(telemetry::fieldRange(type).size(), 0));
  try {
    if (!file.opened && ready > 0) {
      file.opened = true;
      const std::string path = csvFileName(inputPath, type);
      file.leftToSet = isStreamTarget(path) || file.file.open(path, inputs).has_value();
      if (!file.leftToSet) {
        std::memcpy(file.buffer, file.header.data(), file.header.size());
        file.used = file.header.size();
      }
    }
    if (file.opened && !file.leftToSet) {
      for (telemetry::RecordPosition position(file.written + 1); position.value <= ready; ++position) {
        const std::optional<telemetry::RecordView> record = store.recordAt(type, position);
        if (!record) break;
        const std::string_view time = record->rxTimestamp();
        const std::size_t most = maxCsvLineSize(time, fields);
        // A long reception time makes a line longer than the room kept for it.
        if (file.room - file.used < most) {
          writeOut(file);
          if (file.room < most) {
            file.room = most;
            file.grown.reset(new char[file.room]);
            file.buffer = file.grown.get();
          }
        }
        file.used = static_cast<std::size_t>(
            writeCsvLine(file.buffer + file.used, time, record->values(), decimalSeparator) - file.buffer);
        if (file.used >= kPieceBytes && !writeOut(file)) break;
      }
    }
  } catch (const std::bad_alloc&) {
    file.file.fail(ENOMEM);
  }
  file.written = std::max(file.written, ready);
  if (done) {
    writeOut(file);
    if (file.opened && !file.leftToSet) file.file.startWriteback();
    file.grown.reset();
    file.finished = true;
    finishedCount.fetch_add(1);
  }
  return true;
}

bool CsvFilesWhileImporting::State::workWhileAnyIsFree() {
  while (!stop.load() && finishedCount.load() < files.size()) {
    const bool done = importDone.load(std::memory_order_acquire);
    bool worked = false;
    for (std::size_t slot = 0; slot < files.size(); ++slot) {
      const std::unique_lock lock(files[slot].busy, std::try_to_lock);
      if (!lock.owns_lock() || files[slot].finished) continue;
      worked = work(slot, done) || worked;
    }
    if (worked) continue;
    // What is left is in the other thread's hands, which finishes it.
    if (done) return false;
    std::this_thread::sleep_for(kWaitForRecords);
  }
  return finishedCount.load() == files.size();
}

CsvFilesWhileImporting::CsvFilesWhileImporting(const telemetry::RecordStore& store, std::string inputPath,
                                               char decimalSeparator, RunInputs inputs)
    : state_(std::make_unique<State>(store, std::move(inputPath), decimalSeparator, std::move(inputs))) {
  // Without a helper everything is made by finish().
  static_cast<void>(state_->helper.start([state = state_.get()] { state->workWhileAnyIsFree(); }));
}

CsvFilesWhileImporting::~CsvFilesWhileImporting() {
  state_->stop.store(true);
  state_->helper.joinAll();
}

std::vector<OutputJob> CsvFilesWhileImporting::finish() {
  State& state = *state_;
  state.importDone.store(true, std::memory_order_release);
  if (!state.workWhileAnyIsFree()) {
    // The helper finishes what it holds; then whatever it let go of is ours.
    state.helper.joinAll();
    state.workWhileAnyIsFree();
  }
  state.helper.joinAll();

  std::vector<OutputJob> jobs;
  for (std::size_t slot = 0; slot < state.files.size(); ++slot) {
    const telemetry::BeaconType type = telemetry::kBeaconTypes[slot];
    if (state.store.recordCount(type) < 1) continue;
    State::TypeFile& file = state.files[slot];
    if (!file.leftToSet) {
      jobs.push_back({csvFileName(state.inputPath, type), {}, &file.file});
      continue;
    }
    jobs.push_back({csvFileName(state.inputPath, type),
                    [&store = state.store, type, separator = state.decimalSeparator](const ContentSink& put) {
                      writeCsvText(store, type, separator, put);
                    }});
  }
  return jobs;
}

std::vector<FileResult> writeCsvFiles(const telemetry::RecordStore& store,
                                      const std::string& inputPath, char decimalSeparator,
                                      const RunInputs& inputs) {
  return writeFilesAtomically(csvJobs(store, inputPath, decimalSeparator), inputs);
}

}  // namespace vornal::exports
