#pragma once

#include <functional>
#include <optional>

#include <QAbstractSocket>
#include <QDateTime>
#include <QDialog>
#include <QObject>
#include <QString>
#include <QTimer>

#include "input/kiss_stream.h"

class QAction;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QScrollBar;
class QSpinBox;
class QTcpSocket;

namespace vornal::view {
class RecordViewer;
class TrendChart;
}  // namespace vornal::view

namespace vornal::app {

class MainWindow;

struct LiveSettings {
  QString host = QStringLiteral("127.0.0.1");
  quint16 port = 8100;
  QString capturePath;
};

// "<folder>/vornal-YYYYMMDD-HHMMSS.kss", the time in UTC like the reception
// times inside the file.
QString defaultCapturePath(const QString& folder, const QDateTime& time);

// "host:port"; an IPv6 address in brackets.
QString serverText(const QString& host, quint16 port);

// Asks for the server and the capture file.
class ConnectDialog : public QDialog {
  Q_OBJECT

 public:
  ConnectDialog(const LiveSettings& proposed, QWidget* parent = nullptr);
  LiveSettings settings() const;

 private:
  void browse();
  void updateOk();

  QLineEdit* host_ = nullptr;
  QSpinBox* port_ = nullptr;
  QLineEdit* capture_ = nullptr;
  QPushButton* ok_ = nullptr;
};

// Live reception: "Connect KISS Server…" reads KISS frames from a TCP server on
// the user-interface thread and puts each through the import path, as a file
// import would, while every frame is appended to the capture file, which is the
// input path from then on. "Disconnect" ends it, and so does a file import.
class LiveReception : public QObject {
  Q_OBJECT

 public:
  // Chooses the settings for a connection; nothing means the user cancelled.
  using SettingsChooser =
      std::function<std::optional<LiveSettings>(QWidget* parent, const LiveSettings& proposed)>;

  LiveReception(MainWindow& window, view::RecordViewer& viewer, view::TrendChart& chart);
  ~LiveReception() override;

  QAction* connectAction() const { return connect_; }
  QAction* disconnectAction() const { return disconnect_; }

  void setSettingsChooser(SettingsChooser chooser) { chooseSettings_ = std::move(chooser); }
  // The clock that dates frames arriving without a timestamp frame.
  void setClock(input::ClockText clock) { reader_.setClock(std::move(clock)); }

  // "Connect KISS Server…": asks for the settings and connects.
  void connectKissServer();
  // Starts a reception: opens the capture, empties the display and the store
  // like an import, and connects. An unwritable capture file starts nothing.
  void start(const LiveSettings& settings);
  // "Disconnect".
  void disconnectKissServer();

  // Connecting or connected.
  bool isActive() const { return active_; }
  // Bytes received since the last start.
  qint64 bytesReceived() const { return bytesReceived_; }

  // The chart follows new records at most this often.
  static constexpr int kChartIntervalMs = 250;

 private:
  void connected();
  void readAvailable();
  void failed(QAbstractSocket::SocketError error);
  void importStarted();
  void end(const std::optional<QString>& status);
  void showStatus(const QString& text);
  void showRecords(int selectedBefore, int positionBefore, int totalBefore);
  void redrawChart();
  void updateActions();

  MainWindow& window_;
  view::RecordViewer& viewer_;
  view::TrendChart& chart_;
  QScrollBar* slider_ = nullptr;
  QCheckBox* barBox_ = nullptr;
  QAction* connect_ = nullptr;
  QAction* disconnect_ = nullptr;
  QTcpSocket* socket_ = nullptr;
  QTimer chartTimer_;
  SettingsChooser chooseSettings_;

  input::KissCapture capture_;
  input::KissStreamReader reader_;
  LiveSettings settings_;
  bool captureCreated_ = false;  // the capture did not exist before this reception
  bool active_ = false;
  qint64 bytesReceived_ = 0;
};

}  // namespace vornal::app
