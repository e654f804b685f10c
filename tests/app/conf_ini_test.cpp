#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <string>
#include <vector>

#include "app/conf_ini.h"

using vornal::app::ConfSettings;
using vornal::app::readConfFile;
using vornal::app::splitConfLines;

Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(std::vector<std::string>)

namespace {

const std::string kDefaultFolder = "/opt/vornal/";

std::string writeFile(const QTemporaryDir& dir, const std::string& content) {
  const std::string path = dir.filePath(QStringLiteral("conf.ini")).toStdString();
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

}  // namespace

class ConfIniTest : public QObject {
  Q_OBJECT

 private slots:
  void settingsFromFile_data() {
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("shownBefore");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("shown");

    const QString d = QString::fromStdString(kDefaultFolder);
    QTest::newRow("lower case, blanks round key and value") << QString::fromUtf8("screenshot = yes\r\n") << false << d << true;
    QTest::newRow("NO hides") << QString::fromUtf8("SCREENSHOT=NO\r\n") << true << d << false;
    QTest::newRow("empty value hides") << QString::fromUtf8("SCREENSHOT=\r\n") << true << d << false;
    QTest::newRow("YES only as the whole value") << QString::fromUtf8("SCREENSHOT=YES PLEASE\r\n") << true << d << false;
    QTest::newRow("no SCREENSHOT line keeps it") << QString::fromUtf8("IMAGE_PATH=/x/\r\n") << false << QStringLiteral("/x/") << false;
    QTest::newRow("YES in any case") << QString::fromUtf8("Screenshot=yEs\r\n") << false << d << true;
    QTest::newRow("path kept as written") << QString::fromUtf8("IMAGE_PATH=c:\\shots\\\r\n") << true << "c:\\shots\\" << true;
    QTest::newRow("mixed-case path, key in any case") << QString::fromUtf8("iMaGe_PaTh=/home/ann/Shots/\r\n") << true << "/home/ann/Shots/" << true;
    QTest::newRow("no separator added") << QString::fromUtf8("Image_Path=  /data/shots  \r\n") << true << "/data/shots" << true;
    QTest::newRow("first = parts key from value") << QString::fromUtf8("IMAGE_PATH=a=b\r\n") << true << "a=b" << true;
    QTest::newRow("empty path") << QString::fromUtf8("IMAGE_PATH=\r\n") << true << "" << true;
    QTest::newRow("later line wins") << QString::fromUtf8("IMAGE_PATH=/one/\r\nIMAGE_PATH=/two/\r\n") << true << "/two/" << true;
    QTest::newRow("comment") << QString::fromUtf8("#IMAGE_PATH=/x/\r\n#SCREENSHOT=NO\r\n") << true << d << true;
    QTest::newRow("blank before # is no comment, key unknown") << QString::fromUtf8(" #SCREENSHOT=NO\r\n") << true << d << true;
    QTest::newRow("line without =") << QString::fromUtf8("SCREENSHOT NO\r\nIMAGE_PATH\r\n") << true << d << true;
    QTest::newRow("unknown key") << QString::fromUtf8("IMAGE_FOLDER=/x/\r\n") << true << d << true;
    QTest::newRow("tab is not a blank") << QString::fromUtf8("IMAGE_PATH=\t/x/\r\n") << true << "\t/x/" << true;
    QTest::newRow("bytes above 127 kept") << QString::fromUtf8("image_path=/home/j\xC3\xBCrgen/\r\n") << true << "/home/j\xC3\xBCrgen/" << true;
    QTest::newRow("LF endings") << QString::fromUtf8("IMAGE_PATH=/a/\nSCREENSHOT=NO\n") << true << "/a/" << false;
    QTest::newRow("CR endings") << QString::fromUtf8("IMAGE_PATH=/a/\rSCREENSHOT=NO\r") << true << "/a/" << false;
    QTest::newRow("last line without ending") << QString::fromUtf8("\r\n\r\nSCREENSHOT=NO") << true << d << false;
    QTest::newRow("byte order mark") << QString::fromUtf8("\xEF\xBB\xBFSCREENSHOT=NO\r\n") << true << d << false;
    QTest::newRow("empty file") << QString() << false << d << false;
  }

  void settingsFromFile() {
    QFETCH(QString, content);
    QFETCH(bool, shownBefore);
    QFETCH(QString, folder);
    QFETCH(bool, shown);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const ConfSettings result =
        readConfFile(writeFile(dir, content.toStdString()), ConfSettings{kDefaultFolder, shownBefore});
    QCOMPARE(result.imageFolder, folder.toStdString());
    QCOMPARE(result.screenshotShown, shown);
  }

  void unreadableFileKeepsCurrentValues() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const QString& path : {dir.filePath(QStringLiteral("missing.ini")), dir.path()}) {
      const ConfSettings result = readConfFile(path.toStdString(), ConfSettings{"/keep/", false});
      QCOMPARE(result.imageFolder, std::string("/keep/"));
      QCOMPARE(result.screenshotShown, false);
    }
  }

  void splitLines_data() {
    QTest::addColumn<std::string>("text");
    QTest::addColumn<std::vector<std::string>>("lines");

    using Lines = std::vector<std::string>;
    QTest::newRow("nothing") << std::string() << Lines{};
    QTest::newRow("final ending adds no line") << std::string("a\r\n") << Lines{"a"};
    QTest::newRow("mixed endings") << std::string("a\rb\nc\r\nd") << Lines{"a", "b", "c", "d"};
    QTest::newRow("CR then CR LF is two endings") << std::string("a\r\r\nb") << Lines{"a", "", "b"};
    QTest::newRow("LF CR is two endings") << std::string("a\n\rb") << Lines{"a", "", "b"};
    QTest::newRow("only an ending") << std::string("\r\n") << Lines{""};
  }

  void splitLines() {
    QFETCH(std::string, text);
    QFETCH(std::vector<std::string>, lines);
    QCOMPARE(splitConfLines(text), lines);
  }
};

QTEST_MAIN(ConfIniTest)
#include "conf_ini_test.moc"
