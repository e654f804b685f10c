/*
 * Adds "Open Archive…" and "Add to Archive" to a window's File menu and runs both off the window
 * thread through runOffWindowThread. Opening asks for an archive choice, reads a span index in a
 * background job, hands the resulting span to the document, then stores the choice in a desktop
 * state file. Adding decodes the files on show again as one ingest through a wrapper archive whose
 * sessions throw once Cancel is pressed. Each job writes into a shared struct that its lambda
 * holds by value, so the struct outlives an abandoned job, and every outcome reaches the user as a
 * statusReported text.
 */
#include "app/archive_actions.h"

#include <chrono>
#include <exception>
#include <stdexcept>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMenu>
#include <QSettings>
#include <QSysInfo>

#include "archive/archive.h"
#include "archive/archive_io.h"
#include "app/archive_work.h"
#include "archive/span_pages.h"
#include "archive/span_reader.h"
#include "document/decoder_document.h"

namespace vornal::app {
namespace {

QString fromStd(const std::string& text) { return QString::fromStdString(text); }

// Report texts are decoded from the local 8-bit encoding, with the explicit size so the whole byte
// string is taken.
QString localText(const std::string& text) {
  return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

// The first ten characters of the archive's UTC time text, used for the day range of the status
// line.
QString dayText(std::int64_t instant) {
  return fromStd(archive::utcTimeText(instant).substr(0, 10));
}


// Thrown out of an ingest whose Cancel was pressed: the session, never
// committed, is rolled back as it is destroyed.
class IngestStopped : public std::runtime_error {
 public:
  // Caught only in addToArchive's job, where it marks the ingest as cancelled.
  IngestStopped() : std::runtime_error("adding cancelled") {}
};

// An ingest session that stops at the next frame once Cancel is pressed, and
// refuses to commit after it. Counts the frames for the progress dialog.
class StoppableSession final : public archive::IngestSession {
 public:
  // Takes ownership of the real session and forwards to it, adding only the Cancel checks and the
  // frame count.
  StoppableSession(std::unique_ptr<archive::IngestSession> session, WorkProgress& progress)
      : session_(std::move(session)), progress_(progress) {}
  void setSource(const std::string& source) override { session_->setSource(source); }
  // Each frame goes through step first, so a frame that arrives after Cancel is never passed on.
  void add(const archive::FrameRow& row) override {
    step();
    session_->add(row);
  }
  bool addKnown(const archive::FrameRow& row) override {
    step();
    return session_->addKnown(row);
  }
  // Checked once more here, so a Cancel pressed after the last frame still leaves the session
  // uncommitted.
  archive::IngestCounts commit() override {
    if (progress_.cancelled) throw IngestStopped();
    return session_->commit();
  }

 private:
  // Throws before counting, so done counts only frames that were forwarded.
  void step() {
    if (progress_.cancelled) throw IngestStopped();
    ++progress_.done;
  }
  std::unique_ptr<archive::IngestSession> session_;
  // Not owned: the WorkProgress must outlive the session.
  WorkProgress& progress_;
};

// The archive as it is, but its ingests stoppable.
class StoppableIngest final : public archive::Archive {
 public:
  // Every member forwards to the wrapped archive except beginIngest, which wraps each session it
  // returns.
  StoppableIngest(archive::Archive& archive, WorkProgress& progress) : archive_(archive), progress_(progress) {}
  std::string describe() const override { return archive_.describe(); }
  std::unique_ptr<archive::IngestSession> beginIngest(const std::string& station) override {
    return std::make_unique<StoppableSession>(archive_.beginIngest(station), progress_);
  }
  void exportRecords(const archive::ExportQuery& query, const RecordSink& sink) override {
    archive_.exportRecords(query, sink);
  }
  std::int64_t countRecords(const archive::ExportQuery& query) override { return archive_.countRecords(query); }
  archive::ArchiveInfo info() override { return archive_.info(); }
  void setLockWait(std::chrono::milliseconds wait) override { archive_.setLockWait(wait); }
  void interrupt() override { archive_.interrupt(); }
  bool postgres() const override { return archive_.postgres(); }
  void readRows(const std::string& sql, const std::vector<archive::SqlParam>& params,
                const archive::SqlRowSink& sink) override {
    archive_.readRows(sql, params, sink);
  }

 private:
  archive::Archive& archive_;
  WorkProgress& progress_;
};

}  // namespace

// An empty host name falls back to "localhost", so the station is never empty.
QString stationName() {
  const QString host = QSysInfo::machineHostName();
  return host.isEmpty() ? QStringLiteral("localhost") : host;
}

// Uses the English locale whatever the user's locale, so 12345 always reads "12,345".
QString groupedCount(qint64 count) { return QLocale(QLocale::English).toString(count); }

ArchiveActions::ArchiveActions(document::DecoderDocument& document, QMenu* fileMenu, QWidget* window)
    : QObject(window),
      document_(document),
      window_(window),
      askChoice_([](QWidget* parent, const ArchiveChoice& proposed) -> std::optional<ArchiveChoice> {
        // The default chooser returns nothing unless the dialog is accepted; openArchive then does
        // nothing.
        ArchiveDialog dialog(proposed, parent);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return dialog.choice();
      }) {
  open_ = new QAction(QStringLiteral("Open Archive\u2026"), this);
  open_->setObjectName(QStringLiteral("MenuFileOpenArchive"));
  add_ = new QAction(QStringLiteral("Add to Archive"), this);
  add_->setObjectName(QStringLiteral("MenuFileAddToArchive"));
  // If no item is named MenuFileExit, exit stays null and insertActions appends both actions at
  // the end of the menu.
  QAction* exit = nullptr;
  for (QAction* item : fileMenu->actions()) {
    if (item->objectName() == QStringLiteral("MenuFileExit")) exit = item;
  }
  fileMenu->insertActions(exit, {open_, add_});
  connect(open_, &QAction::triggered, this, &ArchiveActions::openArchive);
  connect(add_, &QAction::triggered, this, &ArchiveActions::addToArchive);
  // Home folder until rememberChoicesIn finds a kept folder that still exists.
  last_.outputFolder = QDir::homePath();
}

// Returns empty when neither XDG_STATE_HOME nor HOME is absolute; with only HOME=/home/u it gives
// /home/u/.local/state/vornal/desktop.ini.
QString desktopStateFile() {
  // Only an absolute XDG_STATE_HOME counts, as the base directory rules say.
  QString base = qEnvironmentVariable("XDG_STATE_HOME");
  if (!QDir::isAbsolutePath(base)) {
    const QString home = qEnvironmentVariable("HOME");
    if (!QDir::isAbsolutePath(home)) return {};
    base = QDir(home).filePath(QStringLiteral(".local/state"));
  }
  return QDir(base).filePath(QStringLiteral("vornal/desktop.ini"));
}

void ArchiveActions::rememberChoicesIn(const QString& file) {
  // The path is kept even when the file does not exist yet, so keepChoice can create it later.
  stateFile_ = file;
  if (file.isEmpty() || !QFileInfo(file).isFile()) return;
  const QSettings state(file, QSettings::IniFormat);
  const QString location = state.value(QStringLiteral("archive/location")).toString();
  const QString folder = state.value(QStringLiteral("archive/outputFolder")).toString();
  if (!location.isEmpty()) location_ = location;
  if (!folder.isEmpty() && QFileInfo(folder).isDir()) last_.outputFolder = folder;
  bool known = false;
  const int span = state.value(QStringLiteral("archive/window")).toInt(&known);
  // Only a stored number from Last24Hours up to, but not including, Chosen is taken, so chosen
  // dates and unknown numbers are ignored.
  if (known && span >= static_cast<int>(WindowSpan::Last24Hours) && span < static_cast<int>(WindowSpan::Chosen)) {
    last_.span = static_cast<WindowSpan>(span);
  }
}

void ArchiveActions::keepChoice() {
  if (stateFile_.isEmpty()) return;
  // Creates the parent folder first, since QSettings cannot write into a missing one.
  QDir().mkpath(QFileInfo(stateFile_).absolutePath());
  QSettings state(stateFile_, QSettings::IniFormat);
  // The location is stored with its password removed.
  state.setValue(QStringLiteral("archive/location"),
                 fromStd(archive::locationWithoutPassword(location_.toStdString())));
  state.setValue(QStringLiteral("archive/outputFolder"), last_.outputFolder);
  // A quick window is kept; dates of one's own choosing belong to this run.
  if (last_.span && *last_.span != WindowSpan::Chosen) {
    state.setValue(QStringLiteral("archive/window"), static_cast<int>(*last_.span));
  }
  state.sync();
  // A failed write only reports a status; the choice still holds for this run.
  if (state.status() != QSettings::NoError) {
    emit statusReported(QStringLiteral("the archive chosen could not be kept for the next start in ") + stateFile_);
  }
}

QString ArchiveActions::location(bool forWriting) const {
  // A location chosen earlier wins over the default path.
  if (!location_.isEmpty()) return location_;
  try {
    return fromStd(archive::defaultArchivePath(forWriting));
  } catch (const std::exception&) {
    return {};  // no home folder: the user names the archive
  }
}

void ArchiveActions::openArchive() {
  ArchiveChoice proposed = last_;
  proposed.location = location();
  // With no chooser set, nothing is asked and nothing opens.
  const std::optional<ArchiveChoice> chosen = askChoice_ ? askChoice_(window_, proposed) : std::nullopt;
  if (chosen) showWindow(*chosen);
}

// Returns true only when the index was read and handed to the document; otherwise location_ and
// last_ stay as they were.
bool ArchiveActions::showWindow(const ArchiveChoice& choice) {
  const std::string location = choice.location.toStdString();
  archive::SpanQuery query{choice.from, choice.toExclusive, std::nullopt, choice.eachReception};
  if (choice.station) query.station = choice.station->toStdString();

  // Written by the reading thread, read here only once it has ended: after a
  // Cancel it may run on alone for a while, and keeps this alive.
  struct Opened {
    std::string described;
    std::shared_ptr<archive::SpanIndex> index;
    std::optional<std::string> failure;
  };
  // Shared with the reading lambda, which captures it by value, so an abandoned job writes into
  // memory that still exists.
  auto opened = std::make_shared<Opened>();
  opened->described = archive::maskedLocation(location);
  const WorkEnd end = runOffWindowThread(
      window_, QStringLiteral("Reading ") + fromStd(opened->described) + QStringLiteral("…"), OnCancel::Abandon,
      [opened, location, query](WorkProgress& progress) {
        try {
          const std::unique_ptr<archive::Archive> archive = archive::openExistingArchive(location);
          const WorkProgress::Attached attached(progress, *archive);
          opened->described = archive->describe();
          opened->index = std::make_shared<archive::SpanIndex>(
              archive::readSpanIndex(*archive, query, [&progress](std::int64_t read, std::int64_t expected) {
                progress.total = expected;
                progress.done = read;
                return !progress.cancelled;
              }));
        } catch (const archive::SpanReadStopped&) {
          // Cancelled: nobody looks at the result.
        } catch (const archive::ArchiveCancelled&) {
          // The same, stopped inside a statement.
        } catch (const std::exception& error) {
          opened->failure = error.what();
        }
      });
  // Both a cancel and an abandoned job end here, and the document keeps what it shows.
  if (end != WorkEnd::Finished) {
    // Not the job's own name for the archive: the job may still be writing it.
    emit statusReported(fromStd(archive::maskedLocation(location)) +
                        QStringLiteral(": reading cancelled; the records on show stay"));
    return false;
  }
  if (opened->failure || !opened->index) {
    // With no exception and no index, the text is "<described>: not read".
    emit statusReported(fromStd(opened->failure.value_or(opened->described + ": not read")));
    return false;
  }
  const std::string described = opened->described;
  const archive::SpanIndex& window = *opened->index;
  // Only a successful read replaces the remembered location and choice.
  location_ = choice.location;
  last_ = choice;

  // Chosen dates win over the index's own bounds; toExclusive 1000 gives last = 999, an inclusive
  // bound.
  const std::optional<std::int64_t> first = choice.from ? choice.from : window.first;
  const std::optional<std::int64_t> last = choice.toExclusive ? std::optional(*choice.toExclusive - 1) : window.last;
  const QString name = archiveOutputName(choice.location, first, last, choice.station);
  const QString folder = choice.outputFolder.isEmpty() ? QDir::homePath() : choice.outputFolder;
  const std::int64_t total = window.total;
  document::ArchiveSpan span;
  span.connect = [location] { return archive::openExistingArchive(location); };
  span.from = first.value_or(0);
  // With no last instant the span still covers one instant: no dates and an empty index give from
  // 0, toExclusive 1.
  span.toExclusive = last ? *last + 1 : span.from + 1;
  if (choice.station) span.station = choice.station->toStdString();
  span.eachReception = choice.eachReception;
  span.query = query;
  // The output path is handed over in the file system's encoding.
  document_.showArchiveSpan(opened->index, QFile::encodeName(QDir(folder).filePath(name)).toStdString(),
                            std::move(span));

  QString status = QStringLiteral("archive ") + fromStd(described);
  if (choice.station) status += QStringLiteral(", station ") + *choice.station;
  const QString unit = choice.eachReception ? QStringLiteral(" reception") : QStringLiteral(" beacon");
  // total 1 gives "1 beacon", and any other total, 0 included, takes the plural.
  status += QStringLiteral(": ") + groupedCount(total) + unit + (total == 1 ? QString() : QStringLiteral("s"));
  if (first && last) status += QStringLiteral(", ") + dayText(*first) + QStringLiteral(" \u2026 ") + dayText(*last);
  emit statusReported(status);
  // The choice is kept only after a successful open.
  keepChoice();
  return true;
}

void ArchiveActions::addToArchive() {
  // Records read from the archive are not added back to it.
  if (document_.showsArchive()) {
    emit statusReported(QStringLiteral("the records on show come from the archive"));
    return;
  }
  std::vector<std::string> files;
  // A live import contributes its single input path; otherwise every file on show is encoded for
  // the file system.
  if (document_.showsLiveImport()) {
    files.push_back(document_.inputPath());
  } else {
    for (const QString& path : document_.fileList()) files.push_back(QFile::encodeName(path).toStdString());
  }
  // Also covers a live import whose input path is empty.
  if (files.empty() || files.front().empty()) {
    emit statusReported(QStringLiteral("nothing to add: no file has been read"));
    return;
  }
  // The files are decoded again as one import: the archive keeps the bytes
  // the decoder read, which the store on show does not hold.
  struct Added {
    std::string described;
    archive::IngestReport report;
    std::optional<std::string> failure;
    bool cancelled = false;
  };
  const std::string where = writeLocation().toStdString();
  auto job = std::make_shared<Added>();
  job->described = archive::maskedLocation(where);
  const QString station = stationName();
  // WaitForJob: after Cancel the job is normally waited for, so its rollback has happened before
  // the cancel is reported.
  const WorkEnd end = runOffWindowThread(window_, QStringLiteral("Adding to ") + fromStd(job->described) + QStringLiteral("\u2026"),
                     OnCancel::WaitForJob,
                     [job, where, files, station = station.toStdString()](WorkProgress& progress) {
                       try {
                         const std::unique_ptr<archive::Archive> opened = archive::openArchive(where);
                         job->described = opened->describe();
                         const WorkProgress::Attached attached(progress, *opened);
                         StoppableIngest stoppable(*opened, progress);
                         job->report = archive::ingestFiles(stoppable, files, station);
                       } catch (const IngestStopped&) {
                         job->cancelled = true;
                       } catch (const archive::ArchiveCancelled&) {
                         // Rolled back: a statement interrupted ends the transaction.
                         job->cancelled = true;
                       } catch (const std::exception& error) {
                         job->failure = error.what();
                       }
                     });
  // Abandoned: the job may still be writing, so job is not read and nothing is reported.
  if (end == WorkEnd::Abandoned) return;  // the job may still be at work
  const std::string described = job->described;
  if (job->cancelled) {
    emit statusReported(QStringLiteral("adding cancelled: nothing was added to ") + fromStd(described));
    return;
  }
  if (job->failure) {
    emit statusReported(fromStd(*job->failure));
    return;
  }
  const archive::IngestReport& report = job->report;
  // Skipped lines and files without frames are reported whether or not the ingest committed.
  for (const std::string& skipped : report.skippedLines) emit statusReported(localText(skipped));
  for (const std::string& none : report.noFrames) emit statusReported(localText(none));
  // Not committed: file errors come first, then one line saying nothing was added.
  if (!report.committed) {
    for (const std::string& error : report.fileErrors) emit statusReported(localText(error));
    emit statusReported(QStringLiteral("nothing was added to ") + fromStd(described));
    return;
  }
  const auto& counts = report.counts;
  // Per-type counts are summed into one beacon total.
  const std::int64_t added = std::accumulate(counts.added.begin(), counts.added.end(), std::int64_t{0});
  const std::int64_t present = std::accumulate(counts.present.begin(), counts.present.end(), std::int64_t{0});
  // A beacon another station received already is there, yet this station's
  // reception of it is new: both counts, as vornal-archive ingest gives them.
  const std::int64_t receptions = counts.receptionsAdded;
  // The reception count decides its own plural: 1 gives "reception added", any other count
  // "receptions added".
  emit statusReported(fromStd(described) + QStringLiteral(": ") + groupedCount(added) +
                      QStringLiteral(" beacons added, ") + groupedCount(present) +
                      QStringLiteral(" already there; ") + groupedCount(receptions) +
                      (receptions == 1 ? QStringLiteral(" reception added") : QStringLiteral(" receptions added")));
}

}  // namespace vornal::app
