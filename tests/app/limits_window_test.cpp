// The window with a limits.ini beside conf.ini: value box colours and
// tooltips, tab captions, the line beside the record slider and the chart's
// limit lines, for a pass with values placed on and beyond its limits.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "app/decoder_program.h"
#include "limits/limits.h"
#include "support/limits_pass.h"
#include "view/trend_chart.h"

using vornal::app::DecoderProgram;

namespace {

// Writes bytes to name inside dir and returns the full path; a failed open or a short write stops
// the whole run through qFatal, so no test goes on with a missing or partial file.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  const QString path = dir.filePath(name);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) qFatal("cannot write %s", qPrintable(path));
  return path;
}

// Finds a descendant of parent by object name; a missing one stops the run with its class and
// name, so callers use the pointer without checking it.
template <typename T>
T* child(const QObject* parent, const QString& name) {
  T* found = parent->findChild<T*>(name);
  if (found == nullptr) qFatal("no %s named %s", T::staticMetaObject.className(), qPrintable(name));
  return found;
}

// Turns a limits field name into its index; an unknown name gives -1 rather than an empty
// optional.
int fieldOf(const char* name) { return vornal::limits::fieldNamed(name).value_or(vornal::telemetry::FieldIndex(-1)).value; }

// Collects every tab's text in order, so a whole row of captions compares in one QCOMPARE.
QStringList tabCaptions(const QTabWidget* tabs) {
  QStringList captions;
  for (int t = 0; t < tabs->count(); ++t) captions << tabs->tabText(t);
  return captions;
}

// Captions with no count attached; the rows below change only the first and the third of them.
const QStringList kPlainCaptions = {"OBDC / EPS", "AX100 / CAM", "ADCS #1", "ADCS #2", "ADCS #3",
                                    "ADCS #4",    "ADCS #5",     "debug"};

}  // namespace

class LimitsWindowTest : public QObject {
  Q_OBJECT

 private:
  // Folder the program is started from; limits.ini and pass.kss are written into it.
  QTemporaryDir appFolder_;
  QTemporaryDir userFolder_;  // XDG_CONFIG_HOME: no user's file of the machine is read
  // Made anew by start() and destroyed in cleanup(), so each slot gets a fresh window.
  std::unique_ptr<DecoderProgram> program_;

  QLineEdit* box(int field) const {
    return child<QLineEdit>(&program_->window(), QStringLiteral("Text1_%1").arg(field));
  }
  // The Base role is the box's background, which is the colour the limit marks change.
  QColor boxColour(int field) const { return box(field)->palette().color(QPalette::Base); }
  QScrollBar* slider() const { return child<QScrollBar>(&program_->window(), "HScroll1"); }
  QTabWidget* tabs() const { return child<QTabWidget>(&program_->window(), "SSTab1"); }

  // A null array writes no limits.ini at all, while an empty but non-null one would still write a
  // file; the wait for exposure lets the isVisible checks hold.
  void start(const QByteArray& limits) {
    if (!limits.isNull()) writeFile(appFolder_, "limits.ini", limits);
    program_ = std::make_unique<DecoderProgram>(appFolder_.path());
    program_->window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&program_->window()));
  }

  // QTRY_COMPARE keeps running the event loop until type 26 holds the whole pass, so the checks
  // that follow see every record.
  void importPass() {
    const std::vector<std::uint8_t> bytes = vornal::test_support::limitsPassBytes();
    const QString path = writeFile(appFolder_, "pass.kss",
                                   QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<qsizetype>(bytes.size())));
    program_->window().importFiles({path});
    QTRY_COMPARE(program_->document().store().recordCount(vornal::telemetry::BeaconType(26)),
                 vornal::test_support::kLimitsPassCount);
  }

 private slots:
  // Set before any program starts, so settings come from the empty temporary folder.
  void initTestCase() { qputenv("XDG_CONFIG_HOME", QFile::encodeName(userFolder_.path())); }

  void init() {
    QVERIFY(appFolder_.isValid());
    QVERIFY(userFolder_.isValid());
  }

  // Removing limits.ini after each slot keeps one test's limits out of the next start().
  void cleanup() {
    program_.reset();
    QFile::remove(appFolder_.filePath("limits.ini"));
  }

  // Record by record: which boxes are yellow or red, what the tabs and the
  // line beside the slider count.
  void coloursAndCountsFollowTheRecordOnShow() {
    start(vornal::test_support::kLimitsPassLimits);
    importPass();
    QVERIFY(program_->window().limitsLine()->isVisible());
    const int temperature = fieldOf("obc.temperatue_a");
    const int battery = fieldOf("eps.battery_voltage");
    const int magnet = fieldOf("adcs0.ext_mag_temp");
    const QColor grey(0xF0, 0xF0, 0xF0);
    const QColor white(0xFF, 0xFF, 0xFF);
    const QColor yellow(0xFF, 0xE8, 0x6E);
    const QColor red(0xFF, 0x8C, 0x8C);
    struct Row {
      int position;
      QColor temperature, battery, magnet;
      QStringList captions;
      QString line;
    };
    // A count in brackets is the number of out-of-limit fields of that tab in the shown record.
    const auto captions = [](const QString& first, const QString& third) {
      QStringList all = kPlainCaptions;
      all[0] = first;
      all[2] = third;
      return all;
    };
    // One row per record. For example, in record 2 the temperature and the battery are yellow and
    // the magnet is red, so OBDC / EPS shows (2), ADCS #1 shows (1), and the line counts 3 fields.
    const Row rows[] = {
        {1, white, white, red, captions("OBDC / EPS", "ADCS #1 (1)"), "1 field out of limits in this record"},
        {2, yellow, yellow, red, captions("OBDC / EPS (2)", "ADCS #1 (1)"), "3 fields out of limits in this record"},
        {3, white, yellow, red, captions("OBDC / EPS (1)", "ADCS #1 (1)"), "2 fields out of limits in this record"},
        {4, red, red, white, captions("OBDC / EPS (2)", "ADCS #1"), "2 fields out of limits in this record"},
        {5, yellow, white, yellow, captions("OBDC / EPS (1)", "ADCS #1 (1)"), "2 fields out of limits in this record"},
    };
    // The slider follows the selected field's type (the import selects field 5, an OBC field).
    for (const Row& row : rows) {
      // Moving the slider shows that record, which recolours the boxes and recounts the captions
      // and the line.
      slider()->setValue(row.position);
      QCOMPARE(boxColour(temperature), row.temperature);
      QCOMPARE(boxColour(battery), row.battery);
      QCOMPARE(boxColour(magnet), row.magnet);
      QCOMPARE(tabCaptions(tabs()), row.captions);
      QCOMPARE(program_->window().limitsLine()->text(), row.line);
    }
    // A field without limits keeps its colours; the selected box its grey.
    QCOMPARE(boxColour(5), grey);
    QCOMPARE(boxColour(6), white);

    // In record 4 the temperature and the battery lie below their red low limits; each tooltip
    // names the margin and the limit.
    slider()->setValue(4);
    QVERIFY(box(temperature)->toolTip().contains(QStringLiteral("red: 5 below the red low limit -20")));
    QVERIFY(box(battery)->toolTip().contains(QStringLiteral("red: 1 below the red low limit 6500")));
    slider()->setValue(1);
    // In record 1 the temperature is white in the table, so its tooltip must carry no limit text.
    QVERIFY(box(magnet)->toolTip().contains(QStringLiteral("red: not a number")));
    // Back inside its limits, a box's tooltip names no limit any more.
    QVERIFY(!box(temperature)->toolTip().contains(QStringLiteral("limit")));

    // A new import clears every mark until its records are shown.
    program_->window().importFiles({appFolder_.filePath("pass.kss")});
    // Importing the same file again; the wait ensures the records are back before the marks are
    // checked.
    QTRY_COMPARE(program_->document().store().recordCount(vornal::telemetry::BeaconType(26)),
                 vornal::test_support::kLimitsPassCount);
    // Wherever the slider lands after the import, the line and the captions must match that
    // record's row.
    const int position = slider()->value();
    QVERIFY(position >= 1 && position <= 5);
    QCOMPARE(program_->window().limitsLine()->text(), rows[position - 1].line);
    QCOMPARE(tabCaptions(tabs()), rows[position - 1].captions);
  }

  void theChartDrawsTheChartedFieldsLimits() {
    start(vornal::test_support::kLimitsPassLimits);
    importPass();
    const int temperature = fieldOf("obc.temperatue_a");
    // Selecting the field makes the chart show its series.
    program_->viewer().selectField(vornal::telemetry::FieldIndex(temperature));
    const vornal::view::TrendChart& chart = program_->chart();
    // The four limit values in ascending order, as the chart reports them.
    QCOMPARE(chart.limitLineValues(), (QList<qreal>{-20, -10, 50, 60}));
    // The rows match the temperature column of the table: records 2 and 5 are yellow and record 4
    // is red.
    QCOMPARE(chart.rowsBeyondLimits(vornal::limits::Level::Yellow), (QList<int>{2, 5}));
    QCOMPARE(chart.rowsBeyondLimits(vornal::limits::Level::Red), (QList<int>{4}));
    // The axis takes the limits in.
    QVERIFY(chart.valueRange().low <= -25 && chart.valueRange().high >= 60);

    // A field without limits, and a vector, draw none.
    program_->viewer().selectField(vornal::telemetry::FieldIndex(5));
    // Field 5 has no limits, so the chart gets neither lines nor marked rows.
    QVERIFY(chart.limitLineValues().isEmpty());
    QVERIFY(chart.rowsBeyondLimits(vornal::limits::Level::Red).isEmpty());
  }

  // A white text colour, set before the import, stands for a dark palette, so the red mark on
  // record 4 must be dark (low lightness) and still redder than green.
  void aDarkPaletteGetsDarkTints() {
    start(vornal::test_support::kLimitsPassLimits);
    const int temperature = fieldOf("obc.temperatue_a");
    QPalette light = box(temperature)->palette();
    light.setColor(QPalette::Text, Qt::white);
    box(temperature)->setPalette(light);
    importPass();
    slider()->setValue(4);
    QVERIFY(boxColour(temperature).lightness() < 100);
    QVERIFY(boxColour(temperature).red() > boxColour(temperature).green());
  }

  // The second line names an unknown field: the status box reports it with its line number, and
  // only the first entry is loaded.
  void badLinesAreNamedInTheStatusBox() {
    start("obc.temperatue_a = -20 -10 50 60\nobc.nothing = 1 2 3 4\n");
    const QString status = child<QLineEdit>(&program_->window(), "Text4")->text();
    QVERIFY2(status.endsWith(QStringLiteral("limits.ini: line 2: no field is named \"obc.nothing\"; skipped")),
             qPrintable(status));
    QCOMPARE(program_->limits().entries().size(), std::size_t{1});
  }

  // Without limits.ini, and with one that holds no limit, the window is as it always was.
  void withoutLimitsNothingChanges() {
    // Runs twice: with no limits.ini at all, and with a file that holds only a comment.
    for (const QByteArray& limits : {QByteArray(), QByteArray("# nothing yet\n")}) {
      start(limits);
      // Taken before the import, so the check below shows that the limits line took no room from
      // the status box.
      const QRect statusBefore = child<QLineEdit>(&program_->window(), "Text4")->geometry();
      importPass();
      slider()->setValue(4);
      QCOMPARE(tabCaptions(tabs()), kPlainCaptions);
      QCOMPARE(boxColour(fieldOf("obc.temperatue_a")), QColor(0xFF, 0xFF, 0xFF));
      // The limits line may not exist at all, or may exist and stay hidden.
      QVERIFY(program_->window().limitsLine() == nullptr || !program_->window().limitsLine()->isVisible());
      QCOMPARE(child<QLineEdit>(&program_->window(), "Text4")->geometry(), statusBefore);
      QVERIFY(program_->chart().limitLineValues().isEmpty());
      // Done inside the loop because cleanup() runs only once per slot.
      program_.reset();
      QFile::remove(appFolder_.filePath("limits.ini"));
    }
  }
};

// QTEST_MAIN creates the QApplication and runs each private slot, calling init() and cleanup()
// around each one.
QTEST_MAIN(LimitsWindowTest)
#include "limits_window_test.moc"
