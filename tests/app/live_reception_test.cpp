#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/decoder_program.h"
#include "app/live_archive.h"
#include "app/live_reception.h"
#include "archive/archive.h"
#include "archive/span_reader.h"
#include "document/decoder_document.h"
#include "reception/server_link.h"
#include "input/kiss_import.h"
#include "telemetry/beacon_definitions.h"
#include "telemetry/record_store.h"
#include "tools/pass_generator.h"
#include "view/view_logic.h"

using vornal::app::DecoderProgram;
using vornal::app::LiveReception;
using vornal::app::LiveSettings;
using vornal::input::KissImporter;
using vornal::telemetry::kBeaconTypes;
using vornal::telemetry::RecordStore;

namespace {

using Bytes = std::vector<std::uint8_t>;

const QString kClockTime = QStringLiteral("2031-02-03 04:05:06");

// Runs the event loop until `done` holds, at most timeoutMs.
template <typename Predicate>
bool waitUntil(Predicate done, int timeoutMs = 10000) {
  QDeadlineTimer deadline(timeoutMs);
  QTimer wake;  // so that waiting for events never outlasts the deadline
  wake.start(10);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

QByteArray toByteArray(const Bytes& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

Bytes readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray all = file.readAll();
  return Bytes(all.begin(), all.end());
}

std::string encoded(const QString& path) { return QFile::encodeName(path).toStdString(); }

// A file import of the same bytes, for comparison.
struct Reference {
  std::unique_ptr<RecordStore> store = std::make_unique<RecordStore>(vornal::telemetry::kRecordCapacity);
  KissImporter importer{*store};
};

// Every record of every type, its texts and values.
void compareStores(const RecordStore& actual, const RecordStore& expected) {
  for (auto type : kBeaconTypes) {
    QCOMPARE(actual.recordCount(type), expected.recordCount(type));
    for (int position = 1; position <= expected.recordCount(type); ++position) {
      const auto a = actual.recordAt(type, vornal::telemetry::RecordPosition(position));
      const auto e = expected.recordAt(type, vornal::telemetry::RecordPosition(position));
      QVERIFY(a.has_value() && e.has_value());
      QCOMPARE(a->rxTimestamp(), e->rxTimestamp());
      QCOMPARE(a->obcTime(), e->obcTime());
      QVERIFY2(std::ranges::equal(a->values(), e->values()), qPrintable(QStringLiteral("type %1 record %2").arg(type.number).arg(position)));
    }
  }
}

// Frames of every type in the archive at path.
std::int64_t archivedFrames(const QString& path) {
  std::int64_t frames = 0;
  for (const auto& type : vornal::archive::openArchive(encoded(path))->info().types) frames += type.frames;
  return frames;
}

Bytes pass(int countPerType, bool binaryTimestamps, std::uint32_t startTime = vornal::tools::kDefaultStartTime) {
  vornal::tools::PassOptions options;
  options.countPerType = countPerType;
  options.binaryTimestamps = binaryTimestamps;
  options.startTime = startTime;
  return vornal::tools::generatePass(options);
}

// A TCP server that takes no connection and refuses none: its backlog is full
// and it never accepts, so a connection attempt gets no answer at all.
struct SilentServer {
  int listener = -1;
  std::vector<int> fillers;
  quint16 port = 0;

  SilentServer() {
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 0) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    // Connections that fill the backlog; once one hangs, the next would too.
    for (int i = 0; i < 8; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      fillers.push_back(fd);
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
      pollfd entry{fd, POLLOUT, 0};
      if (::poll(&entry, 1, 300) == 0) {
        port = ntohs(address.sin_port);
        return;
      }
    }
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  ~SilentServer() {
    for (const int fd : fillers) ::close(fd);
    if (listener >= 0) ::close(listener);
  }
};

}  // namespace

class LiveReceptionTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir appFolder_;
  QTemporaryDir captureFolder_;
  std::unique_ptr<DecoderProgram> program_;
  std::unique_ptr<QTcpServer> server_;
  QTcpSocket* peer_ = nullptr;  // the server's end of the connection, owned by the server
  std::optional<LiveSettings> proposed_;  // what the command offered last

  LiveReception& live() { return program_->live(); }
  const RecordStore& store() { return program_->document().store(); }
  QString status() { return program_->window().findChild<QLineEdit*>(QStringLiteral("Text4"))->text(); }
  QScrollBar* slider() { return program_->window().findChild<QScrollBar*>(QStringLiteral("HScroll1")); }
  QAction* action(const char* name) { return program_->window().findChild<QAction*>(QLatin1String(name)); }

  QString capturePath(const QString& name) { return captureFolder_.filePath(name); }

  // What the debug tab shows, and what it shows for the log of a file import.
  QString shownLog() {
    return program_->window().findChild<QPlainTextEdit*>(QStringLiteral("Text5"))->toPlainText();
  }
  static QString expectedLog(const KissImporter& importer) {
    QString text = vornal::document::logText(importer.debugLog());
    if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    return text;
  }

  // The command answers with `settings`, or cancels.
  void answerWith(std::optional<LiveSettings> settings) {
    live().setSettingsChooser([this, settings](QWidget*, const LiveSettings& proposed) {
      proposed_ = proposed;
      return settings;
    });
  }

  LiveSettings settingsFor(const QString& captureName) {
    LiveSettings settings;
    settings.port = server_->serverPort();
    settings.capturePath = capturePath(captureName);
    return settings;
  }

  // "Connect KISS Server…" with these settings, and the server's end once connected.
  bool connectVia(const LiveSettings& settings) {
    answerWith(settings);
    action("MenuFileConnect")->trigger();
    if (!waitUntil([this] { return server_->hasPendingConnections(); })) return false;
    peer_ = server_->nextPendingConnection();
    return waitUntil([this] { return status().startsWith(QStringLiteral("connected to ")); });
  }

  // Sends the bytes in pieces of the given sizes, in turn, each only once the
  // reception has read all before it, so every piece is a read of its own.
  bool sendInPieces(const Bytes& bytes, const std::vector<std::size_t>& sizes) {
    const qint64 start = live().bytesReceived();
    std::size_t sent = 0;
    for (std::size_t i = 0; sent < bytes.size(); ++i) {
      const std::size_t size = std::min(sizes[i % sizes.size()], bytes.size() - sent);
      peer_->write(reinterpret_cast<const char*>(bytes.data() + sent), static_cast<qint64>(size));
      peer_->flush();
      sent += size;
      const auto expected = start + static_cast<qint64>(sent);
      if (!waitUntil([this, expected] { return live().bytesReceived() == expected; })) return false;
    }
    return true;
  }

 private slots:
  void init() {
    QVERIFY(appFolder_.isValid() && captureFolder_.isValid());
    program_ = std::make_unique<DecoderProgram>(appFolder_.path());
    live().setClock([] { return kClockTime.toStdString(); });
    server_ = std::make_unique<QTcpServer>();
    QVERIFY(server_->listen(QHostAddress::LocalHost, 0));
    peer_ = nullptr;
    proposed_.reset();
  }

  void cleanup() {
    program_.reset();
    server_.reset();
  }

  void commandsSitBelowOpenAndOfferDefaults() {
    auto* file = program_->window().findChild<QMenu*>(QStringLiteral("MnuFile"));
    QVERIFY(file != nullptr);
    QStringList items;
    for (QAction* item : file->actions()) items << item->text();
    const qsizetype open = items.indexOf(QStringLiteral("Open KISS File"));
    QVERIFY(open >= 0);
    QCOMPARE(items.mid(open, 3), (QStringList{QStringLiteral("Open KISS File"),
                                              QStringLiteral("Connect KISS Server\u2026"),
                                              QStringLiteral("Disconnect")}));
    QVERIFY(!action("MenuFileDisconnect")->isEnabled());

    const QString before = status();
    answerWith(std::nullopt);
    action("MenuFileConnect")->trigger();
    QVERIFY(proposed_.has_value());
    QCOMPARE(proposed_->host, QStringLiteral("127.0.0.1"));
    QCOMPARE(proposed_->port, quint16(8100));
    const QFileInfo proposedCapture(proposed_->capturePath);
    QCOMPARE(proposedCapture.absolutePath(), QFileInfo(QDir::homePath()).absoluteFilePath());
    QVERIFY2(QRegularExpression(QStringLiteral("^vornal-\\d{8}-\\d{6}\\.kss$"))
                 .match(proposedCapture.fileName()).hasMatch(),
             qPrintable(proposedCapture.fileName()));
    // Cancelled: nothing started.
    QVERIFY(!live().isActive());
    QCOMPARE(status(), before);
  }

  void capturePathNamesTheTimeInUtc() {
    const QDateTime utc(QDate(2026, 4, 17), QTime(13, 52, 8), Qt::UTC);
    QCOMPARE(vornal::app::defaultCapturePath(QStringLiteral("/home/op"), utc),
             QStringLiteral("/home/op/vornal-20260417-135208.kss"));
    QCOMPARE(vornal::app::defaultCapturePath(QStringLiteral("/home/op"),
                                             utc.toOffsetFromUtc(2 * 3600)),
             QStringLiteral("/home/op/vornal-20260417-135208.kss"));
    QCOMPARE(vornal::app::serverText(QStringLiteral("::1"), 8001), QStringLiteral("[::1]:8001"));
  }

  void serverTextIsRead_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");  // 0: not a server
    QTest::newRow("name") << "groundstation.local:8001" << "groundstation.local" << 8001;
    QTest::newRow("IPv4") << "127.0.0.1:8100" << "127.0.0.1" << 8100;
    QTest::newRow("IPv6") << "[::1]:65535" << "::1" << 65535;
    QTest::newRow("IPv6 without brackets") << "::1:8100" << "" << 0;
    QTest::newRow("no port") << "localhost" << "" << 0;
    QTest::newRow("empty port") << "localhost:" << "" << 0;
    QTest::newRow("no host") << ":8100" << "" << 0;
    QTest::newRow("port 0") << "localhost:0" << "" << 0;
    QTest::newRow("port too large") << "localhost:65536" << "" << 0;
    QTest::newRow("port not a number") << "localhost:81x" << "" << 0;
  }

  void serverTextIsRead() {
    QFETCH(QString, text);
    QFETCH(QString, host);
    QFETCH(int, port);
    LiveSettings settings;
    settings.host = QStringLiteral("kept");
    settings.port = 1;
    QCOMPARE(vornal::app::parseServerText(text, settings), port != 0);
    QCOMPARE(settings.host, port != 0 ? host : QStringLiteral("kept"));
    QCOMPARE(int(settings.port), port != 0 ? port : 1);
    if (port != 0) QCOMPARE(vornal::app::serverText(settings.host, settings.port), text);
  }

  void dialogGivesWhatWasEntered() {
    LiveSettings proposed;
    proposed.capturePath = QStringLiteral("/home/op/vornal-20260417-135208.kss");
    vornal::app::ConnectDialog dialog(proposed);
    auto* host = dialog.findChild<QLineEdit*>(QStringLiteral("hostBox"));
    auto* port = dialog.findChild<QComboBox*>(QStringLiteral("portBox"));
    auto* capture = dialog.findChild<QLineEdit*>(QStringLiteral("captureBox"));
    auto* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    QCOMPARE(host->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(port->currentText(), QStringLiteral("8100"));
    // The two usual ports are offered; any other can be typed.
    QCOMPARE(port->count(), 2);
    QCOMPARE(port->itemText(0), QStringLiteral("8100"));
    QCOMPARE(port->itemText(1), QStringLiteral("8001"));
    QCOMPARE(capture->text(), proposed.capturePath);
    QVERIFY(ok->isEnabled());
    auto* archiveFrames = dialog.findChild<QCheckBox*>(QStringLiteral("archiveFramesBox"));
    QVERIFY(!archiveFrames->isChecked());
    QVERIFY(!dialog.settings().archiveFrames);
    archiveFrames->setChecked(true);
    QVERIFY(dialog.settings().archiveFrames);

    host->setText(QStringLiteral("  groundstation.local "));
    port->setCurrentIndex(1);
    capture->setText(QStringLiteral(" /data/pass.kss"));
    const LiveSettings chosen = dialog.settings();
    QCOMPARE(chosen.host, QStringLiteral("groundstation.local"));
    QCOMPARE(chosen.port, quint16(8001));
    QCOMPARE(chosen.capturePath, QStringLiteral("/data/pass.kss"));
    port->setCurrentText(QStringLiteral("52001"));
    QCOMPARE(dialog.settings().port, quint16(52001));
    port->setCurrentText(QString());
    QVERIFY(!ok->isEnabled());
    port->setCurrentText(QStringLiteral("8001"));

    // Without a server or a capture file there is nothing to connect.
    for (QLineEdit* box : {host, capture}) {
      const QString kept = box->text();
      box->setText(QStringLiteral("   "));
      QVERIFY(!ok->isEnabled());
      box->setText(kept);
      QVERIFY(ok->isEnabled());
    }
  }

  // A vector charted with Shift stays that vector while its records arrive:
  // the same three series, over every record received.
  void chartedVectorFollowsNewRecords() {
    const vornal::telemetry::FieldIndex gyroX(111);
    const std::optional<vornal::view::Triad> triad = vornal::view::triadOf(gyroX);
    QVERIFY(triad.has_value());
    const auto type = *vornal::telemetry::beaconTypeOf(gyroX);
    program_->window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&program_->window()));

    QVERIFY(connectVia(settingsFor(QStringLiteral("vector.kss"))));
    QVERIFY(sendInPieces(pass(2, true), {4096}));
    QCOMPARE(store().recordCount(type), 2);

    auto* button = program_->window().findChild<QRadioButton*>(QStringLiteral("Option1_111"));
    auto* tabs = program_->window().findChild<QTabWidget*>(QStringLiteral("SSTab1"));
    for (int t = 0; t < tabs->count(); ++t) {
      if (tabs->widget(t)->isAncestorOf(button)) tabs->setCurrentIndex(t);
    }
    // On the round mark: a radio button only takes clicks on its mark and caption.
    QTest::mouseClick(button, Qt::LeftButton, Qt::ShiftModifier, QPoint(6, button->height() / 2));
    const QStringList vector = program_->chart().seriesNames();
    QCOMPARE(vector.size(), 3);
    for (std::size_t i = 0; i < triad->size(); ++i) {
      QCOMPARE(vector[static_cast<qsizetype>(i)],
               QString::fromLatin1(vornal::telemetry::fieldCaption((*triad)[i]).data()));
    }

    QVERIFY(sendInPieces(pass(3, true, vornal::tools::kDefaultStartTime + 3600), {4096}));
    QCOMPARE(store().recordCount(type), 5);
    QVERIFY(waitUntil([this] { return program_->chart().rowCount() == 5; }));
    QCOMPARE(program_->chart().seriesNames(), vector);
    QVERIFY(program_->viewer().chartsVector());
    for (int series = 0; series < 3; ++series) {
      QCOMPARE(program_->chart().seriesValues(series).size(), 5);
    }
  }

  void passInOddPiecesGivesTheRecordsOfAFileImport() {
    const Bytes bytes = pass(5, true);
    const LiveSettings settings = settingsFor(QStringLiteral("pass.kss"));
    QVERIFY(connectVia(settings));
    QVERIFY(action("MenuFileDisconnect")->isEnabled());
    QCOMPARE(QString::fromStdString(program_->document().importer().inputPath()),
             QFileInfo(settings.capturePath).absoluteFilePath());
    // Connected, nothing received yet: a SIGTERM now would find no capture
    // file to leave behind empty.
    QVERIFY(!QFileInfo::exists(settings.capturePath));

    QVERIFY(sendInPieces(bytes, {1, 7, 513, 2, 61, 3}));

    Reference file;
    file.importer.readKissBytes(bytes);
    compareStores(store(), *file.store);
    // The debug tab shows the lines of the file import.
    QCOMPARE(shownLog(), expectedLog(file.importer));

    // The slider stood on the last record all along, and the chart follows.
    QCOMPARE(slider()->value(), store().recordCount(vornal::telemetry::BeaconType(1)));
    QVERIFY(waitUntil([this] { return program_->chart().rowCount() == store().recordCount(vornal::telemetry::BeaconType(1)); }));

    // The capture imports to the same records.
    Reference again;
    QCOMPARE(again.importer.readKissFile(encoded(settings.capturePath)), std::nullopt);
    compareStores(*again.store, store());

    // The server ends the connection: the reception waits for it to come back.
    peer_->disconnectFromHost();
    QVERIFY(waitUntil([this] { return status().startsWith(QStringLiteral("connection lost")); }));
    QCOMPARE(status(), QStringLiteral("connection lost: the server closed the connection; "
                                      "reconnecting to 127.0.0.1:%1 in 3 s")
                           .arg(server_->serverPort()));
    QVERIFY(live().isActive());
    QVERIFY(action("MenuFileDisconnect")->isEnabled());
    action("MenuFileDisconnect")->trigger();
    QVERIFY(!live().isActive());
    QVERIFY(!action("MenuFileDisconnect")->isEnabled());
    auto* counts = program_->window().findChild<QListWidget*>(QStringLiteral("List1"));
    QCOMPARE(counts->count(), 11);
    QCOMPARE(counts->item(0)->text(), QStringLiteral("type 1: 5"));
  }

  // Frames reach the archive while the reception runs, committed by the
  // timer rather than at the end, and the archive then holds the pass.
  void framesGoIntoTheArchiveAsTheyArrive() {
    const QString archivePath = capturePath(QStringLiteral("live.sqlite"));
    program_->archive().setLocation(archivePath);
    LiveSettings settings = settingsFor(QStringLiteral("archived.kss"));
    settings.archiveFrames = true;
    QVERIFY(connectVia(settings));
    QVERIFY2(status().endsWith(QStringLiteral(", adding to ") + archivePath), qPrintable(status()));

    constexpr int kCount = 6;
    QVERIFY(sendInPieces(pass(kCount, true), {700}));
    const std::int64_t expected = std::int64_t{kCount} * static_cast<std::int64_t>(kBeaconTypes.size());
    QVERIFY(waitUntil([&] { return archivedFrames(archivePath) == expected; },
                      3 * vornal::app::LiveArchive::kCommitIntervalMs));
    QVERIFY(live().isActive());

    action("MenuFileDisconnect")->trigger();
    QVERIFY(!live().archive().isActive());
    QCOMPARE(live().archive().added(), expected);
    const auto opened = vornal::archive::openArchive(encoded(archivePath));
    compareStores(*vornal::archive::loadSpan(*opened, {}).store, store());
  }

  // Another program writing into the archive (a long ingest) holds its lock:
  // the window goes on receiving without waiting for it, says so, and the
  // frames wait; once the archive is free they all reach it.
  void busyArchiveKeepsTheFramesUntilItIsFree() {
    const QString archivePath = capturePath(QStringLiteral("shared.sqlite"));
    program_->archive().setLocation(archivePath);
    LiveSettings settings = settingsFor(QStringLiteral("busy.kss"));
    settings.archiveFrames = true;
    QVERIFY(connectVia(settings));

    auto other = vornal::archive::openArchive(encoded(archivePath));
    auto otherIngest = other->beginIngest("other station");
    constexpr int kCount = 3;
    QVERIFY(sendInPieces(pass(kCount, true), {400}));
    const std::int64_t expected = std::int64_t{kCount} * static_cast<std::int64_t>(kBeaconTypes.size());
    // Well within the two minutes a command would wait for the lock.
    QVERIFY2(waitUntil([&] { return status().contains(QStringLiteral("frames wait to be added")); },
                       4 * vornal::app::LiveArchive::kCommitIntervalMs),
             qPrintable(status()));
    QVERIFY2(status().contains(QStringLiteral("; reception goes on, %1 frames wait").arg(expected)), qPrintable(status()));
    QCOMPARE(store().recordCount(vornal::telemetry::BeaconType(1)), kCount);
    QVERIFY(live().isActive());

    otherIngest.reset();  // the other program is done
    other.reset();
    QVERIFY(waitUntil([&] { return archivedFrames(archivePath) == expected; },
                      4 * vornal::app::LiveArchive::kCommitIntervalMs));
    action("MenuFileDisconnect")->trigger();
    QCOMPARE(live().archive().added(), expected);
    const auto opened = vornal::archive::openArchive(encoded(archivePath));
    compareStores(*vornal::archive::loadSpan(*opened, {}).store, store());
  }

  // An archive that cannot be opened is named; the reception and its capture go on.
  void archiveThatFailsLeavesTheReceptionGoing() {
    const QString notAnArchive = capturePath(QStringLiteral("notes.txt"));
    {
      QFile file(notAnArchive);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(QByteArray(4096, 'x'));
    }
    program_->archive().setLocation(notAnArchive);
    LiveSettings settings = settingsFor(QStringLiteral("unarchived.kss"));
    settings.archiveFrames = true;
    QVERIFY(connectVia(settings));
    QVERIFY2(status().contains(QStringLiteral("; not adding to the archive: ") + notAnArchive), qPrintable(status()));
    QVERIFY(!live().archive().isActive());

    const Bytes bytes = pass(3, true);
    QVERIFY(sendInPieces(bytes, {500}));
    QCOMPARE(store().recordCount(vornal::telemetry::BeaconType(1)), 3);
    action("MenuFileDisconnect")->trigger();
    Reference capture;
    QCOMPARE(capture.importer.readKissFile(encoded(settings.capturePath)), std::nullopt);
    compareStores(*capture.store, store());
  }

  // A stream that carries timestamp frames is dated as the same bytes in a file
  // are (the time carries over); one that carries none takes the clock's time.
  void streamsAreDatedByTheirOwnTimestampsOrElseTheClock() {
    QFETCH(int, every);
    vornal::tools::PassOptions options;
    options.countPerType = 3;
    options.timestampEvery = every;
    const Bytes bytes = vornal::tools::generatePass(options);
    const LiveSettings settings = settingsFor(QStringLiteral("clock-%1.kss").arg(every));
    QVERIFY(connectVia(settings));
    QVERIFY(sendInPieces(bytes, {5, 1, 200}));

    std::vector<int> positions(256, 0);
    for (int sequence = 0; sequence < vornal::tools::beaconCount(options); ++sequence) {
      const auto beacon = vornal::tools::planBeacon(options, sequence);
      const int position = ++positions[static_cast<std::size_t>(beacon.type.number)];
      const auto record = store().recordAt(beacon.type, vornal::telemetry::RecordPosition(position));
      QVERIFY(record.has_value());
      const std::string expected =
          every == 0 ? kClockTime.toStdString()
                     : vornal::tools::planBeacon(options, sequence - sequence % every).rxTimestamp;
      QCOMPARE(record->rxTimestamp(), expected);
    }

    action("MenuFileDisconnect")->trigger();
    QCOMPARE(status(), QStringLiteral("disconnected from 127.0.0.1:%1").arg(server_->serverPort()));
    QVERIFY(!live().isActive());
    Reference again;
    QCOMPARE(again.importer.readKissFile(encoded(settings.capturePath)), std::nullopt);
    compareStores(*again.store, store());
  }

  void streamsAreDatedByTheirOwnTimestampsOrElseTheClock_data() {
    QTest::addColumn<int>("every");
    QTest::newRow("a timestamp frame before every tenth beacon") << 10;
    QTest::newRow("no timestamp frames") << 0;
  }

  // The server goes away in the middle of a frame and comes back after a
  // refused attempt: the same import and capture go on, and the half frame
  // never joins what the new connection brings.
  void reconnectContinuesTheImportAndNeverJoinsTwoHalves() {
    const Bytes first = pass(1, true);
    const Bytes second = pass(1, true, vornal::tools::kDefaultStartTime + 3600);
    // first: FEND, timestamp frame, FEND, FEND, beacon, FEND, ...
    const auto fend = [&first](std::size_t from) {
      return static_cast<std::size_t>(std::find(first.begin() + static_cast<std::ptrdiff_t>(from),
                                                first.end(), vornal::input::kFend) -
                                      first.begin());
    };
    const std::size_t timestampEnd = fend(1);
    const std::size_t beaconEnd = fend(timestampEnd + 2);
    const std::size_t breakAt = timestampEnd + 2 + 20;
    QVERIFY(beaconEnd > breakAt);

    live().setReconnectInterval(50);
    const quint16 port = server_->serverPort();
    const QString server = QStringLiteral("127.0.0.1:%1").arg(port);
    const LiveSettings settings = settingsFor(QStringLiteral("broken.kss"));
    QVERIFY(connectVia(settings));
    QVERIFY(sendInPieces(Bytes(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(breakAt)), {11}));
    server_->close();
    peer_->abort();
    QVERIFY(waitUntil([this] { return status().startsWith(QStringLiteral("connection lost: ")); }));
    QVERIFY2(status().endsWith(QStringLiteral("; reconnecting to ") + server + QStringLiteral(" in 0.05 s")),
             qPrintable(status()));
    // Only the timestamp frame came whole; the half beacon is not in the capture.
    const Bytes whole(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(timestampEnd + 1));
    QCOMPARE(readFile(settings.capturePath), whole);

    QVERIFY(waitUntil([this] { return status().startsWith(QStringLiteral("could not connect")); }));
    QCOMPARE(status(), QStringLiteral("could not connect to ") + server +
                           QStringLiteral(": Connection refused; reconnecting to ") + server +
                           QStringLiteral(" in 0.05 s"));
    QVERIFY(live().isActive());

    // Back on the same port: the rest of the broken beacon comes first, then a pass.
    QVERIFY(server_->listen(QHostAddress::LocalHost, port));
    QVERIFY(waitUntil([this] { return server_->hasPendingConnections(); }));
    peer_ = server_->nextPendingConnection();
    QVERIFY(waitUntil([this] { return status().startsWith(QStringLiteral("connected to ")); }));
    Bytes stream(first.begin() + static_cast<std::ptrdiff_t>(breakAt),
                 first.begin() + static_cast<std::ptrdiff_t>(beaconEnd + 1));
    stream.insert(stream.end(), second.begin(), second.end());
    QVERIFY(sendInPieces(stream, {7, 13}));

    Bytes expected = whole;
    expected.insert(expected.end(), second.begin(), second.end());
    Reference file;
    file.importer.readKissBytes(expected);
    compareStores(store(), *file.store);
    QCOMPARE(shownLog(), expectedLog(file.importer));
    QCOMPARE(QString::fromStdString(program_->document().importer().inputPath()),
             QFileInfo(settings.capturePath).absoluteFilePath());
    QCOMPARE(readFile(settings.capturePath), expected);

    // Disconnect ends the waiting as well: no attempt follows.
    server_->close();
    peer_->abort();
    QVERIFY(waitUntil([this] { return status().startsWith(QStringLiteral("connection lost: ")); }));
    action("MenuFileDisconnect")->trigger();
    QVERIFY(!live().isActive());
    QVERIFY(server_->listen(QHostAddress::LocalHost, port));
    QTest::qWait(200);
    QVERIFY(!server_->hasPendingConnections());
    QCOMPARE(status(), QStringLiteral("disconnected from ") + server);
  }

  // A megabyte at once is read a slice per turn of the event loop, and still
  // gives the records of a file import.
  void aFloodIsReadInSlices() {
    const Bytes bytes = pass(400, false);
    QVERIFY(qint64(bytes.size()) > 8 * LiveReception::kReadSliceSize);
    QVERIFY(connectVia(settingsFor(QStringLiteral("flood.kss"))));
    // Every slice read logs its frames: the bytes received at each.
    std::vector<qint64> seen{0};
    connect(&program_->document(), &vornal::document::DecoderDocument::logAppended, this,
            [&] { seen.push_back(live().bytesReceived()); });
    peer_->write(toByteArray(bytes));
    QVERIFY(waitUntil([&] { return live().bytesReceived() == qint64(bytes.size()); }, 60000));
    QVERIFY(seen.size() > 8);
    for (std::size_t i = 1; i < seen.size(); ++i) {
      QVERIFY(seen[i] - seen[i - 1] <= LiveReception::kReadSliceSize);
    }
    Reference file;
    file.importer.readKissBytes(bytes);
    compareStores(store(), *file.store);
  }

  // The window's lists stop at their limit while the capture takes every
  // frame: said once for each type that reached it.
  void theRecordLimitIsSaidOnceATypeAndCaptureGoesOn() {
    const Bytes bytes = pass(1003, false);
    const auto settings = settingsFor(QStringLiteral("limit.kss"));
    QStringList said;
    connect(&live(), &LiveReception::statusReported, this, [&](const QString& text) { said << text; });
    QVERIFY(connectVia(settings));
    peer_->write(toByteArray(bytes));
    QVERIFY(waitUntil([&] { return live().bytesReceived() == qint64(bytes.size()); }, 60000));
    QCOMPARE(store().recordCount(vornal::telemetry::BeaconType(1)), 1000);
    const QString obc = QStringLiteral(
        "type 1 reached the record limit of 1000: later beacons of it are not shown; capture and archive go on");
    QCOMPARE(said.count(obc), 1);
    QCOMPARE(said.filter(QStringLiteral("reached the record limit")).size(), 11);
    action("MenuFileDisconnect")->trigger();
    Reference captured;
    QCOMPARE(captured.importer.readKissFile(encoded(settings.capturePath)), std::nullopt);
    QCOMPARE(captured.store->beaconsOffered(vornal::telemetry::BeaconType(1)), std::int64_t{1003});
  }

  void sliderStaysWhereTheUserPutIt() {
    QVERIFY(connectVia(settingsFor(QStringLiteral("slider.kss"))));
    QVERIFY(sendInPieces(pass(3, true), {97}));
    QCOMPARE(slider()->value(), 3);

    slider()->setValue(1);
    QVERIFY(sendInPieces(pass(2, true, vornal::tools::kDefaultStartTime + 600), {97}));
    QCOMPARE(store().recordCount(vornal::telemetry::BeaconType(1)), 5);
    QCOMPARE(slider()->maximum(), 5);
    QCOMPARE(slider()->value(), 1);

    slider()->setValue(5);
    QVERIFY(sendInPieces(pass(2, true, vornal::tools::kDefaultStartTime + 1200), {97}));
    QCOMPARE(slider()->value(), 7);
  }

  // A server that is not up yet (a receiver flowgraph listens a few seconds
  // after its launch) is waited for like one that went away; until it answers
  // the pass on show stays, and Disconnect ends the waiting without a trace.
  void refusedFirstConnectionIsWaitedForAndKeepsThePass() {
    const QString earlier = capturePath(QStringLiteral("earlier.kss"));
    {
      QFile file(earlier);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(toByteArray(pass(2, true)));
    }
    program_->window().importFiles({earlier});
    QCOMPARE(store().recordCount(vornal::telemetry::BeaconType(1)), 2);
    auto* debug = program_->window().findChild<QPlainTextEdit*>(QStringLiteral("Text5"));
    const QString shownBefore = debug->toPlainText();

    const quint16 closedPort = server_->serverPort();
    server_->close();
    live().setReconnectInterval(50);
    LiveSettings settings;
    settings.port = closedPort;
    settings.capturePath = capturePath(QStringLiteral("refused.kss"));
    const QString waiting = QStringLiteral("waiting for 127.0.0.1:%1: Connection refused; trying again in 0.05 s")
                                .arg(closedPort);
    int waits = 0;
    const auto counter = connect(&live(), &LiveReception::statusReported, this,
                                 [&](const QString& text) { waits += text == waiting ? 1 : 0; });
    for (int attempt = 0; attempt < 2; ++attempt) {
      waits = 0;
      answerWith(settings);
      action("MenuFileConnect")->trigger();
      // Tried again and again, not given up.
      QVERIFY(waitUntil([&] { return waits >= 3; }));
      QCOMPARE(status(), waiting);
      QVERIFY(live().isActive());
      QVERIFY(action("MenuFileDisconnect")->isEnabled());
      QCOMPARE(store().recordCount(vornal::telemetry::BeaconType(1)), 2);
      QCOMPARE(debug->toPlainText(), shownBefore);
      QCOMPARE(QString::fromStdString(program_->document().importer().inputPath()), earlier);
      if (attempt == 1) break;
      action("MenuFileDisconnect")->trigger();
      QCOMPARE(status(), QStringLiteral("disconnected from 127.0.0.1:%1").arg(closedPort));
      QVERIFY(!live().isActive());
      // Nothing received: no capture file is left behind.
      QVERIFY(!QFileInfo::exists(settings.capturePath));
    }

    disconnect(counter);
    // The server comes up: the reception connects and only now replaces the pass.
    QVERIFY(server_->listen(QHostAddress::LocalHost, closedPort));
    QVERIFY(waitUntil([this] { return server_->hasPendingConnections(); }));
    peer_ = server_->nextPendingConnection();
    QVERIFY(waitUntil([this] { return status().startsWith(QStringLiteral("connected to ")); }));
    QCOMPARE(store().recordCount(vornal::telemetry::BeaconType(1)), 0);
    QVERIFY(sendInPieces(pass(3, true), {300}));
    QCOMPARE(store().recordCount(vornal::telemetry::BeaconType(1)), 3);
    action("MenuFileDisconnect")->trigger();
  }

  // Frames the locked archive could not take are not dropped at Disconnect:
  // they wait in the capture and are added once the lock is gone, and the
  // status says when the archive has caught up.
  void lockedArchiveCatchesUpFromTheCaptureAfterDisconnect() {
    const QString archivePath = capturePath(QStringLiteral("locked.sqlite"));
    program_->archive().setLocation(archivePath);
    LiveSettings settings = settingsFor(QStringLiteral("locked.kss"));
    settings.archiveFrames = true;
    QVERIFY(connectVia(settings));

    auto other = vornal::archive::openArchive(encoded(archivePath));
    auto otherIngest = other->beginIngest("other station");
    constexpr int kCount = 4;
    QVERIFY(sendInPieces(pass(kCount, true), {300}));
    const std::int64_t expected = std::int64_t{kCount} * static_cast<std::int64_t>(kBeaconTypes.size());
    QVERIFY2(waitUntil([&] { return status().contains(QStringLiteral("frames wait to be added")); },
                       4 * vornal::app::LiveArchive::kCommitIntervalMs),
             qPrintable(status()));
    action("MenuFileDisconnect")->trigger();
    QVERIFY(!live().isActive());
    QVERIFY2(waitUntil([&] { return status().contains(QStringLiteral("frames are not in the archive yet")); }),
             qPrintable(status()));
    QCOMPARE(archivedFrames(archivePath), 0);

    otherIngest.reset();
    other.reset();
    QVERIFY2(waitUntil([&] { return status().startsWith(QStringLiteral("archive caught up")); }, 10000),
             qPrintable(status()));
    QCOMPARE(archivedFrames(archivePath), expected);
    QCOMPARE(live().archive().added(), expected);
    const auto opened = vornal::archive::openArchive(encoded(archivePath));
    compareStores(*vornal::archive::loadSpan(*opened, {}).store, store());
  }

  void unwritableCaptureStartsNothing() {
    // Records of an earlier input, which a failed start must leave in place.
    const QString earlier = capturePath(QStringLiteral("earlier.kss"));
    {
      QFile file(earlier);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(toByteArray(pass(2, true)));
    }
    program_->window().importFiles({earlier});
    QCOMPARE(store().recordCount(vornal::telemetry::BeaconType(1)), 2);

    const QString missing = capturePath(QStringLiteral("no such folder/pass.kss"));
    LiveSettings settings = settingsFor(QString());
    settings.capturePath = missing;
    answerWith(settings);
    action("MenuFileConnect")->trigger();
    QCOMPARE(status(), missing + QStringLiteral(" could not be written: No such file or directory"));
    QVERIFY(!live().isActive());
    QCOMPARE(store().recordCount(vornal::telemetry::BeaconType(1)), 2);
    QCOMPARE(QString::fromStdString(program_->document().importer().inputPath()), earlier);
  }

  void captureWriteFailureIsShownAndReceptionGoesOn() {
    if (!QFileInfo::exists(QStringLiteral("/dev/full"))) QSKIP("no /dev/full");
    LiveSettings settings = settingsFor(QString());
    settings.capturePath = QStringLiteral("/dev/full");
    answerWith(settings);
    action("MenuFileConnect")->trigger();
    QVERIFY(waitUntil([this] { return server_->hasPendingConnections(); }));
    peer_ = server_->nextPendingConnection();
    QVERIFY(sendInPieces(pass(1, true), {64}));
    QCOMPARE(status(), QStringLiteral("/dev/full could not be written: No space left on device; "
                                      "capture stopped, reception goes on"));
    QCOMPARE(store().recordCount(vornal::telemetry::BeaconType(26)), 1);
    QVERIFY(live().isActive());
  }

  // The disk fills up inside a frame: the capture keeps its whole frames and
  // stops, and the records go on arriving. The archive, filled from the
  // capture only, gets what the capture kept, and the status says plainly
  // that the frames from then on reach neither.
  void fullDiskStopsTheCaptureAtItsLastWholeFrame_data() {
    QTest::addColumn<bool>("archived");
    QTest::addColumn<QString>("consequence");
    QTest::newRow("capture only") << false << QStringLiteral("capture stopped, reception goes on");
    QTest::newRow("also into the archive")
        << true
        << QStringLiteral("capture stopped, reception goes on: frames from now on are shown but neither "
                          "captured nor added to the archive");
  }

  void fullDiskStopsTheCaptureAtItsLastWholeFrame() {
    QFETCH(bool, archived);
    QFETCH(QString, consequence);
    const Bytes first = pass(1, true);
    LiveSettings settings = settingsFor(archived ? QStringLiteral("full-archived.kss") : QStringLiteral("full.kss"));
    const QString archivePath = capturePath(QStringLiteral("full.sqlite"));
    if (archived) {
      program_->archive().setLocation(archivePath);
      settings.archiveFrames = true;
    }
    QStringList said;
    connect(&live(), &LiveReception::statusReported, this, [&](const QString& text) { said << text; });
    QVERIFY(connectVia(settings));
    QVERIFY(sendInPieces(first, {4096}));
    QCOMPARE(readFile(settings.capturePath), first);

    auto left = std::make_shared<std::size_t>(30);
    live().capture().setWriteFunction([left](int fd, const void* data, std::size_t count) -> ssize_t {
      if (*left == 0) {
        errno = ENOSPC;
        return -1;
      }
      const std::size_t now = std::min(count, *left);
      *left -= now;
      return ::write(fd, data, now);
    });
    const Bytes second = pass(1, true, vornal::tools::kDefaultStartTime + 3600);
    QVERIFY(sendInPieces(second, {4096}));
    const QString failure = QFileInfo(settings.capturePath).absoluteFilePath() +
                            QStringLiteral(" could not be written: No space left on device; ") + consequence;
    QVERIFY2(said.contains(failure), qPrintable(said.join(QLatin1Char('\n'))));
    QVERIFY(live().isActive());
    QVERIFY(!live().capture().isOpen());
    // The second pass's first frame (its timestamp) fitted; nothing after it is kept.
    const auto stampEnd = std::find(second.begin() + 1, second.end(), vornal::input::kFend) + 1;
    QVERIFY(stampEnd - second.begin() <= 30);
    Bytes kept = first;
    kept.insert(kept.end(), second.begin(), stampEnd);
    QCOMPARE(readFile(settings.capturePath), kept);

    const Bytes third = pass(1, true, vornal::tools::kDefaultStartTime + 7200);
    QVERIFY(sendInPieces(third, {4096}));
    QCOMPARE(store().recordCount(vornal::telemetry::BeaconType(1)), 3);
    QCOMPARE(readFile(settings.capturePath), kept);
    QCOMPARE(said.count(failure), 1);

    action("MenuFileDisconnect")->trigger();
    if (archived) {
      Reference captured;
      QCOMPARE(captured.importer.readKissFile(encoded(settings.capturePath)), std::nullopt);
      const auto opened = vornal::archive::openArchive(encoded(archivePath));
      compareStores(*vornal::archive::loadSpan(*opened, {}).store, *captured.store);
      QCOMPARE(live().archive().added(), static_cast<std::int64_t>(kBeaconTypes.size()));
    }
  }

  // A host that takes no connection and refuses none (a full backlog here, a
  // cable or a firewall in the field) is waited for on the link's thread within
  // the core's time limit: the window goes on, and Disconnect and Exit end the
  // attempt at once rather than after the limit.
  void silentServerNeverHoldsTheWindow() {
    SilentServer silent;
    QVERIFY2(silent.port != 0, "no silent server");
    LiveSettings settings = settingsFor(QStringLiteral("silent.kss"));
    settings.port = silent.port;
    const QString server = QStringLiteral("127.0.0.1:%1").arg(silent.port);
    QStringList said;
    connect(&live(), &LiveReception::statusReported, this, [&](const QString& text) { said << text; });
    answerWith(settings);
    action("MenuFileConnect")->trigger();
    bool disconnected = false;
    QTimer::singleShot(300, this, [&] {
      action("MenuFileDisconnect")->trigger();
      disconnected = true;
    });
    QVERIFY(waitUntil([&] { return disconnected; }, 2000));
    QCOMPARE(said, (QStringList{QStringLiteral("connecting to ") + server,
                                QStringLiteral("disconnected from ") + server}));

    answerWith(settings);
    action("MenuFileConnect")->trigger();
    QTest::qWait(300);
    QElapsedTimer exit;
    exit.start();
    program_.reset();
    QVERIFY(exit.elapsed() < vornal::reception::ServerLink::kConnectLimitMs);
  }

  void fileImportEndsTheReception() {
    const QString path = capturePath(QStringLiteral("old pass.kss"));
    {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(toByteArray(pass(4, true)));
    }
    QVERIFY(connectVia(settingsFor(QStringLiteral("live.kss"))));
    QVERIFY(sendInPieces(pass(1, true), {50}));

    program_->window().importFiles({path});
    QVERIFY(!live().isActive());
    QVERIFY(waitUntil([this] { return peer_->state() == QAbstractSocket::UnconnectedState; }));
    QCOMPARE(status(), path);
    QCOMPARE(store().recordCount(vornal::telemetry::BeaconType(1)), 4);
  }
};

QTEST_MAIN(LiveReceptionTest)
#include "live_reception_test.moc"
