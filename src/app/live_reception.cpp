#include "app/live_reception.h"

#include <condition_variable>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <utility>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QIntValidator>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMetaObject>
#include <QPushButton>

#include "app/archive_actions.h"
#include "app/live_archive.h"
#include "document/decoder_document.h"
#include "reception/server_link.h"
#include "telemetry/beacon_definitions.h"
#include "view/record_viewer.h"

namespace vornal::app {
namespace {

const QString kConnectText = QStringLiteral("Connect KISS Server\u2026");
const QString kDialogTitle = QStringLiteral("Connect KISS Server");
const QString kKissFilters = QStringLiteral("KISS Files (*.kss);;All Files (*)");

QString fromLocal(const std::string& text) {
  return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QString defaultCapturePath(const QString& folder, const QDateTime& time) {
  const QString name = QStringLiteral("vornal-") +
                       time.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss")) +
                       QStringLiteral(".kss");
  return QDir(folder).filePath(name);
}

QString serverText(const QString& host, quint16 port) {
  return QString::fromStdString(reception::serverAddressText({host.toStdString(), port}));
}

bool parseServerText(const QString& text, LiveSettings& settings) {
  // The service's reading of HOST:PORT, so both take the same addresses.
  const std::optional<reception::ServerAddress> address = reception::parseServerAddress(text.toStdString());
  if (!address) return false;
  settings.host = QString::fromStdString(address->host);
  settings.port = address->port;
  return true;
}

ConnectDialog::ConnectDialog(const LiveSettings& proposed, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ConnectDialog"));
  setWindowTitle(kDialogTitle);

  host_ = new QLineEdit(proposed.host, this);
  host_->setObjectName(QStringLiteral("hostBox"));
  port_ = new QComboBox(this);
  port_->setObjectName(QStringLiteral("portBox"));
  port_->setEditable(true);
  port_->setInsertPolicy(QComboBox::NoInsert);
  port_->addItems({QStringLiteral("8100"), QStringLiteral("8001")});
  port_->setValidator(new QIntValidator(1, 65535, port_));
  port_->setCurrentText(QString::number(proposed.port));
  capture_ = new QLineEdit(proposed.capturePath, this);
  capture_->setObjectName(QStringLiteral("captureBox"));
  capture_->setMinimumWidth(360);
  auto* browse = new QPushButton(QStringLiteral("Browse\u2026"), this);
  browse->setObjectName(QStringLiteral("browseButton"));
  auto* captureRow = new QHBoxLayout;
  captureRow->addWidget(capture_, 1);
  captureRow->addWidget(browse);

  archiveFrames_ = new QCheckBox(QStringLiteral("Also add every frame to the archive"), this);
  archiveFrames_->setObjectName(QStringLiteral("archiveFramesBox"));
  archiveFrames_->setChecked(proposed.archiveFrames);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  ok_->setText(QStringLiteral("Connect"));

  auto* form = new QFormLayout(this);
  form->addRow(QStringLiteral("Host"), host_);
  form->addRow(QStringLiteral("Port"), port_);
  form->addRow(QStringLiteral("Capture file"), captureRow);
  form->addRow(archiveFrames_);
  form->addRow(buttons);

  connect(browse, &QPushButton::clicked, this, &ConnectDialog::browse);
  connect(host_, &QLineEdit::textChanged, this, &ConnectDialog::updateOk);
  connect(port_, &QComboBox::currentTextChanged, this, &ConnectDialog::updateOk);
  connect(capture_, &QLineEdit::textChanged, this, &ConnectDialog::updateOk);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  updateOk();
}

LiveSettings ConnectDialog::settings() const {
  LiveSettings chosen;
  chosen.host = host_->text().trimmed();
  chosen.port = port().value_or(0);
  chosen.capturePath = capture_->text().trimmed();
  chosen.archiveFrames = archiveFrames_->isChecked();
  return chosen;
}

void ConnectDialog::browse() {
  // Frames are appended, so choosing an existing capture continues it; there is
  // nothing to confirm.
  const QString path = QFileDialog::getSaveFileName(this, kDialogTitle, capture_->text(),
                                                    kKissFilters, nullptr,
                                                    QFileDialog::DontConfirmOverwrite);
  if (!path.isEmpty()) capture_->setText(path);
}

std::optional<quint16> ConnectDialog::port() const {
  bool ok = false;
  const uint value = port_->currentText().trimmed().toUInt(&ok);
  if (!ok || value == 0 || value > 65535) return std::nullopt;
  return static_cast<quint16>(value);
}

void ConnectDialog::updateOk() {
  ok_->setEnabled(!host_->text().trimmed().isEmpty() && port().has_value() &&
                  !capture_->text().trimmed().isEmpty());
}

// The core's link to the server, turned on a thread of its own so that none of
// its waits (a silent host's connect, a read) holds the window; what it hears
// reaches the window as queued calls. The window lets go of it at the end of a
// reception without waiting: the thread ends within its turn and frees it.
struct LiveReception::Link final : reception::ServerLink::Listener {
  Link(LiveReception* window, std::uint64_t number, reception::ServerAddress server, int retryMs)
      : owner(window), number(number), link(std::move(server), retryMs, static_cast<std::size_t>(kReadSliceSize)) {}

  static void run(const std::shared_ptr<Link>& self) {
    while (!self->link.stopped()) self->link.turn(*self);
    self->link.close();
  }

  // The window's: no more calls; the thread ends at once, whatever it waits for.
  void release() {
    {
      const std::lock_guard lock(mutex);
      owner = nullptr;
    }
    room.notify_all();
    link.stop();
  }

  // The window took `count` bytes: the link may read as many more.
  void taken(qint64 count) {
    {
      const std::lock_guard lock(mutex);
      queued -= count;
    }
    room.notify_all();
  }

  void attempting() override {
    post([](LiveReception& window) { window.attempting(); });
  }
  void connected() override {
    post([](LiveReception& window) { window.connected(); });
  }
  void received(std::span<const std::uint8_t> bytes) override {
    QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    {
      // A window that falls behind a flood holds the link back, so memory stays bounded.
      std::unique_lock lock(mutex);
      room.wait(lock, [this] { return owner == nullptr || queued < kWaitingLimit; });
      queued += data.size();
    }
    post([data = std::move(data)](LiveReception& window) { window.received(data); });
  }
  void attemptFailed(const std::string& reason) override {
    post([text = fromLocal(reason)](LiveReception& window) { window.attemptFailed(text); });
  }
  void lost(const std::string& reason) override {
    post([text = fromLocal(reason)](LiveReception& window) { window.lost(text); });
  }

  void post(std::function<void(LiveReception&)> call) {
    const std::lock_guard lock(mutex);
    if (owner == nullptr) return;
    // Queued while the window holds the link; run only if it still does then.
    QMetaObject::invokeMethod(
        owner,
        [window = owner, number = number, call = std::move(call)] {
          if (window->link_ && window->linkNumber_ == number) call(*window);
        },
        Qt::QueuedConnection);
  }

  std::mutex mutex;
  std::condition_variable room;
  LiveReception* owner;  // under mutex; nullptr once released
  qint64 queued = 0;     // under mutex: bytes posted and not yet taken
  const std::uint64_t number;
  reception::ServerLink link;
};

LiveReception::LiveReception(document::DecoderDocument& document, view::RecordViewer& viewer,
                             QMenu* fileMenu, QWidget* window)
    : QObject(window),
      document_(document),
      viewer_(viewer),
      window_(window),
      chooseSettings_([](QWidget* parent, const LiveSettings& proposed) -> std::optional<LiveSettings> {
        ConnectDialog dialog(proposed, parent);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return dialog.settings();
      }) {
  connect_ = new QAction(kConnectText, this);
  connect_->setObjectName(QStringLiteral("MenuFileConnect"));
  disconnect_ = new QAction(QStringLiteral("Disconnect"), this);
  disconnect_->setObjectName(QStringLiteral("MenuFileDisconnect"));
  // Right below "Open KISS File".
  const QList<QAction*> items = fileMenu->actions();
  qsizetype at = -1;
  for (qsizetype i = 0; i < items.size(); ++i) {
    if (items[i]->objectName() == QStringLiteral("MenuFileOpen")) at = i;
  }
  QAction* before = at >= 0 && at + 1 < items.size() ? items[at + 1] : nullptr;
  fileMenu->insertActions(before, {connect_, disconnect_});
  connect(connect_, &QAction::triggered, this, &LiveReception::connectKissServer);
  connect(disconnect_, &QAction::triggered, this, &LiveReception::disconnectKissServer);

  syncTimer_.setInterval(kSyncIntervalMs);
  connect(&syncTimer_, &QTimer::timeout, this, &LiveReception::syncCapture);

  chartTimer_.setSingleShot(true);
  chartTimer_.setInterval(kChartIntervalMs);
  connect(&chartTimer_, &QTimer::timeout, &viewer_, &view::RecordViewer::replot);

  connect(&document_, &document::DecoderDocument::importStarted, this,
          &LiveReception::importStarted);
  archive_ = new LiveArchive(document_, this);
  connect(archive_, &LiveArchive::statusReported, this, &LiveReception::showStatus);
  updateActions();
}

LiveReception::~LiveReception() {
  // Exit ends at once: the link's thread is not waited for.
  if (link_) link_->release();
}

void LiveReception::connectKissServer() {
  LiveSettings proposed = settings_;  // the last host and port
  // A new capture goes beside the last one, else beside the input on show.
  QString folder = settings_.capturePath.isEmpty() ? QString() : QFileInfo(settings_.capturePath).absolutePath();
  if (folder.isEmpty() && !document_.inputPathText().isEmpty()) {
    folder = QFileInfo(document_.inputPathText()).absolutePath();
  }
  if (folder.isEmpty()) folder = QDir::homePath();
  proposed.capturePath = defaultCapturePath(folder, QDateTime::currentDateTimeUtc());
  const std::optional<LiveSettings> chosen =
      chooseSettings_ ? chooseSettings_(window_, proposed) : std::nullopt;
  if (chosen) start(*chosen);
}

void LiveReception::start(const LiveSettings& settings) {
  end(std::nullopt);

  const QString capturePath = QFileInfo(settings.capturePath).absoluteFilePath();
  const std::string encodedPath = QFile::encodeName(capturePath).toStdString();
  const bool existed = QFileInfo::exists(capturePath);
  if (const std::optional<std::string> error = capture_.open(encodedPath)) {
    // Nothing received could be kept: better not to start at all.
    showStatus(fromLocal(*error));
    return;
  }
  captureCreated_ = !existed;
  settings_ = settings;
  settings_.capturePath = capturePath;
  // The pass on show stays until the server answers: a connection that is never
  // made must not cost it.
  importing_ = false;
  bytesReceived_ = 0;
  limitSaid_ = {};
  active_ = true;
  syncTimer_.start();
  updateActions();

  showStatus(QStringLiteral("connecting to ") + serverText(settings_.host, settings_.port));
  attempted_ = false;
  link_ = std::make_shared<Link>(this, ++linkNumber_,
                                 reception::ServerAddress{settings_.host.toStdString(), settings_.port},
                                 reconnectInterval_);
  std::thread(&Link::run, link_).detach();
}

void LiveReception::disconnectKissServer() {
  if (!active_) return;
  end(QStringLiteral("disconnected from ") + serverText(settings_.host, settings_.port));
}

void LiveReception::connected() {
  connected_ = true;
  if (importing_) {
    // A new stream: whatever half frame the broken one left is dropped.
    document_.restartLiveStream();
  } else {
    document_.beginLiveImport(QFile::encodeName(settings_.capturePath).toStdString(), &capture_);
    importing_ = true;
    viewer_.importFileDone();
    if (settings_.archiveFrames) {
      const QString location = archiveLocation_ ? archiveLocation_() : QString();
      archiveFault_ = archive_->start(location, stationName(), settings_.capturePath);
    }
  }
  QString status = QStringLiteral("connected to ") + serverText(settings_.host, settings_.port) +
                   QStringLiteral(", capture file ") + settings_.capturePath;
  if (archive_->isActive()) status += QStringLiteral(", adding to ") + archive_->describe();
  if (archiveFault_) status += QStringLiteral("; not adding to the archive: ") + *archiveFault_;
  showStatus(status);
}

void LiveReception::attempting() {
  // The first attempt was announced by start().
  if (attempted_) showStatus(QStringLiteral("connecting to ") + serverText(settings_.host, settings_.port));
  attempted_ = true;
}

QString LiveReception::intervalText() const {
  const int ms = link_ ? link_->link.retryMs() : reconnectInterval_;
  return ms % 1000 == 0 ? QString::number(ms / 1000) : QString::number(ms / 1000.0);
}

QString LiveReception::reconnectingText() const {
  return QStringLiteral("; reconnecting to ") + serverText(settings_.host, settings_.port) +
         QStringLiteral(" in ") + intervalText() + QStringLiteral(" s");
}

void LiveReception::syncCapture() {
  if (const std::optional<std::string> error = capture_.sync()) showStatus(fromLocal(*error));
}

void LiveReception::setClock(input::ClockText clock) { document_.setLiveClock(std::move(clock)); }

int LiveReception::selectedCount() const {
  const std::optional<telemetry::BeaconType> selected =
      telemetry::beaconTypeOf(viewer_.selectedField());
  return selected ? document_.store().recordCount(*selected) : 0;
}

void LiveReception::received(const QByteArray& data) {
  link_->taken(data.size());
  if (!importing_ || data.isEmpty()) return;
  bytesReceived_ += data.size();

  const int selectedBefore = selectedCount();
  // The viewer follows the new records as the document announces them.
  const std::optional<std::string> error = document_.feedLive(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(data.constData()), static_cast<std::size_t>(data.size())));
  if (error) showStatus(fromLocal(*error) + captureStoppedText());
  if (selectedCount() != selectedBefore && !chartTimer_.isActive()) chartTimer_.start();
  sayRecordLimit();
}

QString LiveReception::captureStoppedText() {
  if (capture_.isOpen()) return {};
  if (!archive_->isActive()) return QStringLiteral("; capture stopped, reception goes on");
  // The archive is filled from the capture only, so that the two never disagree.
  archive_->captureStopped();
  return QStringLiteral("; capture stopped, reception goes on: frames from now on are shown but neither captured "
                        "nor added to the archive");
}

void LiveReception::sayRecordLimit() {
  // A flood stops the window's list at its limit while the reception runs on:
  // said once per type, so that a "connected" status does not hide it.
  const telemetry::RecordStore& store = document_.store();
  for (std::size_t slot = 0; slot < telemetry::kBeaconTypes.size(); ++slot) {
    const telemetry::BeaconType type = telemetry::kBeaconTypes[slot];
    if (limitSaid_[slot] || store.beaconsOffered(type) <= store.capacity()) continue;
    limitSaid_[slot] = true;
    showStatus(QStringLiteral("type %1 reached the record limit of %2: later beacons of it are not shown; "
                              "capture and archive go on")
                   .arg(type.number)
                   .arg(store.capacity()));
  }
}

void LiveReception::attemptFailed(const QString& reason) {
  const QString server = serverText(settings_.host, settings_.port);
  if (!importing_) {
    // A server started with the reception (a receiver flowgraph listens a few
    // seconds after its launch) is waited for as one that went away is; the
    // pass on show stays until a connection is made.
    showStatus(QStringLiteral("waiting for ") + server + QStringLiteral(": ") + reason +
               QStringLiteral("; trying again in ") + intervalText() + QStringLiteral(" s"));
    return;
  }
  // The server may only be restarting (packet TNC software, a receiver
  // flowgraph): the reception waits for it until the user disconnects.
  showStatus(QStringLiteral("could not connect to ") + server + QStringLiteral(": ") + reason + reconnectingText());
}

void LiveReception::lost(const QString& reason) {
  // What arrived before the end came before this call and still counts.
  connected_ = false;
  showStatus(QStringLiteral("connection lost: ") + reason + reconnectingText());
}

void LiveReception::importStarted() {
  // The live import's own start is not another import.
  if (!active_ || !importing_) return;
  end(QStringLiteral("disconnected from ") + serverText(settings_.host, settings_.port));
}

void LiveReception::end(const std::optional<QString>& status) {
  if (!active_) return;
  active_ = false;
  connected_ = false;
  link_->release();
  link_.reset();
  // The document lets go of the capture before it is closed.
  if (importing_) document_.endLiveImport();
  importing_ = false;
  const std::optional<QString> archiveNote = archive_->stop();
  archiveFault_.reset();
  syncTimer_.stop();
  const std::optional<std::string> syncError = capture_.sync();
  capture_.close();
  // A reception that received nothing leaves no empty file of its own behind.
  const QFileInfo capture(settings_.capturePath);
  if (captureCreated_ && capture.exists() && capture.size() == 0) {
    QFile::remove(settings_.capturePath);
  }
  if (chartTimer_.isActive()) {
    chartTimer_.stop();
    viewer_.replot();
  }
  updateActions();
  if (status) {
    QString text = *status;
    if (syncError) text += QStringLiteral("; ") + fromLocal(*syncError);
    if (archiveNote) text += QStringLiteral("; ") + *archiveNote;
    showStatus(text);
  } else if (archiveNote) {
    showStatus(*archiveNote);
  }
}

void LiveReception::showStatus(const QString& text) { emit statusReported(text); }

void LiveReception::updateActions() {
  disconnect_->setEnabled(active_);
}

}  // namespace vornal::app
