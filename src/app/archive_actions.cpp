#include "app/archive_actions.h"

#include <exception>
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
#include "archive/span_reader.h"
#include "document/decoder_document.h"

namespace vornal::app {
namespace {

QString fromStd(const std::string& text) { return QString::fromStdString(text); }

QString localText(const std::string& text) {
  return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

QString dayText(std::int64_t instant) {
  return fromStd(archive::utcTimeText(instant).substr(0, 10));
}

// The archive's own message names it (password masked) and the reason.
QString faultText(const std::exception& error) { return fromStd(error.what()); }

// The wait cursor while the archive is read or written.
class BusyCursor {
 public:
  BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { QApplication::restoreOverrideCursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace

QString stationName() {
  const QString host = QSysInfo::machineHostName();
  return host.isEmpty() ? QStringLiteral("localhost") : host;
}

QString groupedCount(qint64 count) { return QLocale(QLocale::English).toString(count); }

ArchiveActions::ArchiveActions(document::DecoderDocument& document, QMenu* fileMenu, QWidget* window)
    : QObject(window),
      document_(document),
      window_(window),
      askChoice_([](QWidget* parent, const ArchiveChoice& proposed) -> std::optional<ArchiveChoice> {
        ArchiveDialog dialog(proposed, parent);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return dialog.choice();
      }) {
  open_ = new QAction(QStringLiteral("Open Archive\u2026"), this);
  open_->setObjectName(QStringLiteral("MenuFileOpenArchive"));
  add_ = new QAction(QStringLiteral("Add to Archive"), this);
  add_->setObjectName(QStringLiteral("MenuFileAddToArchive"));
  QAction* exit = nullptr;
  for (QAction* item : fileMenu->actions()) {
    if (item->objectName() == QStringLiteral("MenuFileExit")) exit = item;
  }
  fileMenu->insertActions(exit, {open_, add_});
  connect(open_, &QAction::triggered, this, &ArchiveActions::openArchive);
  connect(add_, &QAction::triggered, this, &ArchiveActions::addToArchive);
  last_.outputFolder = QDir::homePath();
}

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
  stateFile_ = file;
  if (file.isEmpty() || !QFileInfo(file).isFile()) return;
  const QSettings state(file, QSettings::IniFormat);
  const QString location = state.value(QStringLiteral("archive/location")).toString();
  const QString folder = state.value(QStringLiteral("archive/outputFolder")).toString();
  if (!location.isEmpty()) location_ = location;
  if (!folder.isEmpty() && QFileInfo(folder).isDir()) last_.outputFolder = folder;
  bool known = false;
  const int span = state.value(QStringLiteral("archive/window")).toInt(&known);
  if (known && span >= static_cast<int>(WindowSpan::Last24Hours) && span < static_cast<int>(WindowSpan::Chosen)) {
    last_.span = static_cast<WindowSpan>(span);
  }
}

void ArchiveActions::keepChoice() {
  if (stateFile_.isEmpty()) return;
  QDir().mkpath(QFileInfo(stateFile_).absolutePath());
  QSettings state(stateFile_, QSettings::IniFormat);
  state.setValue(QStringLiteral("archive/location"),
                 fromStd(archive::locationWithoutPassword(location_.toStdString())));
  state.setValue(QStringLiteral("archive/outputFolder"), last_.outputFolder);
  // A quick window is kept; dates of one's own choosing belong to this run.
  if (last_.span && *last_.span != WindowSpan::Chosen) {
    state.setValue(QStringLiteral("archive/window"), static_cast<int>(*last_.span));
  }
  state.sync();
  if (state.status() != QSettings::NoError) {
    emit statusReported(QStringLiteral("the archive chosen could not be kept for the next start in ") + stateFile_);
  }
}

QString ArchiveActions::location() const {
  if (!location_.isEmpty()) return location_;
  try {
    return fromStd(archive::defaultArchivePath());
  } catch (const std::exception&) {
    return {};  // no home folder: the user names the archive
  }
}

void ArchiveActions::openArchive() {
  ArchiveChoice proposed = last_;
  proposed.location = location();
  const std::optional<ArchiveChoice> chosen = askChoice_ ? askChoice_(window_, proposed) : std::nullopt;
  if (chosen) showWindow(*chosen);
}

bool ArchiveActions::showWindow(const ArchiveChoice& choice) {
  const std::string location = choice.location.toStdString();
  archive::SpanRecords window;
  std::string described = archive::maskedLocation(location);
  try {
    const BusyCursor busy;
    const std::unique_ptr<archive::Archive> opened = archive::openExistingArchive(location);
    described = opened->describe();
    archive::SpanQuery query{choice.from, choice.toExclusive, std::nullopt, choice.eachReception};
    if (choice.station) query.station = choice.station->toStdString();
    window = archive::loadSpan(*opened, query, [&location] { return archive::openExistingArchive(location); });
  } catch (const std::exception& error) {
    emit statusReported(faultText(error));
    return false;
  }
  location_ = choice.location;
  last_ = choice;

  const std::optional<std::int64_t> first = choice.from ? choice.from : window.first;
  const std::optional<std::int64_t> last = choice.toExclusive ? std::optional(*choice.toExclusive - 1) : window.last;
  const QString name = archiveOutputName(choice.location, first, last, choice.station);
  const QString folder = choice.outputFolder.isEmpty() ? QDir::homePath() : choice.outputFolder;
  const std::int64_t total = window.total;
  document::ArchiveSpan span;
  span.connect = [location] { return archive::openExistingArchive(location); };
  span.from = first.value_or(0);
  span.toExclusive = last ? *last + 1 : span.from + 1;
  if (choice.station) span.station = choice.station->toStdString();
  span.eachReception = choice.eachReception;
  document_.showArchiveRecords(std::move(window.store),
                               QFile::encodeName(QDir(folder).filePath(name)).toStdString(), std::move(span));

  QString status = QStringLiteral("archive ") + fromStd(described);
  if (choice.station) status += QStringLiteral(", station ") + *choice.station;
  const QString unit = choice.eachReception ? QStringLiteral(" reception") : QStringLiteral(" beacon");
  status += QStringLiteral(": ") + groupedCount(total) + unit + (total == 1 ? QString() : QStringLiteral("s"));
  if (first && last) status += QStringLiteral(", ") + dayText(*first) + QStringLiteral(" \u2026 ") + dayText(*last);
  emit statusReported(status);
  keepChoice();
  return true;
}

void ArchiveActions::addToArchive() {
  if (document_.showsArchive()) {
    emit statusReported(QStringLiteral("the records on show come from the archive"));
    return;
  }
  std::vector<std::string> files;
  if (document_.showsLiveImport()) {
    files.push_back(document_.inputPath());
  } else {
    for (const QString& path : document_.fileList()) files.push_back(QFile::encodeName(path).toStdString());
  }
  if (files.empty() || files.front().empty()) {
    emit statusReported(QStringLiteral("nothing to add: no file has been read"));
    return;
  }
  // The files are decoded again as one import: the archive keeps the bytes
  // the decoder read, which the store on show does not hold.
  const std::string where = location().toStdString();
  archive::IngestReport report;
  std::string described = archive::maskedLocation(where);
  try {
    const BusyCursor busy;
    const std::unique_ptr<archive::Archive> opened = archive::openArchive(where);
    described = opened->describe();
    report = archive::ingestFiles(*opened, files, stationName().toStdString());
  } catch (const std::exception& error) {
    emit statusReported(faultText(error));
    return;
  }
  for (const std::string& skipped : report.skippedLines) emit statusReported(localText(skipped));
  for (const std::string& none : report.noFrames) emit statusReported(localText(none));
  if (!report.committed) {
    for (const std::string& error : report.fileErrors) emit statusReported(localText(error));
    emit statusReported(QStringLiteral("nothing was added to ") + fromStd(described));
    return;
  }
  const auto& counts = report.counts;
  const std::int64_t added = std::accumulate(counts.added.begin(), counts.added.end(), std::int64_t{0});
  const std::int64_t present = std::accumulate(counts.present.begin(), counts.present.end(), std::int64_t{0});
  // A beacon another station received already is there, yet this station's
  // reception of it is new: both counts, as vornal-archive ingest gives them.
  const std::int64_t receptions = counts.receptionsAdded;
  emit statusReported(fromStd(described) + QStringLiteral(": ") + groupedCount(added) +
                      QStringLiteral(" beacons added, ") + groupedCount(present) +
                      QStringLiteral(" already there; ") + groupedCount(receptions) +
                      (receptions == 1 ? QStringLiteral(" reception added") : QStringLiteral(" receptions added")));
}

}  // namespace vornal::app
