#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QDialog>
#include <QObject>
#include <QString>
#include <QTimer>

#include "input/kiss_stream.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;

namespace vornal::document {
class DecoderDocument;
}
namespace vornal::view {
class RecordViewer;
}

namespace vornal::app {

class LiveArchive;

struct LiveSettings {
  QString host = QStringLiteral("127.0.0.1");
  quint16 port = 8100;
  QString capturePath;
  bool archiveFrames = false;  // also add every frame to the archive
};

// "<folder>/vornal-YYYYMMDD-HHMMSS.kss", the time in UTC like the reception
// times inside the file.
QString defaultCapturePath(const QString& folder, const QDateTime& time);

// "host:port"; an IPv6 address in brackets.
QString serverText(const QString& host, quint16 port);

// The server of "host:port" (an IPv6 address in brackets) into `settings`;
// false, leaving them as they were, when the text is not of that form or the
// port is not 1 to 65535.
bool parseServerText(const QString& text, LiveSettings& settings);

// Asks for the server and the capture file.
class ConnectDialog : public QDialog {
  Q_OBJECT

 public:
  ConnectDialog(const LiveSettings& proposed, QWidget* parent = nullptr);
  LiveSettings settings() const;

 private:
  void browse();
  void updateOk();

  // The two usual ports (a packet TNC's KISS port, a receiver flowgraph's)
  // to choose from, or any other typed in.
  std::optional<quint16> port() const;

  QLineEdit* host_ = nullptr;
  QComboBox* port_ = nullptr;
  QLineEdit* capture_ = nullptr;
  QCheckBox* archiveFrames_ = nullptr;
  QPushButton* ok_ = nullptr;
};

// Live reception: "Connect KISS Server…" keeps the reception core's link to a
// KISS TCP server (the service's own connection, reconnection and time
// limits), turned on a thread of its own so that the window never waits on
// it, and feeds what arrives to the document's live import on the window's
// thread, which puts each frame through the import path as a file import
// would, while every frame is appended to the capture file, the input path from
// then on. "Disconnect" ends it, and so does any other import. A connection
// that breaks is made again every reconnectInterval() until the user
// disconnects; the import and the capture go on across it, but half a frame
// from before never joins what follows. The first connection is waited for the
// same way. Frames go into the archive from the capture file, as the service
// adds them (LiveArchive).
// The chart follows new records of the selected type through the viewer's
// re-plot, at most every kChartIntervalMs.
class LiveReception : public QObject {
  Q_OBJECT

 public:
  // Chooses the settings for a connection; nothing means the user cancelled.
  using SettingsChooser =
      std::function<std::optional<LiveSettings>(QWidget* parent, const LiveSettings& proposed)>;

  // Adds "Connect KISS Server…" and "Disconnect" to `fileMenu`, right below
  // "Open KISS File"; `window` parents the settings dialog and this object.
  LiveReception(document::DecoderDocument& document, view::RecordViewer& viewer, QMenu* fileMenu,
                QWidget* window);
  ~LiveReception() override;

  QAction* connectAction() const { return connect_; }
  QAction* disconnectAction() const { return disconnect_; }

  void setSettingsChooser(SettingsChooser chooser) { chooseSettings_ = std::move(chooser); }
  // The archive a reception with archiveFrames adds to, asked at each start.
  void setArchiveLocator(std::function<QString()> locator) { archiveLocation_ = std::move(locator); }
  LiveArchive& archive() { return *archive_; }
  // The clock that dates frames arriving without a timestamp frame.
  void setClock(input::ClockText clock);

  // "Connect KISS Server…": asks for the settings and connects.
  void connectKissServer();
  // Starts a reception: opens the capture and connects; once connected, empties
  // the display and the store like an import. An unwritable capture file starts
  // nothing; a server that refuses or cannot be reached is tried again every
  // reconnectInterval() until it answers or the user disconnects, and the pass
  // on show stays as it was until then.
  void start(const LiveSettings& settings);
  // "Disconnect".
  void disconnectKissServer();

  // How long after a lost connection or a failed attempt the next attempt is
  // made; from the next start on.
  void setReconnectInterval(int milliseconds) { reconnectInterval_ = milliseconds; }
  int reconnectInterval() const { return reconnectInterval_; }
  static constexpr int kReconnectIntervalMs = 3000;

  // Connecting, connected, or waiting to connect again.
  bool isActive() const { return active_; }
  // The capture of the reception, open while frames go into it.
  input::KissCapture& capture() { return capture_; }
  // Bytes received since the last start.
  qint64 bytesReceived() const { return bytesReceived_; }

  // The chart follows new records at most this often.
  static constexpr int kChartIntervalMs = 250;
  // What was captured reaches the disk at most this long after it arrived.
  static constexpr int kSyncIntervalMs = 1000;
  // Bytes handed to the window at once, so that a flood keeps it answering;
  // the rest comes in the next turns of its event loop.
  static constexpr qint64 kReadSliceSize = qint64{1} << 16;
  // Bytes received and not yet taken by the window at most: beyond it the link
  // reads no more, and TCP slows the sender.
  static constexpr qint64 kWaitingLimit = qint64{1} << 20;

 signals:
  // What the reception is doing, for the status box.
  void statusReported(const QString& text);

 private:
  struct Link;  // the core's link on its thread

  // What the link hears, on the window's thread.
  void attempting();
  void connected();
  void received(const QByteArray& data);
  void attemptFailed(const QString& reason);
  void lost(const QString& reason);
  void syncCapture();
  // "; reconnecting to HOST:PORT in N s".
  QString reconnectingText() const;
  // N of the above: "3", "0.05".
  QString intervalText() const;
  // What a capture failure means for the frames that follow.
  QString captureStoppedText();
  void sayRecordLimit();
  void importStarted();
  void end(const std::optional<QString>& status);
  void showStatus(const QString& text);
  int selectedCount() const;
  void updateActions();

  document::DecoderDocument& document_;
  view::RecordViewer& viewer_;
  QWidget* window_ = nullptr;
  QAction* connect_ = nullptr;
  QAction* disconnect_ = nullptr;
  std::shared_ptr<Link> link_;      // while active
  std::uint64_t linkNumber_ = 0;    // of the newest link: calls of an earlier one are late
  int reconnectInterval_ = kReconnectIntervalMs;
  QTimer chartTimer_;
  QTimer syncTimer_;
  SettingsChooser chooseSettings_;
  std::function<QString()> archiveLocation_;
  LiveArchive* archive_ = nullptr;
  std::optional<QString> archiveFault_;  // the archive could not be opened

  input::KissCapture capture_;
  LiveSettings settings_;
  bool captureCreated_ = false;  // the capture did not exist before this reception
  bool active_ = false;
  bool importing_ = false;  // connected at least once: the live import has begun
  bool connected_ = false;
  bool attempted_ = false;  // the link has made its first attempt
  qint64 bytesReceived_ = 0;
  // The types whose list reached the record limit in this reception, said once each.
  std::array<bool, telemetry::kBeaconTypeCount> limitSaid_{};
};

}  // namespace vornal::app
