#include "document/decoder_document.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include "export/decimal_separator.h"
#include "input/text_frames.h"
#include "telemetry/beacon_definitions.h"

namespace vornal::document {

// One pass: the log of a full pass runs to megabytes, and a replace over the
// converted text added much to the time the debug tab needs for it.
QString logText(std::string_view bytes) {
  // A mark takes two characters: room for one more per CR or LF, of which
  // most are the pairs that end lines and take none.
  const auto breaks = std::count_if(bytes.begin(), bytes.end(), [](char c) { return c == '\r' || c == '\n'; });
  QString text(static_cast<qsizetype>(bytes.size()) + static_cast<qsizetype>(breaks), Qt::Uninitialized);
  QChar* out = text.data();
  qsizetype length = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char byte = bytes[i];
    if (byte == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    const bool lineEnd = byte == '\n' && i > 0 && bytes[i - 1] == '\r';
    // A lone CR or LF (inside a reception time) would split a frame's line.
    if (byte == '\r' || (byte == '\n' && !lineEnd)) {
      out[length++] = QLatin1Char('\\');
      out[length++] = QLatin1Char(byte == '\r' ? 'r' : 'n');
      continue;
    }
    out[length++] = QChar(static_cast<uchar>(byte));
  }
  text.truncate(length);
  return text;
}

DecoderDocument::DecoderDocument(QObject* parent)
    : QObject(parent),
      store_(std::make_unique<telemetry::RecordStore>(telemetry::kRecordCapacity)),
      importer_(*store_),
      reader_(importer_),
      decimalSeparator_(exports::decimalSeparatorFromEnvironment()) {}

DecoderDocument::~DecoderDocument() = default;

QString DecoderDocument::inputPathText() const {
  return QFile::decodeName(QByteArray::fromStdString(inputPath()));
}

void DecoderDocument::beginImport() {
  emit importStarted();
  live_ = false;
  archiveSpan_.reset();
  spanRecords_.reset();
  if (windowStore_) {
    windowStore_.reset();
    emit storeReplaced(*store_);
  }
  store_->resetStore();
}

void DecoderDocument::showArchiveRecords(std::unique_ptr<telemetry::RecordStore> records,
                                         std::string outputPath, ArchiveSpan span) {
  beginImport();
  if (span.connect) archiveSpan_ = std::move(span);
  windowStore_ = std::move(records);
  importer_.setInputPath(std::move(outputPath));
  emit storeReplaced(*windowStore_);
  finishImport();
  emit fileFinished();
}

void DecoderDocument::showArchiveSpan(std::shared_ptr<const archive::SpanIndex> index, std::string outputPath,
                                      ArchiveSpan span) {
  beginImport();
  spanRecords_ = std::make_unique<SpanRecordCache>(std::move(index), span.connect);
  connect(spanRecords_.get(), &SpanRecordCache::pageArrived, this, &DecoderDocument::spanRecordsArrived);
  connect(spanRecords_.get(), &SpanRecordCache::readFailed, this, &DecoderDocument::spanReadFailed);
  archiveSpan_ = std::move(span);
  // Nothing is ever written to it: its pages are never touched.
  windowStore_ = std::make_unique<telemetry::RecordStore>(telemetry::kRecordCapacity);
  importer_.setInputPath(std::move(outputPath));
  emit storeReplaced(*windowStore_);
  finishImport();
  emit fileFinished();
}

int DecoderDocument::recordCount(telemetry::BeaconType type) const {
  return spanRecords_ ? spanRecords_->recordCount(type) : store().recordCount(type);
}

std::optional<telemetry::RecordView> DecoderDocument::recordAt(telemetry::BeaconType type, int position) const {
  if (spanRecords_) {
    // Past its type's last record a position shows the empty record, as in
    // a store sized to the span's longest list.
    if (position > spanRecords_->recordCount(type) && position >= 1) {
      return windowStore_->recordAt(type, telemetry::RecordPosition(1));
    }
    return spanRecords_->recordAt(type, position);
  }
  if (position < 1 || position > store().capacity()) return std::nullopt;
  return store().recordAt(type, telemetry::RecordPosition(position));
}

std::optional<int> DecoderDocument::positionOfReception(telemetry::BeaconType type, std::int64_t id) const {
  return spanRecords_ ? spanRecords_->positionOf(type, id) : std::nullopt;
}

void DecoderDocument::setFileList(const QStringList& paths) { fileList_ = paths; }

void DecoderDocument::readFileList() {
  cancelRequested_ = false;
  // A copy: a receiver may start nothing new, but the list must not change
  // under the loop either way.
  const QStringList files = fileList_;
  bool fileNamed = false;
  for (const QString& path : files) {
    if (cancelRequested_) break;
    importer_.setInputPath(QFile::encodeName(path).toStdString());
    emit fileStarted(path);
    const input::FrameFileResult result = readFileInSlices();
    std::optional<std::string> message =
        result.error ? result.error : input::skippedLinesMessage(importer_.inputPath(), result.skipped);
    if (!message) message = input::noFramesMessage(importer_.inputPath(), result);
    if (message) {
      // Paths went to the importer in the local 8-bit encoding, and the C
      // library words its reasons in the same one.
      emit fileFailed(QString::fromLocal8Bit(message->data(), static_cast<qsizetype>(message->size())));
      fileNamed = true;
    }
    emit fileFinished();
  }
  finishImport();
  // What went wrong with a file says more than the limit, and stays in view.
  if (fileNamed || cancelRequested_) return;
  QStringList limits;
  for (const std::string& line : input::recordLimitLines(store())) limits << QString::fromStdString(line);
  if (!limits.isEmpty()) emit recordLimitReached(limits.join(QStringLiteral("; ")));
}

input::FrameFileResult DecoderDocument::readFileInSlices() {
  input::FileChunks file;
  if (std::optional<std::string> error = file.open(importer_.inputPath())) {
    input::FrameFileResult failed;
    failed.error = std::move(error);
    return failed;
  }
  const qint64 fileSize = QFileInfo(inputPathText()).size();
  qint64 read = 0;
  bool cancelled = false;
  // Between two chunks the log cut so far goes to the views and the window
  // answers; the file is never held whole, so memory stays the same for any size.
  const auto next = [&](std::span<const std::uint8_t>& chunk) -> std::optional<std::string> {
    if (read > 0) {
      emitTakenLog();
      emit fileProgress(read, std::max(fileSize, read));
      if (cancelRequested_) {
        cancelled = true;
        chunk = {};
        return std::nullopt;
      }
    }
    std::optional<std::string> error = file.read(chunk);
    read += static_cast<qint64>(chunk.size());
    return error;
  };
  // Every file is read by its content (KISS or a text format of frames),
  // whichever command chose it.
  input::FrameFileResult result = input::readFrameChunks(next, importer_, std::nullopt);
  emitTakenLog();
  if (cancelled && read < fileSize) {
    emit importCancelled(inputPathText() +
                         QStringLiteral(": reading cancelled after %1 of %2 bytes; the records read so far are kept")
                             .arg(read)
                             .arg(fileSize));
  }
  return result;
}

void DecoderDocument::finishImport() {
  QStringList counts;
  if (spanRecords_) {
    // The lines input::countLines makes of a store, from the span's counts.
    const archive::SpanIndex& index = spanRecords_->index();
    for (std::size_t slot = 0; slot < telemetry::kBeaconTypes.size(); ++slot) {
      counts << QStringLiteral("type %1: %2").arg(telemetry::kBeaconTypes[slot].number).arg(index.ids[slot].size());
    }
  } else {
    for (const std::string& line : input::countLines(store())) {
      counts << QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size()));
    }
  }
  emit importFinished(counts);
}

void DecoderDocument::beginLiveImport(std::string inputPath, input::KissCapture* capture) {
  beginImport();
  live_ = true;
  importer_.setInputPath(std::move(inputPath));
  reader_.reset();
  reader_.setCapture(capture);
}

std::optional<std::string> DecoderDocument::feedLive(std::span<const std::uint8_t> chunk) {
  const int totalBefore = totalRecords();
  std::optional<std::string> error = reader_.feed(chunk);
  emitTakenLog();
  if (totalRecords() != totalBefore) emit recordsAppended();
  return error;
}

void DecoderDocument::endLiveImport() {
  // A frame cut off by the end never joins the first of the next reception.
  reader_.reset();
  reader_.setCapture(nullptr);
  finishImport();
}

int DecoderDocument::totalRecords() const {
  int total = 0;
  for (telemetry::BeaconType type : telemetry::kBeaconTypes) total += store().recordCount(type);
  return total;
}

void DecoderDocument::emitTakenLog() {
  // The log lives on in what the views keep of it; the importer's copy of a
  // full pass would be megabytes more for as long as the program runs.
  std::string log = importer_.takeDebugLog();
  if (log.empty()) return;
  // One signal for the whole file: the log of a large pass runs to megabytes,
  // and a line at a time would take minutes to show. The last line ending is
  // dropped, as a shown log starts each append on a line of its own.
  QString text = logText(log);
  std::string().swap(log);
  if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
  emit logAppended(text);
}

}  // namespace vornal::document
