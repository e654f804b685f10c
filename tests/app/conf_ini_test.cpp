/*
 * Checks how the program finds, reads and applies its start-up settings. Files are parsed as
 * KEY=value lines onto the ConfSettings passed in, so anything a file does not set keeps its given
 * value. The lookup tests swap the file system for a set of paths that a lambda answers from,
 * which keeps them pure. Only the start-up test and the file-kind and size tests touch real
 * temporary folders. The start-up test points HOME and XDG_CONFIG_HOME into its own folder through
 * ScopedEnv, so files belonging to the user running the tests are never read.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>

#include <sys/stat.h>
#include <unistd.h>
#include <set>
#include <string>
#include <vector>

#include "app/conf_ini.h"
#include "app/configuration.h"

using vornal::app::ConfEnvironment;
using vornal::app::ConfSettings;
using vornal::app::ImageFolderPlaces;
using vornal::app::loadConfiguration;
using vornal::app::readConfFile;
using vornal::app::splitConfLines;

// Without these declarations QTest's addColumn and QFETCH cannot hold std::string or
// std::vector<std::string>, and the lookup and split tables would not compile.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(std::vector<std::string>)

namespace {

// Passed in as the current folder; rows that expect it show that readConfFile left IMAGE_PATH
// untouched.
const std::string kDefaultFolder = "/opt/vornal/";

// Always writes to conf.ini in the given folder, so a second call in the same folder replaces the
// first file. Binary mode keeps every CR and LF byte as written. The temporary stream is closed at
// the end of its statement, before the path is returned, so the file is complete when it is read.
std::string writeFile(const QTemporaryDir& dir, const std::string& content) {
  const std::string path = dir.filePath(QStringLiteral("conf.ini")).toStdString();
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

// Creates the missing parent folders first, because the user's file lies several levels below the
// temporary home.
void writeText(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(content);
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  // had_ and old_ are initialised before qputenv runs, so they hold the value from before the
  // test.
  ScopedEnv(const char* name, const QByteArray& value)
      : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
    qputenv(name_, value);
  }
  // Unsets a variable that was absent before rather than leaving it empty, so later tests see the
  // environment exactly as it was.
  ~ScopedEnv() {
    if (had_) {
      qputenv(name_, old_);
    } else {
      qunsetenv(name_);
    }
  }
  // Copying is deleted so that each saved value is put back only once.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the object; the callers pass string
  // literals.
  const char* name_;
  bool had_;
  QByteArray old_;
};

}  // namespace

class ConfIniTest : public QObject {
  Q_OBJECT

 private slots:
  // Each row gives the file's text, the screenshotShown passed in, and the folder and flag
  // expected back. Keys match in any case, spaces around key and value are dropped, and a later
  // line overrides an earlier one. SCREENSHOT shows only for a whole value of YES, in any case;
  // any other value hides, including an empty one.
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
    // The flag passed in is false and stays false, so a file without a SCREENSHOT line leaves the
    // flag alone and does not reset it to shown.
    QTest::newRow("no SCREENSHOT line keeps it") << QString::fromUtf8("IMAGE_PATH=/x/\r\n") << false << QStringLiteral("/x/") << false;
    QTest::newRow("YES in any case") << QString::fromUtf8("Screenshot=yEs\r\n") << false << d << true;
    // Backslashes and a drive letter pass through unchanged; no path syntax is checked.
    QTest::newRow("path kept as written") << QString::fromUtf8("IMAGE_PATH=c:\\shots\\\r\n") << true << "c:\\shots\\" << true;
    QTest::newRow("mixed-case path, key in any case") << QString::fromUtf8("iMaGe_PaTh=/home/ann/Shots/\r\n") << true << "/home/ann/Shots/" << true;
    QTest::newRow("no separator added") << QString::fromUtf8("Image_Path=  /data/shots  \r\n") << true << "/data/shots" << true;
    // Only the first = splits the line, so the value "a=b" keeps its second =.
    QTest::newRow("first = parts key from value") << QString::fromUtf8("IMAGE_PATH=a=b\r\n") << true << "a=b" << true;
    QTest::newRow("empty path") << QString::fromUtf8("IMAGE_PATH=\r\n") << true << "" << true;
    QTest::newRow("later line wins") << QString::fromUtf8("IMAGE_PATH=/one/\r\nIMAGE_PATH=/two/\r\n") << true << "/two/" << true;
    QTest::newRow("comment") << QString::fromUtf8("#IMAGE_PATH=/x/\r\n#SCREENSHOT=NO\r\n") << true << d << true;
    // The leading blank stops # from starting a comment; the trimmed key is then #SCREENSHOT,
    // which is unknown, so nothing changes.
    QTest::newRow("blank before # is no comment, key unknown") << QString::fromUtf8(" #SCREENSHOT=NO\r\n") << true << d << true;
    QTest::newRow("line without =") << QString::fromUtf8("SCREENSHOT NO\r\nIMAGE_PATH\r\n") << true << d << true;
    QTest::newRow("unknown key") << QString::fromUtf8("IMAGE_FOLDER=/x/\r\n") << true << d << true;
    // Only spaces are trimmed: the tab stays at the front of the folder.
    QTest::newRow("tab is not a blank") << QString::fromUtf8("IMAGE_PATH=\t/x/\r\n") << true << "\t/x/" << true;
    QTest::newRow("bytes above 127 kept") << QString::fromUtf8("image_path=/home/j\xC3\xBCrgen/\r\n") << true << "/home/j\xC3\xBCrgen/" << true;
    QTest::newRow("LF endings") << QString::fromUtf8("IMAGE_PATH=/a/\nSCREENSHOT=NO\n") << true << "/a/" << false;
    QTest::newRow("CR endings") << QString::fromUtf8("IMAGE_PATH=/a/\rSCREENSHOT=NO\r") << true << "/a/" << false;
    // Empty lines are skipped, and a final line with no ending is still applied.
    QTest::newRow("last line without ending") << QString::fromUtf8("\r\n\r\nSCREENSHOT=NO") << true << d << false;
    QTest::newRow("byte order mark") << QString::fromUtf8("\xEF\xBB\xBFSCREENSHOT=NO\r\n") << true << d << false;
    // An empty file that exists changes nothing: the false passed in comes back false.
    QTest::newRow("empty file") << QString() << false << d << false;
  }

  // Writes the row's text as UTF-8 and reads it with the default folder and the row's starting
  // flag.
  void settingsFromFile() {
    QFETCH(QString, content);
    QFETCH(bool, shownBefore);
    QFETCH(QString, folder);
    QFETCH(bool, shown);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The braces set imageFolder, then screenshotShown, the same two members the checks below
    // compare.
    const ConfSettings result =
        readConfFile(writeFile(dir, content.toStdString()), ConfSettings{kDefaultFolder, shownBefore});
    QCOMPARE(result.imageFolder, folder.toStdString());
    QCOMPARE(result.screenshotShown, shown);
  }

  // Neither a missing file nor a folder opened as a file may reset the values passed in.
  void unreadableFileKeepsCurrentValues() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const QString& path : {dir.filePath(QStringLiteral("missing.ini")), dir.path()}) {
      const ConfSettings result = readConfFile(path.toStdString(), ConfSettings{"/keep/", false});
      QCOMPARE(result.imageFolder, std::string("/keep/"));
      QCOMPARE(result.screenshotShown, false);
    }
  }

  // Only a regular file is read: a FIFO would block the start until a writer
  // came, and a link to a device never ends. A link to a file is read.
  void onlyARegularFileIsRead() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string fifo = dir.filePath(QStringLiteral("fifo.ini")).toStdString();
    // No process opens the write end, so opening this FIFO for reading would wait forever; the
    // test can only finish if the file kind is checked before the file is opened.
    QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string toZero = dir.filePath(QStringLiteral("zero.ini")).toStdString();
    // The kind is judged on the link's target: /dev/zero is a device, and reading it would return
    // zero bytes without end.
    QCOMPARE(::symlink("/dev/zero", toZero.c_str()), 0);
    const std::string toFifo = dir.filePath(QStringLiteral("to-fifo.ini")).toStdString();
    // A link to the FIFO is refused as well, which shows that the check follows links rather than
    // looking at the link itself.
    QCOMPARE(::symlink(fifo.c_str(), toFifo.c_str()), 0);
    for (const std::string& path : {fifo, toZero, toFifo}) {
      const ConfSettings result = readConfFile(path, ConfSettings{"/keep/", false});
      QCOMPARE(result.imageFolder, std::string("/keep/"));
      QCOMPARE(result.screenshotShown, false);
    }

    const std::string real = writeFile(dir, "IMAGE_PATH=/shots/\n");
    const std::string toReal = dir.filePath(QStringLiteral("link.ini")).toStdString();
    QCOMPARE(::symlink(real.c_str(), toReal.c_str()), 0);
    // The link's target is a regular file, so its IMAGE_PATH is applied.
    QCOMPARE(readConfFile(toReal, ConfSettings{"/keep/", false}).imageFolder, std::string("/shots/"));
  }

  // Only the first MiB is read: a line past it changes nothing.
  void onlyTheFirstMebibyteIsRead() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The trailing # opens a comment line, which the x filler below completes.
    const std::string head = "SCREENSHOT=NO\n#";
    // Length: head.size() + (kMaxConfFileSize - head.size() - 1) + 1 equals kMaxConfFileSize
    // exactly. With the 15-byte head, 15 + filler + 1 newline fills the limit, ending on a
    // newline.
    std::string content = head + std::string(vornal::app::kMaxConfFileSize - head.size() - 1, 'x') + "\n";
    const std::string tail = "IMAGE_PATH=/late/\n";
    // The last newline is removed and added back, so the text is unchanged and tail starts at the
    // first byte past the limit.
    const ConfSettings within = readConfFile(writeFile(dir, content.substr(0, content.size() - 1) + "\n" + tail),
                                             ConfSettings{"/keep/", true});
    // SCREENSHOT=NO sits inside the limit and is applied, while /late/ past it is not.
    QCOMPARE(within.screenshotShown, false);
    QCOMPARE(within.imageFolder, std::string("/keep/"));
    // The same line inside the limit is read.
    content = head.substr(0, head.size() - 1) + tail;
    QCOMPARE(readConfFile(writeFile(dir, content), ConfSettings{"/keep/", true}).imageFolder,
             std::string("/late/"));
  }

  // Which conf.ini is read, given the program's folder, the environment and the
  // files that exist. Empty: none.
  void confLookup_data() {
    // The rows show this order: the program folder first, then vornal-decoder under
    // XDG_CONFIG_HOME when that is absolute, otherwise under $HOME/.config. The first path found
    // wins, and an empty string means none.
    QTest::addColumn<std::string>("xdgConfigHome");
    QTest::addColumn<std::string>("home");
    QTest::addColumn<std::vector<std::string>>("existing");
    QTest::addColumn<std::string>("read");

    using Files = std::vector<std::string>;
    const std::string program = "/opt/vornal/bin/conf.ini";
    const std::string xdg = "/cfg/vornal-decoder/conf.ini";
    const std::string home = "/home/ann/.config/vornal-decoder/conf.ini";
    QTest::newRow("program's file wins over the user's") << std::string("/cfg") << std::string("/home/ann") << Files{program, xdg} << program;
    QTest::newRow("program's file alone") << std::string("/cfg") << std::string("/home/ann") << Files{program} << program;
    QTest::newRow("user's file under XDG_CONFIG_HOME") << std::string("/cfg") << std::string("/home/ann") << Files{xdg, home} << xdg;
    // When an absolute XDG_CONFIG_HOME is set it replaces ~/.config completely; there is no
    // fallback to ~/.config even though that file exists.
    QTest::newRow("XDG_CONFIG_HOME set: ~/.config not looked at") << std::string("/cfg") << std::string("/home/ann") << Files{home} << std::string();
    QTest::newRow("XDG_CONFIG_HOME unset: ~/.config") << std::string() << std::string("/home/ann") << Files{home} << home;
    // The relative value is ignored, so the existing cfg/... file is never chosen and the home
    // fallback is used instead.
    QTest::newRow("relative XDG_CONFIG_HOME ignored") << std::string("cfg") << std::string("/home/ann") << Files{"cfg/vornal-decoder/conf.ini", home} << home;
    // "/cfg/" must give "/cfg/vornal-decoder/conf.ini", with no doubled slash.
    QTest::newRow("trailing / in XDG_CONFIG_HOME") << std::string("/cfg/") << std::string("/home/ann") << Files{xdg} << xdg;
    // With both variables empty, neither the root-based ~/.config path nor a relative path may be
    // chosen.
    QTest::newRow("no HOME, no XDG_CONFIG_HOME") << std::string() << std::string() << Files{"/.config/vornal-decoder/conf.ini", "vornal-decoder/conf.ini"} << std::string();
    QTest::newRow("nothing exists") << std::string("/cfg") << std::string("/home/ann") << Files{} << std::string();
  }

  void confLookup() {
    QFETCH(std::string, xdgConfigHome);
    QFETCH(std::string, home);
    QFETCH(std::vector<std::string>, existing);
    QFETCH(std::string, read);
    // The lambda answers existence from this set, so the result depends only on the paths
    // findConfFile asks about.
    const std::set<std::string> files(existing.begin(), existing.end());
    const std::string found =
        vornal::app::findConfFile("/opt/vornal/bin", ConfEnvironment{xdgConfigHome, home},
                                  [&files](const std::string& path) { return files.count(path) > 0; });
    QCOMPARE(found, read);
  }

  // limits.ini is looked for as conf.ini is, and found beside whichever is read.
  void limitsLookup_data() {
    // The same search order as conf.ini, with HOME fixed to the home folder used in the paths
    // below.
    QTest::addColumn<std::string>("xdgConfigHome");
    QTest::addColumn<std::vector<std::string>>("existing");
    QTest::addColumn<std::string>("read");
    using Files = std::vector<std::string>;
    const std::string program = "/opt/vornal/bin/limits.ini";
    const std::string xdg = "/cfg/vornal-decoder/limits.ini";
    const std::string home = "/home/ann/.config/vornal-decoder/limits.ini";
    QTest::newRow("program's file wins over the user's") << std::string("/cfg") << Files{program, xdg} << program;
    QTest::newRow("user's file under XDG_CONFIG_HOME") << std::string("/cfg") << Files{xdg, home} << xdg;
    QTest::newRow("XDG_CONFIG_HOME unset: ~/.config") << std::string() << Files{home} << home;
    // A conf.ini in either place is not taken as a limits file; only the limits.ini name is asked
    // about.
    QTest::newRow("conf.ini is no limits file") << std::string("/cfg") << Files{"/opt/vornal/bin/conf.ini", "/cfg/vornal-decoder/conf.ini"} << std::string();
    QTest::newRow("nothing exists") << std::string("/cfg") << Files{} << std::string();
  }

  void limitsLookup() {
    QFETCH(std::string, xdgConfigHome);
    QFETCH(std::vector<std::string>, existing);
    QFETCH(std::string, read);
    const std::set<std::string> files(existing.begin(), existing.end());
    const std::string found =
        vornal::app::findLimitsFile("/opt/vornal/bin", ConfEnvironment{xdgConfigHome, "/home/ann"},
                                    [&files](const std::string& path) { return files.count(path) > 0; });
    QCOMPARE(found, read);
  }

  // Where screenshots go without IMAGE_PATH.
  void imageFolderFallback_data() {
    // A writable program folder takes the screenshots itself. Otherwise the picture folder is
    // used, then the home folder, each ending in exactly one slash.
    QTest::addColumn<bool>("programWritable");
    QTest::addColumn<std::string>("pictures");
    QTest::addColumn<std::string>("folder");
    QTest::newRow("a copy in a folder of its own") << true << std::string("/home/ann/Pictures") << std::string("/opt/vornal/bin/");
    QTest::newRow("installed: picture folder") << false << std::string("/home/ann/Pictures") << std::string("/home/ann/Pictures/");
    // A picture folder that already ends in / gets no second slash.
    QTest::newRow("installed, picture folder has its /") << false << std::string("/home/ann/Bilder/") << std::string("/home/ann/Bilder/");
    QTest::newRow("installed, no picture folder: home") << false << std::string() << std::string("/home/ann/");
  }

  void imageFolderFallback() {
    QFETCH(bool, programWritable);
    QFETCH(std::string, pictures);
    QFETCH(std::string, folder);
    // The fields are the program folder, whether it is writable, the picture folder (empty for
    // none) and the home folder.
    QCOMPARE(vornal::app::defaultImageFolder(
                 ImageFolderPlaces{"/opt/vornal/bin", programWritable, pictures, "/home/ann"}),
             folder);
  }

  // The start-up on real folders: a program folder with and without conf.ini,
  // the user's file, and the picture folder of a home that has one or not.
  void startupOnRealFolders() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString home = root.filePath(QStringLiteral("home"));
    const QString program = root.filePath(QStringLiteral("program"));
    QVERIFY(QDir().mkpath(home) && QDir().mkpath(program));
    // Both variables point into the temporary root and are restored in reverse order when the test
    // ends.
    const ScopedEnv homeEnv("HOME", QFile::encodeName(home));
    const ScopedEnv xdgEnv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/.config")));
    const QString userConf = home + QStringLiteral("/.config/vornal-decoder/conf.ini");

    // Nothing anywhere: the writable program folder takes the screenshots.
    auto start = loadConfiguration(program);
    // No conf.ini exists yet, so confPath is empty and every value is a default.
    QCOMPARE(start.confPath, QString());
    QCOMPARE(start.imageFolder, program + QLatin1Char('/'));
    QVERIFY(start.screenshotShown);

    // The user's file lies under XDG_CONFIG_HOME, so it is found while the program folder has no
    // conf.ini.
    writeText(userConf, "SCREENSHOT=NO\r\n");
    start = loadConfiguration(program);
    QCOMPARE(start.confPath, userConf);
    QVERIFY(!start.screenshotShown);

    const QString programConf = program + QStringLiteral("/conf.ini");
    // The program folder's file now wins; the user's file still hides screenshots but is no longer
    // read.
    writeText(programConf, "IMAGE_PATH=/shots/\r\n");
    start = loadConfiguration(program);
    QCOMPARE(start.confPath, programConf);
    QCOMPARE(start.imageFolder, QStringLiteral("/shots/"));
    QVERIFY(start.screenshotShown);  // the user's file is not read as well

    // A program folder that cannot be written (here: one that is not there,
    // which holds for root too): the home folder, then the picture folder.
    const QString installed = root.filePath(QStringLiteral("usr/bin"));
    // installed is never created, so it cannot be written to and holds no conf.ini. The user's
    // file is removed so that nothing is read at all.
    QFile::remove(userConf);
    start = loadConfiguration(installed);
    QCOMPARE(start.confPath, QString());
    QCOMPARE(start.imageFolder, home + QLatin1Char('/'));
    // Once home/Pictures exists it is preferred over the home folder.
    QVERIFY(QDir().mkpath(home + QStringLiteral("/Pictures")));
    start = loadConfiguration(installed);
    QCOMPARE(start.imageFolder, home + QStringLiteral("/Pictures/"));
  }

  // CR, LF and CR LF each end a line. Empty text gives no lines, and a final ending adds no empty
  // line after it.
  void splitLines_data() {
    QTest::addColumn<std::string>("text");
    QTest::addColumn<std::vector<std::string>>("lines");

    using Lines = std::vector<std::string>;
    QTest::newRow("nothing") << std::string() << Lines{};
    QTest::newRow("final ending adds no line") << std::string("a\r\n") << Lines{"a"};
    QTest::newRow("mixed endings") << std::string("a\rb\nc\r\nd") << Lines{"a", "b", "c", "d"};
    // Only a CR directly followed by LF forms one ending: "a\r\r\nb" ends "a" at the first CR,
    // then ends an empty line at CR LF.
    QTest::newRow("CR then CR LF is two endings") << std::string("a\r\r\nb") << Lines{"a", "", "b"};
    // LF followed by CR is not a pair: the LF ends "a" and the CR ends an empty line.
    QTest::newRow("LF CR is two endings") << std::string("a\n\rb") << Lines{"a", "", "b"};
    QTest::newRow("only an ending") << std::string("\r\n") << Lines{""};
  }

  void splitLines() {
    QFETCH(std::string, text);
    QFETCH(std::vector<std::string>, lines);
    QCOMPARE(splitConfLines(text), lines);
  }
};

// Generates main, which runs every private slot in declaration order, each _data slot feeding its
// partner.
QTEST_MAIN(ConfIniTest)
#include "conf_ini_test.moc"
