#include "export/csv_export.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "telemetry/value_text.h"

namespace vornal::exports {

namespace {

// The text is made in pieces of about this size, which stay in the cache and
// are written out as they fill, instead of a whole file of fresh memory.
constexpr std::size_t kPieceBytes = std::size_t{1} << 15;

constexpr bool needsBlank(char c) { return c == ';' || c == '\r' || c == '\n' || c == '\0'; }

// csvTimeText written to out, which must hold rxTimestamp.size() + 1 characters.
char* writeCsvTimeText(char* out, std::string_view rxTimestamp) {
  if (!rxTimestamp.empty() && std::string_view("=+-@").find(rxTimestamp.front()) != std::string_view::npos) {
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
  std::string text(rxTimestamp.size() + 1, '\0');
  text.resize(static_cast<std::size_t>(writeCsvTimeText(text.data(), rxTimestamp) - text.data()));
  return text;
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

std::vector<FileResult> writeCsvFiles(const telemetry::RecordStore& store,
                                      const std::string& inputPath, char decimalSeparator,
                                      const RunInputs& inputs) {
  return writeFilesAtomically(csvJobs(store, inputPath, decimalSeparator), inputs);
}

}  // namespace vornal::exports
