#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>
#include <utility>

#include "app/decoder_program.h"
#include "view/screenshot.h"

using vornal::app::DecoderProgram;
using vornal::view::converterArguments;
using vornal::view::pngFileName;
using vornal::view::screenshotFileName;

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
    qFatal("cannot write %s", qPrintable(path));
  }
}

QStringList expectedArguments(const QString& file) {
  return {"-out",   "png", "-transpcolor", "240", "240", "240",
          "-colors", "256", "-quiet",      "-D",  file};
}

// PATH for the test process, restored when the test ends.
class PathOverride {
 public:
  explicit PathOverride(const QString& path) : saved_(qgetenv("PATH")) {
    qputenv("PATH", QFile::encodeName(path));
  }
  ~PathOverride() { qputenv("PATH", saved_); }
  PathOverride(const PathOverride&) = delete;
  PathOverride& operator=(const PathOverride&) = delete;

 private:
  QByteArray saved_;
};

// The whole program in a temporary application folder whose conf.ini sends
// screenshots to `imageFolder`, with the message box recorded instead of shown.
class Program {
 public:
  explicit Program(const QString& imageFolder) {
    if (!appFolder_.isValid()) {
      qFatal("no temporary folder");
    }
    writeFile(appFolder_.filePath(QStringLiteral("conf.ini")),
              "IMAGE_PATH=" + QFile::encodeName(imageFolder) + "\r\n");
    program_ = std::make_unique<DecoderProgram>(appFolder_.path());
    program_->screenshot().setMessageShower(
        [this](const QString& title, const QString& text) { messages_ << title + ": " + text; });
    window().show();
    if (!QTest::qWaitForWindowExposed(&window())) {
      qFatal("window not exposed");
    }
  }

  vornal::app::MainWindow& window() { return program_->window(); }
  vornal::view::ScreenshotCapture& capture() { return program_->screenshot(); }
  QWidget* client() { return window().centralWidget(); }
  QPushButton* command1() { return window().findChild<QPushButton*>(QStringLiteral("Command1")); }
  QCheckBox* check1() { return window().findChild<QCheckBox*>(QStringLiteral("Check1")); }
  QLineEdit* text4() { return window().findChild<QLineEdit*>(QStringLiteral("Text4")); }
  const QStringList& messages() const { return messages_; }

  void setInputPath(const QString& path) {
    program_->document().setInputPath(QFile::encodeName(path).toStdString());
  }

  // The way a user takes a screenshot.
  void clickS() { QTest::mouseClick(command1(), Qt::LeftButton); }

  // The client area as it looks now with "B" and "S" shown or hidden. Nothing
  // keeps the focus, so that no text box draws its caret.
  QImage render(bool controlsShown) {
    if (QWidget* focused = QApplication::focusWidget()) {
      focused->clearFocus();
    }
    check1()->setVisible(controlsShown);
    command1()->setVisible(controlsShown);
    QImage image = client()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    check1()->show();
    command1()->show();
    return image;
  }

 private:
  QTemporaryDir appFolder_;
  std::unique_ptr<DecoderProgram> program_;
  QStringList messages_;
};

// The starter seam, recording what would have been started.
struct StartRecorder {
  QStringList calls;
  bool started = true;

  vornal::view::ScreenshotCapture::ProcessStarter starter() {
    return [this](const QString& program, const QStringList& arguments) {
      calls << (QStringList{program} + arguments).join(QLatin1Char('|'));
      return started;
    };
  }
};

bool bothControlsVisible(Program& program) {
  return program.check1()->isVisible() && program.command1()->isVisible();
}

}  // namespace

class ScreenshotTest : public QObject {
  Q_OBJECT

 private slots:
  void fileNames_data() {
    QTest::addColumn<QString>("imageFolder");
    QTest::addColumn<QString>("inputPath");
    QTest::addColumn<QString>("bmp");
    QTest::addColumn<QString>("png");

    QTest::newRow("extension replaced") << "/shots/" << "/data/pass1.kss" << "/shots/pass1.bmp" << "/shots/pass1.png";
    QTest::newRow("any extension") << "/shots/" << "/data/pass1.dat" << "/shots/pass1.bmp" << "/shots/pass1.png";
    QTest::newRow("folder without closing /") << "/shots" << "/data/pass1.kss" << "/shotspass1.bmp" << "/shotspass1.png";
    QTest::newRow("empty folder") << "" << "/data/pass1.kss" << "pass1.bmp" << "pass1.png";
    QTest::newRow("no input yet") << "/shots/" << "" << "/shots/vornal-decoder.bmp" << "/shots/vornal-decoder.png";
    QTest::newRow("name without .") << "/shots/" << "/data/pass1" << "/shots/pass1.bmp" << "/shots/pass1.png";
    QTest::newRow(". only in a folder") << "/shots/" << "/da.ta/pass1" << "/shots/pass1.bmp" << "/shots/pass1.png";
    QTest::newRow("last . of the name") << "/shots/" << "/data/pass.1.kss" << "/shots/pass.1.bmp" << "/shots/pass.1.png";
    QTest::newRow("name ending in .") << "/shots/" << "/data/pass1." << "/shots/pass1.bmp" << "/shots/pass1.png";
    QTest::newRow("folder / kept") << "/home/ann/shots/" << "/data/p.kss" << "/home/ann/shots/p.bmp" << "/home/ann/shots/p.png";
    QTest::newRow("backslash is part of the name") << "/shots/" << "C:\\data\\pass1.kss" << "/shots/C:\\data\\pass1.bmp" << "/shots/C:\\data\\pass1.png";
    QTest::newRow("blank and ;") << "/my shots/" << "/data/a b;c.kss" << "/my shots/a b;c.bmp" << "/my shots/a b;c.png";
  }

  void fileNames() {
    QFETCH(QString, imageFolder);
    QFETCH(QString, inputPath);
    QFETCH(QString, bmp);
    QFETCH(QString, png);
    QCOMPARE(screenshotFileName(imageFolder, inputPath), bmp);
    QCOMPARE(pngFileName(bmp), png);
  }

  void converterArgumentsKeepTheNameWhole_data() {
    QTest::addColumn<QString>("bmp");
    QTest::addColumn<QString>("passed");

    QTest::newRow("plain") << "/shots/pass1.bmp" << "/shots/pass1.bmp";
    QTest::newRow("blank, ; and $") << "/my shots/a b;c$(x).bmp" << "/my shots/a b;c$(x).bmp";
    QTest::newRow("leading - is no option") << "-rf.bmp" << "./-rf.bmp";
  }

  void converterArgumentsKeepTheNameWhole() {
    QFETCH(QString, bmp);
    QFETCH(QString, passed);
    QCOMPARE(converterArguments(bmp), expectedArguments(passed));
  }

  void pictureIsTheClientAreaWithoutBAndS() {
    QTemporaryDir shots;
    QVERIFY(shots.isValid());
    // A folder with upper-case letters and a blank: conf.ini must keep it as written.
    const QString folder = shots.filePath(QStringLiteral("Pass Shots")) + QLatin1Char('/');
    QVERIFY(QDir().mkpath(folder));
    Program program(folder);
    program.setInputPath(QStringLiteral("/data/pass1.kss"));
    StartRecorder recorder;
    program.capture().setProcessStarter(recorder.starter());

    const QString bmp = folder + QStringLiteral("pass1.bmp");
    writeFile(bmp, "an older file of that name");
    program.text4()->setText(QStringLiteral("before"));
    program.clickS();

    QCOMPARE(program.text4()->text(), folder + QStringLiteral("pass1.png converted and saved"));
    QCOMPARE(recorder.calls,
             QStringList{(QStringList{"nconvert"} + expectedArguments(bmp)).join(QLatin1Char('|'))});
    QVERIFY(program.messages().isEmpty());
    QVERIFY(bothControlsVisible(program));
    QVERIFY(program.command1()->hasFocus());

    QFile file(bmp);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.read(2), QByteArray("BM"));
    file.close();
    QCOMPARE(QImageReader(bmp).format(), QByteArray("bmp"));
    const QImage saved = QImage(bmp).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(saved.size(), program.client()->size());
    QCOMPARE(saved.size(), program.window().findChild<QLabel*>(QStringLiteral("Picture2"))->size());

    program.text4()->setText(QStringLiteral("before"));
    QVERIFY(saved == program.render(false));
    // The comparison can tell: with "B" and "S" in it the client area differs.
    QVERIFY(saved != program.render(true));
  }

  // A text box that has the focus shows neither its focus frame nor its caret
  // in the picture, and keeps the focus afterwards.
  void pictureHasNoFocusDecoration() {
    QTemporaryDir shots;
    QVERIFY(shots.isValid());
    Program program(shots.path() + QLatin1Char('/'));
    program.setInputPath(QStringLiteral("/data/focus.kss"));
    StartRecorder recorder;
    program.capture().setProcessStarter(recorder.starter());
    program.text4()->setText(QStringLiteral("before"));
    program.window().activateWindow();
    program.text4()->setFocus();
    QTRY_VERIFY(program.text4()->hasFocus());
    const QImage focused = program.client()->grab().toImage().convertToFormat(QImage::Format_RGB32);

    program.capture().captureScreenshot();
    QVERIFY(program.text4()->hasFocus());

    const QImage saved = QImage(shots.filePath(QStringLiteral("focus.bmp"))).convertToFormat(QImage::Format_RGB32);
    program.text4()->setText(QStringLiteral("before"));
    const QImage plain = program.render(false);
    QVERIFY(saved == plain);
    // The comparison can tell: the focused box looks different.
    const QRect box = program.text4()->geometry();
    QVERIFY(focused.copy(box) != plain.copy(box));
  }

  void failedWriteIsReportedAndStartsNothing_data() {
    QTest::addColumn<QString>("obstacle");

    QTest::newRow("missing image folder") << "missing/";
    QTest::newRow("picture name is a folder") << "pass1.bmp";
  }

  void failedWriteIsReportedAndStartsNothing() {
    QFETCH(QString, obstacle);
    QTemporaryDir shots;
    QVERIFY(shots.isValid());
    QString folder = shots.path() + QLatin1Char('/');
    if (obstacle.endsWith(QLatin1Char('/'))) {
      folder += obstacle;
    } else {
      QVERIFY(QDir(shots.path()).mkdir(obstacle));
    }
    Program program(folder);
    program.setInputPath(QStringLiteral("/data/pass1.kss"));
    StartRecorder recorder;
    program.capture().setProcessStarter(recorder.starter());
    program.clickS();

    const QString prefix = folder + QStringLiteral("pass1.bmp could not be written: ");
    const QString status = program.text4()->text();
    QVERIFY2(status.startsWith(prefix) && status.size() > prefix.size(), qPrintable(status));
    QVERIFY(recorder.calls.isEmpty());
    QVERIFY(program.messages().isEmpty());
    QVERIFY(bothControlsVisible(program));
    QVERIFY(!QFileInfo(folder + QStringLiteral("pass1.bmp")).isFile());
  }

  void converterGetsTheNameAsOneArgument() {
    QTemporaryDir shots;
    QTemporaryDir bin;
    QVERIFY(shots.isValid() && bin.isValid());
    const QString record = bin.filePath(QStringLiteral("arguments.txt"));
    // Written whole and then renamed, so the test never reads half a record.
    const QString script = bin.filePath(QStringLiteral("nconvert"));
    writeFile(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + QFile::encodeName(record) +
                          ".part' && /bin/mv '" + QFile::encodeName(record) + ".part' '" +
                          QFile::encodeName(record) + "'\n");
    QVERIFY(QFile::setPermissions(script, QFile::permissions(script) | QFile::ExeOwner));

    const QString folder = shots.filePath(QStringLiteral("my shots")) + QLatin1Char('/');
    QVERIFY(QDir().mkpath(folder));
    Program program(folder);
    program.setInputPath(QStringLiteral("/data/pass 1;touch $(x).kss"));
    const PathOverride path(bin.path());
    program.clickS();

    const QString bmp = folder + QStringLiteral("pass 1;touch $(x).bmp");
    QCOMPARE(program.text4()->text(), pngFileName(bmp) + QStringLiteral(" converted and saved"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(record), 20000);
    QFile arguments(record);
    QVERIFY(arguments.open(QIODevice::ReadOnly));
    const QString lines = QFile::decodeName(arguments.readAll());
    QCOMPARE(lines, expectedArguments(bmp).join(QLatin1Char('\n')) + QLatin1Char('\n'));
    QVERIFY(program.messages().isEmpty());
    QVERIFY(QFileInfo(bmp).isFile());
  }

  void missingConverterIsReportedInABox() {
    QTemporaryDir shots;
    QTemporaryDir emptyBin;
    QVERIFY(shots.isValid() && emptyBin.isValid());
    Program program(shots.path() + QLatin1Char('/'));
    program.setInputPath(QStringLiteral("/data/pass1.dat"));
    const PathOverride path(emptyBin.path());
    program.clickS();

    const QString bmp = shots.filePath(QStringLiteral("pass1.bmp"));
    QCOMPARE(program.messages(), QStringList{QStringLiteral("Error: nconvert.exe not found")});
    QCOMPARE(program.text4()->text(), bmp + QStringLiteral(" saved"));
    QVERIFY(QFileInfo(bmp).isFile());
    QVERIFY(bothControlsVisible(program));
  }
};

QTEST_MAIN(ScreenshotTest)
#include "screenshot_test.moc"
