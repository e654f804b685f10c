#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDateTime>
#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vornal::app {

// The quick choices of a time window, ending now.
enum class WindowSpan { Last24Hours, Last7Days, Last30Days, Everything, Chosen };

// What "Open Archive…" shows.
struct ArchiveChoice {
  QString location;  // an SQLite file or a postgresql:// URI
  std::optional<std::int64_t> from;  // UTC, seconds since 1970, inclusive
  std::optional<std::int64_t> toExclusive;
  std::optional<QString> station;  // nothing: every station
  bool eachReception = false;  // a record per reception, not per beacon
  QString outputFolder;  // where "Write CSV File" and "Write TLM File" write
  // The choice in the window box, proposed again the next time; nothing: the
  // window from `from` and `toExclusive` when they are set, else the last 24
  // hours.
  std::optional<WindowSpan> span;
};

// Makes the output folder when it is not there yet; the reason, naming the
// folder, when it cannot be had.
std::optional<QString> prepareOutputFolder(const QString& folder);

// The window [from, to) of a quick choice ending at `now`; nothing on either
// side for Everything (and for Chosen, whose ends the user sets).
std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>> windowOf(WindowSpan span,
                                                                            std::int64_t now);

// "archive-2026-12-01-2026-12-13", or with a station "...-alpha": the archive's
// file name up to its first ".", the window's first and last day (of its
// records when the window is open) and the station, with every character that
// could leave the folder or trouble a file name turned into "_".
QString archiveOutputName(const QString& location, std::optional<std::int64_t> first,
                          std::optional<std::int64_t> last, const std::optional<QString>& station);

// Asks for the archive, the window and the station.
class ArchiveDialog : public QDialog {
  Q_OBJECT

 public:
  ArchiveDialog(const ArchiveChoice& proposed, QWidget* parent = nullptr);
  ArchiveChoice choice() const;

  // Refuses an output folder that cannot be had, with the reason in the
  // dialog; one that is not there yet is made.
  void accept() override;

  ~ArchiveDialog() override;

  // Reads the stations of the archive named in the location box into the
  // station box, on a thread of its own: the dialog answers meanwhile, also
  // while a server is silent. A fault is shown in the dialog.
  void readStations();
  // Whether the station box is still being filled.
  bool readingStations() const { return reading_; }

 private:
  void browseArchive();
  void browseFolder();
  void spanChosen();

  QLineEdit* location_ = nullptr;
  QComboBox* span_ = nullptr;
  QDateTimeEdit* from_ = nullptr;
  QDateTimeEdit* to_ = nullptr;
  QComboBox* station_ = nullptr;
  QCheckBox* eachReception_ = nullptr;
  QLineEdit* folder_ = nullptr;
  QLabel* fault_ = nullptr;
  QString stationsOf_;  // the location the station box was filled from
  // The stations read, or the fault; from the reading thread.
  void stationsRead(int read, const std::vector<std::string>& names, const QString& fault);
  struct StationReads;
  std::shared_ptr<StationReads> reads_;
  int readNumber_ = 0;  // only the last read counts
  bool reading_ = false;
  std::optional<QString> wantedStation_;  // proposed, chosen once the stations are read
};

}  // namespace vornal::app
