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

void writeCsvText(const telemetry::RecordStore& store, telemetry::BeaconType type,
                  char decimalSeparator, const ContentSink& put) {
  const telemetry::FieldRange range = telemetry::fieldRange(type);
  const int count = store.recordCount(type);
  const auto fields = static_cast<std::size_t>(range.size() > 0 ? range.size() : 0);

  PieceWriter writer(put);
  writer.append("time;");
  for (telemetry::FieldIndex field = range.first; field <= range.last; ++field) {
    writer.append(telemetry::fieldCaption(field));
    writer.append(";");
  }
  writer.append("\r\n");

  for (telemetry::RecordPosition position(1); position.value <= count && writer.ok(); ++position) {
    const std::optional<telemetry::RecordView> record = store.recordAt(type, position);
    if (!record) break;
    const std::string_view time = record->rxTimestamp();
    // The longest the line can be: time, every value at its longest, separators.
    char* out = writer.room(time.size() + 2 + fields * (telemetry::kValueTextMax + 1) + 2);
    out = writeCsvTimeText(out, time);
    *out++ = ';';
    for (const double value : record->values()) {
      out = telemetry::writeValueText(out, value, decimalSeparator);
      *out++ = ';';
    }
    *out++ = '\r';
    *out++ = '\n';
    writer.commit(out);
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
