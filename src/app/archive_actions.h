#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QString>

#include "app/archive_dialog.h"

class QAction;
class QMenu;
class QWidget;

namespace vornal::document {
class DecoderDocument;
}

namespace vornal::app {

// The station name the desktop program files receptions under, as
// vornal-archive ingest does without --station: the host name.
QString stationName();

// "48,213": counts in the status box are read at a glance.
QString groupedCount(qint64 count);

// Where the desktop program keeps what it proposes again at the next start:
// $XDG_STATE_HOME/vornal/desktop.ini, else ~/.local/state/vornal/desktop.ini;
// empty when neither can be formed.
QString desktopStateFile();

// The mission archive in the window: "Open Archive…" shows a time window of
// the archive through the document, as if it had been imported; "Add to
// Archive" adds the records on show (the files or the capture they came from)
// to the archive. Faults are reported through statusReported, naming the
// archive (password masked) and the reason; what is on show then stays.
class ArchiveActions : public QObject {
  Q_OBJECT

 public:
  // Chooses archive, window and station; nothing means the user cancelled.
  using ChoiceAsker = std::function<std::optional<ArchiveChoice>(QWidget* parent, const ArchiveChoice& proposed)>;

  // Adds "Open Archive…" and "Add to Archive" to `fileMenu`, above "Exit".
  ArchiveActions(document::DecoderDocument& document, QMenu* fileMenu, QWidget* window);

  QAction* openAction() const { return open_; }
  QAction* addAction() const { return add_; }
  void setChoiceAsker(ChoiceAsker asker) { askChoice_ = std::move(asker); }

  // The archive of the last "Open Archive…", else the default one; where "Add
  // to Archive" and live reception add. Proposing the default path makes
  // nothing; a writer's location() makes the default archive's folder first.
  QString location() const { return location(false); }
  QString writeLocation() const { return location(true); }
  void setLocation(const QString& location) { location_ = location; }

  // Takes the archive, output folder and quick window choice of the last
  // window opened from `file` (when it holds them), and keeps them there after
  // each window opened, so that the next start proposes them again. A URI is
  // kept without its password.
  void rememberChoicesIn(const QString& file);

  // "Open Archive…": asks, then shows the window.
  void openArchive();
  // Shows the window of `choice`; false (and the records on show untouched)
  // when the archive fails.
  bool showWindow(const ArchiveChoice& choice);
  // "Add to Archive".
  void addToArchive();

 signals:
  void statusReported(const QString& text);

 private:
  document::DecoderDocument& document_;
  QWidget* window_ = nullptr;
  QAction* open_ = nullptr;
  QAction* add_ = nullptr;
  ChoiceAsker askChoice_;
  void keepChoice();

  QString location(bool forWriting) const;
  QString location_;
  ArchiveChoice last_;
  QString stateFile_;
};

}  // namespace vornal::app
