#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <QObject>
#include <QString>
#include <QStringList>

#include "document/archive_span.h"
#include "document/span_record_cache.h"
#include "input/kiss_import.h"
#include "input/kiss_stream.h"
#include "input/text_frames.h"
#include "telemetry/record_store.h"

namespace vornal::document {

// Latin-1 log bytes as text, every CR LF one line break; a lone CR or LF shows
// as the two characters "\r" or "\n" (which every font has), so that every
// frame keeps one line.
QString logText(std::string_view bytes);

// Front-ends only change the decoded data through this class.
//
// The decoded pass of the desktop program: the record store, the importer with
// its debug log and input path, the file list of the last confirmed choice and
// the decimal separator that boxes, tooltips and exports share. The window,
// the record viewer, the chart, live reception, the exports and the screenshot
// read it and follow its signals; none of them reaches into another's widgets.
//
// A file import: beginImport(), then setFileList() when the user confirmed a
// choice, then readFileList(). A live import: beginLiveImport(), feedLive() per
// received chunk, endLiveImport().
class DecoderDocument : public QObject {
  Q_OBJECT

 public:
  explicit DecoderDocument(QObject* parent = nullptr);
  ~DecoderDocument() override;

  // The records on show: the import's, or those of an archive window.
  const telemetry::RecordStore& store() const { return windowStore_ ? *windowStore_ : *store_; }
  const input::KissImporter& importer() const { return importer_; }
  // The file the last import read (or the capture of a live one), in the local
  // 8-bit encoding; empty before the first import.
  const std::string& inputPath() const { return importer_.inputPath(); }
  QString inputPathText() const;
  void setInputPath(std::string path) { importer_.setInputPath(std::move(path)); }
  // The files of the last confirmed choice, in reading order.
  const QStringList& fileList() const { return fileList_; }
  // Of the value boxes, chart tooltips and exports alike, so that a report and
  // the CSV files of one pass agree with what the window shows.
  char decimalSeparator() const { return decimalSeparator_; }

  // Announces a new import and empties the store; the file list stays.
  void beginImport();
  void setFileList(const QStringList& paths);
  // Reads every file of the list into the store, appending.
  void readFileList();
  // Every import ends on the count lines of the store.
  void finishImport();
  // Stops a file import after the slice being read: the records so far stay,
  // the files after it are not read, and the import finishes as usual.
  void cancelImport() { cancelRequested_ = true; }

  // Live reception: `inputPath` (the capture) becomes the input path, the store
  // is emptied, and the chunks fed in go through the same import path as a
  // file, each frame also appended to `capture` when one is given.
  void beginLiveImport(std::string inputPath, input::KissCapture* capture);
  // Returns the capture's write error, if any.
  std::optional<std::string> feedLive(std::span<const std::uint8_t> chunk);
  // The same live import goes on over a new connection: a frame cut off by
  // the old one never joins the first of the new.
  void restartLiveStream() { reader_.reset(); }
  void endLiveImport();
  // The clock that dates frames arriving without a timestamp frame.
  void setLiveClock(input::ClockText clock) { reader_.setClock(std::move(clock)); }

  int totalRecords() const;

  // An archive window goes on show in place of the import, as a finished
  // import does (importStarted, storeReplaced, importFinished, fileFinished).
  // `outputPath` names the exports (its folder and base name); it becomes the
  // input path. The next import shows its own store again.
  // `span` says where they come from; a span without a connection source
  // leaves archiveSpan() empty.
  void showArchiveRecords(std::unique_ptr<telemetry::RecordStore> records, std::string outputPath,
                          ArchiveSpan span = {});
  // An archive span on show as its ids alone, its records read on demand
  // (recordAt): the same signals as showArchiveRecords. store() is then an
  // empty store; the views read the span through recordCount and recordAt.
  void showArchiveSpan(std::shared_ptr<const archive::SpanIndex> index, std::string outputPath, ArchiveSpan span);
  bool showsArchive() const { return windowStore_ != nullptr; }
  // The span on show when it is read on demand; nullptr otherwise.
  const SpanRecordCache* spanRecords() const { return spanRecords_.get(); }

  // The records on show, of the store or of a span read on demand. A record of
  // a span whose page is not at hand yet is nothing, and is asked for:
  // spanRecordsArrived() follows.
  int recordCount(telemetry::BeaconType type) const;
  std::optional<telemetry::RecordView> recordAt(telemetry::BeaconType type, int position) const;
  // The position (1 = first) among the type's records on show of the
  // archive's reception `id`: nothing unless a span read on demand holds it.
  std::optional<int> positionOfReception(telemetry::BeaconType type, std::int64_t id) const;
  // The span of the archive records on show; nullptr when none are on show
  // or their source is unknown.
  const ArchiveSpan* archiveSpan() const { return archiveSpan_ ? &*archiveSpan_ : nullptr; }
  // Whether the records on show came from a live reception (its capture is
  // the input path) rather than from the file list.
  bool showsLiveImport() const { return live_; }

  // Called for every data frame of a known type the import decodes, live or
  // from a file; an empty hook ends it.
  void setDispatchHook(input::DispatchHook hook) { importer_.setDispatchHook(std::move(hook)); }

 signals:
  // An import is about to empty the store (anything still running ends here).
  void importStarted();
  // A file of the list is about to be read.
  void fileStarted(const QString& path);
  // A file could not be read: the reason, naming the file.
  void fileFailed(const QString& reason);
  // Of the file being read, `done` of `total` is done: its bytes count once
  // for reading them and once for importing them. A receiver may let the
  // event loop run and call cancelImport().
  void fileProgress(qint64 done, qint64 total);
  // The file being read was cancelled: what was read and what stays.
  void importCancelled(const QString& message);
  // A file of the list has been read, whether or not it could be.
  void fileFinished();
  // New records arrived during a live import.
  void recordsAppended();
  // The debug log grew by `text`, one line break per line, without the last
  // one. The document keeps no copy: a view that shows the log keeps its own.
  void logAppended(const QString& text);
  // The import is over: one line per beacon type with its record count.
  void importFinished(const QStringList& countLines);
  // The files read held more beacons of some type than its list keeps: the
  // notice naming each such type (not after a file failed, was cancelled or
  // had lines skipped, whose message stays in view).
  void recordLimitReached(const QString& notice);
  // store() is another object from now on; whoever keeps it reads this one.
  void storeReplaced(const telemetry::RecordStore& store);
  // Records of the span on show that were asked for have arrived.
  void spanRecordsArrived();
  // Records of the span on show could not be read: naming the archive and why.
  void spanReadFailed(const QString& reason);

 private:
  // Reads the file of the input path into the store, a KISS file in slices.
  input::FrameFileResult readFileInSlices();
  // Hands the importer's new log lines to the views and lets go of them.
  void emitTakenLog();

  std::unique_ptr<telemetry::RecordStore> store_;
  std::unique_ptr<telemetry::RecordStore> windowStore_;  // an archive window on show
  std::optional<ArchiveSpan> archiveSpan_;
  std::unique_ptr<SpanRecordCache> spanRecords_;  // a span read on demand
  bool live_ = false;
  input::KissImporter importer_;
  input::KissStreamReader reader_;
  QStringList fileList_;
  char decimalSeparator_ = '.';
  bool cancelRequested_ = false;
};

}  // namespace vornal::document
