/*
 * Asks the user for an archive, a UTC time window, a station, whether to show each reception, and
 * an output folder, and turns the answers into an ArchiveChoice. The constructor fills the widgets
 * from a proposed choice and starts readStations, which opens the archive on a detached thread and
 * posts the sorted station names back through the shared StationReads. Each read carries a number,
 * so only the newest read fills the station box. choice() converts a quick span into seconds at
 * the moment it is called, and accept() holds the dialog open until the output folder exists.
 */
#include "app/archive_dialog.h"

#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "archive/archive.h"

namespace vornal::app {
namespace {

// Seconds in a day; quick windows are whole multiples of it, counted back from the end.
constexpr std::int64_t kDay = 86400;
const QString kTitle = QStringLiteral("Open Archive");
const QString kArchiveFilters = QStringLiteral("Archives (*.sqlite *.db);;All Files (*)");

QString fromStd(const std::string& text) { return QString::fromStdString(text); }

// The UTC calendar day of a second count, for example 0 gives "1970-01-01".
QString dayText(std::int64_t instant) {
  return QDateTime::fromSecsSinceEpoch(instant, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd"));
}

// Keeps ASCII letters, digits, '-' and '_'; anything else, including '.', '/', spaces and
// non-ASCII letters such as 'é', becomes '_', so "a b/c" becomes "a_b_c".
QString safeForFileName(const QString& text) {
  QString safe = text;
  for (QChar& c : safe) {
    if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != QLatin1Char('-') && c != QLatin1Char('_')) {
      c = QLatin1Char('_');
    }
  }
  return safe;
}

}  // namespace

// With now = 1000, Last24Hours gives [1001 - 86400, 1001), which still holds second 1000.
std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>> windowOf(WindowSpan span,
                                                                            std::int64_t now) {
  // The current second belongs to the window.
  const std::int64_t end = now + 1;
  switch (span) {
    case WindowSpan::Last24Hours: return {end - kDay, end};
    case WindowSpan::Last7Days: return {end - 7 * kDay, end};
    case WindowSpan::Last30Days: return {end - 30 * kDay, end};
    case WindowSpan::Everything:
    case WindowSpan::Chosen: break;
  }
  return {std::nullopt, std::nullopt};
}

QString archiveOutputName(const QString& location, std::optional<std::int64_t> first,
                          std::optional<std::int64_t> last, const std::optional<QString>& station) {
  // A server's URI gives no name: any part of it may hold a password.
  const bool server = archive::isPostgresLocation(location.toStdString());
  // Takes the file name up to its first dot, so "rx.main.sqlite" gives "rx"; a name such as
  // ".sqlite" leaves it empty, and an empty name falls back to "archive".
  QString name = server ? QString() : QFileInfo(location).fileName().section(QLatin1Char('.'), 0, 0);
  name = name.isEmpty() ? QStringLiteral("archive") : safeForFileName(name);
  // Dates appear only when both ends are known; a window with one open end is named "-all".
  if (first && last) {
    name += QLatin1Char('-') + dayText(*first) + QLatin1Char('-') + dayText(*last);
  } else {
    name += QStringLiteral("-all");
  }
  if (station) name += QLatin1Char('-') + safeForFileName(*station);
  return name;
}

std::optional<QString> prepareOutputFolder(const QString& folder) {
  if (folder.isEmpty()) return std::nullopt;  // the home folder
  const std::filesystem::path path(QFile::encodeName(folder).toStdString());
  std::error_code error;
  // The error_code overloads keep filesystem failures from throwing; they are reported only
  // through create_directories below.
  if (std::filesystem::is_directory(path, error)) return std::nullopt;
  if (std::filesystem::exists(path, error)) return folder + QStringLiteral(" is not a folder");
  // Missing parent folders are made as well.
  std::filesystem::create_directories(path, error);
  if (error) {
    return folder + QStringLiteral(" could not be created: ") + QString::fromLocal8Bit(error.message().c_str());
  }
  return std::nullopt;
}

// The reading thread posts to the dialog only while it is there: the
// destructor clears `owner` under the mutex.
struct ArchiveDialog::StationReads {
  std::mutex mutex;
  ArchiveDialog* owner = nullptr;
};

// reads_ is shared so that the detached reading thread can still lock it after the dialog is gone.
ArchiveDialog::ArchiveDialog(const ArchiveChoice& proposed, QWidget* parent)
    : QDialog(parent), reads_(std::make_shared<StationReads>()) {
  reads_->owner = this;
  setObjectName(QStringLiteral("ArchiveDialog"));
  setWindowTitle(kTitle);

  location_ = new QLineEdit(proposed.location, this);
  location_->setObjectName(QStringLiteral("archiveBox"));
  location_->setMinimumWidth(360);
  location_->setPlaceholderText(QStringLiteral("archive file or postgresql://user@host/database"));
  auto* browse = new QPushButton(QStringLiteral("Browse\u2026"), this);
  browse->setObjectName(QStringLiteral("archiveBrowseButton"));
  auto* locationRow = new QHBoxLayout;
  locationRow->addWidget(location_, 1);
  locationRow->addWidget(browse);

  span_ = new QComboBox(this);
  span_->setObjectName(QStringLiteral("spanBox"));
  span_->addItem(QStringLiteral("Last 24 hours"), static_cast<int>(WindowSpan::Last24Hours));
  span_->addItem(QStringLiteral("Last 7 days"), static_cast<int>(WindowSpan::Last7Days));
  span_->addItem(QStringLiteral("Last 30 days"), static_cast<int>(WindowSpan::Last30Days));
  span_->addItem(QStringLiteral("Everything"), static_cast<int>(WindowSpan::Everything));
  span_->addItem(QStringLiteral("From \u2026 to \u2026"), static_cast<int>(WindowSpan::Chosen));

  const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
  const QDateTime now = QDateTime::currentDateTimeUtc();
  // From starts one day before To, and both edits are enabled only for the Chosen span.
  from_ = new QDateTimeEdit(now.addDays(-1), this);
  from_->setObjectName(QStringLiteral("fromBox"));
  to_ = new QDateTimeEdit(now, this);
  to_->setObjectName(QStringLiteral("toBox"));
  for (QDateTimeEdit* edit : {from_, to_}) {
    // UTC keeps toSecsSinceEpoch in the same seconds as ArchiveChoice.
    edit->setTimeSpec(Qt::UTC);
    edit->setDisplayFormat(format);
    edit->setCalendarPopup(true);
  }

  station_ = new QComboBox(this);
  station_->setObjectName(QStringLiteral("stationBox"));
  // Off: each beacon once, at its earliest reception over the stations.
  eachReception_ = new QCheckBox(QStringLiteral("A record per reception"), this);
  eachReception_->setObjectName(QStringLiteral("eachReceptionBox"));
  eachReception_->setChecked(proposed.eachReception);
  eachReception_->setToolTip(QStringLiteral("A beacon heard by several stations, or again later, is shown once for each reception"));
  folder_ = new QLineEdit(proposed.outputFolder, this);
  folder_->setObjectName(QStringLiteral("outputFolderBox"));
  auto* browseFolder = new QPushButton(QStringLiteral("Browse\u2026"), this);
  auto* folderRow = new QHBoxLayout;
  folderRow->addWidget(folder_, 1);
  folderRow->addWidget(browseFolder);
  fault_ = new QLabel(this);
  fault_->setObjectName(QStringLiteral("archiveFault"));
  fault_->setWordWrap(true);
  // Plain text, so an archive's fault message is shown as written and not as rich text.
  fault_->setTextFormat(Qt::PlainText);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Open"));

  auto* form = new QFormLayout(this);
  form->addRow(QStringLiteral("Archive"), locationRow);
  form->addRow(QStringLiteral("Window (UTC)"), span_);
  form->addRow(QStringLiteral("From"), from_);
  form->addRow(QStringLiteral("To"), to_);
  form->addRow(QStringLiteral("Station"), station_);
  form->addRow(QString(), eachReception_);
  form->addRow(QStringLiteral("Output folder"), folderRow);
  form->addRow(fault_);
  form->addRow(buttons);

  connect(browse, &QPushButton::clicked, this, &ArchiveDialog::browseArchive);
  connect(browseFolder, &QPushButton::clicked, this, &ArchiveDialog::browseFolder);
  connect(location_, &QLineEdit::editingFinished, this, &ArchiveDialog::readStations);
  connect(span_, &QComboBox::currentIndexChanged, this, &ArchiveDialog::spanChosen);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  // With no stored span, Chosen is used when either end was proposed, otherwise Last24Hours.
  const int proposedSpan = static_cast<int>(proposed.span.value_or(
      proposed.from || proposed.toExclusive ? WindowSpan::Chosen : WindowSpan::Last24Hours));
  span_->setCurrentIndex(span_->findData(proposedSpan));
  const bool chosenWindow = proposedSpan == static_cast<int>(WindowSpan::Chosen);
  // Proposed ends are shown only for Chosen; a quick span is worked out again from the time in
  // choice().
  if (proposed.from && chosenWindow) from_->setDateTime(QDateTime::fromSecsSinceEpoch(*proposed.from, Qt::UTC));
  if (proposed.toExclusive && chosenWindow) {
    // The To box shows the last included second, and choice() adds the 1 back, so toExclusive 1000
    // shows 999 and returns 1000.
    to_->setDateTime(QDateTime::fromSecsSinceEpoch(*proposed.toExclusive - 1, Qt::UTC));
  }
  // The index signal fires only on a change, and index 0 is already current, so the enabled state
  // is set here explicitly.
  spanChosen();
  // Set before the read starts, so that the finished read can select this station.
  wantedStation_ = proposed.station;
  readStations();
}

void ArchiveDialog::spanChosen() {
  const bool chosen = span_->currentData().toInt() == static_cast<int>(WindowSpan::Chosen);
  from_->setEnabled(chosen);
  to_->setEnabled(chosen);
}

ArchiveDialog::~ArchiveDialog() {
  // Taken under the lock, so a reading thread either posts before this point or sees null and
  // posts nothing.
  const std::lock_guard lock(reads_->mutex);
  reads_->owner = nullptr;
}

void ArchiveDialog::readStations() {
  const QString location = location_->text().trimmed();
  // editingFinished fires on every loss of focus; the same trimmed location is not read again.
  if (location == stationsOf_) return;
  stationsOf_ = location;
  station_->clear();
  station_->addItem(QStringLiteral("All stations"));
  fault_->clear();
  // Earlier reads still running keep their old number and are dropped in stationsRead.
  const int read = ++readNumber_;
  reading_ = !location.isEmpty();
  if (location.isEmpty()) return;
  // The thread gets copies only (the shared_ptr, the number, a std::string) and touches no widget.
  std::thread([reads = reads_, read, location = location.toStdString()] {
    std::vector<std::string> names;
    QString fault;
    try {
      const std::unique_ptr<archive::Archive> opened = archive::openExistingArchive(location);
      std::set<std::string> found;
      // The set merges the stations of all types, removing duplicates and sorting the names.
      for (const archive::TypeInfo& type : opened->info().types) {
        for (const archive::StationInfo& station : type.stations) found.insert(station.station);
      }
      names.assign(found.begin(), found.end());
    } catch (const std::exception& error) {
      // The message names the archive with its password masked.
      fault = fromStd(error.what());
    }
    // The lock keeps the dialog from being destroyed between checking owner and posting; the
    // queued call runs stationsRead on the dialog's thread.
    const std::lock_guard lock(reads->mutex);
    if (ArchiveDialog* owner = reads->owner) {
      QMetaObject::invokeMethod(
          owner, [owner, read, names = std::move(names), fault] { owner->stationsRead(read, names, fault); },
          Qt::QueuedConnection);
    }
  }).detach();
}

void ArchiveDialog::stationsRead(int read, const std::vector<std::string>& names, const QString& fault) {
  // The result of a read that a newer location has replaced is ignored, and reading_ stays as the
  // newer read set it.
  if (read != readNumber_) return;
  reading_ = false;
  fault_->setText(fault);
  // Each name is also the item's data; "All stations" at index 0 has none.
  for (const std::string& name : names) station_->addItem(fromStd(name), fromStd(name));
  if (wantedStation_) {
    // A proposed station that this archive lacks gives findData -1, so max selects "All stations";
    // it is then forgotten, so later locations do not select it again.
    station_->setCurrentIndex(std::max(0, station_->findData(*wantedStation_)));
    wantedStation_.reset();
  }
}

ArchiveChoice ArchiveDialog::choice() const {
  ArchiveChoice chosen;
  chosen.location = location_->text().trimmed();
  const auto span = static_cast<WindowSpan>(span_->currentData().toInt());
  chosen.span = span;
  if (span == WindowSpan::Chosen) {
    chosen.from = from_->dateTime().toSecsSinceEpoch();
    chosen.toExclusive = to_->dateTime().toSecsSinceEpoch() + 1;
  } else {
    // Quick spans end at the moment of this call, not when the dialog opened.
    std::tie(chosen.from, chosen.toExclusive) = windowOf(span, QDateTime::currentSecsSinceEpoch());
  }
  // Index 0, "All stations", leaves station empty.
  if (station_->currentIndex() > 0) chosen.station = station_->currentData().toString();
  chosen.eachReception = eachReception_->isChecked();
  chosen.outputFolder = folder_->text().trimmed();
  return chosen;
}

void ArchiveDialog::accept() {
  // Every write of the output would fail later, each on its own.
  if (const std::optional<QString> fault = prepareOutputFolder(folder_->text().trimmed())) {
    // The dialog stays open with the reason shown, so the folder can be corrected.
    fault_->setText(*fault);
    return;
  }
  QDialog::accept();
}

void ArchiveDialog::browseArchive() {
  // Starts from the current text; Cancel returns an empty path and the location stays as it was.
  const QString path = QFileDialog::getOpenFileName(this, kTitle, location_->text(), kArchiveFilters);
  if (path.isEmpty()) return;
  location_->setText(path);
  // setText does not emit editingFinished, so the stations are read here.
  readStations();
}

void ArchiveDialog::browseFolder() {
  // Cancel returns an empty string and leaves the folder box unchanged.
  const QString folder = QFileDialog::getExistingDirectory(this, kTitle, folder_->text());
  if (!folder.isEmpty()) folder_->setText(folder);
}

}  // namespace vornal::app
