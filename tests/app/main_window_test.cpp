/*
 * Drives the decoder's main window through Qt Test, building a fresh DecoderProgram in a temporary
 * application folder before each test and dropping it after. Tests reach controls by object name
 * through the child helper, feed input through file-chooser hooks, importFiles or synthetic
 * drag-and-drop events, and read the results back from the count list List1, the debug log Text5,
 * the status box Text4 and the document's record store. Byte builders at the top make KISS passes
 * whose debug lines are known in advance. Modal boxes and dialogs are answered by zero-delay
 * timers that fire inside their event loops.
 */
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <memory>

#include "app/decoder_program.h"
#include "app/info_dialog.h"
#include "app/main_window.h"
#include "app/twips.h"
#include "document/decoder_document.h"
#include "input/kiss_import.h"
#include "support/gr_satellites_print.h"
#include "telemetry/record_store.h"
#include "tools/pass_generator.h"
#include "view/shown_text.h"
#include "view/trend_chart.h"

using vornal::app::arrayMemberName;
using vornal::app::DecoderProgram;
using vornal::document::DecoderDocument;
using vornal::app::MainWindow;
using vornal::app::twipsRect;

namespace {

// Window caption; captions carry extra text in parentheses after it, and message boxes use it
// exactly.
const QString kTitle = QStringLiteral("VORNAL-1 Telemetry Decoder");

// A timestamp whose 19th character is a byte above 127, followed by bytes that
// lie beyond the 19 that count.
const QByteArray kTimestamp = QByteArray("2019-01-11 12:34:5") + char(0xE9);
// Twelve bytes with 1 at index 5, which the count list reports as one type 1 beacon; its debug
// line shows frame length 12 as "011".
const QByteArray kObcFrame = QByteArray::fromHex("000000000001000000000000");
// Eight bytes with 0x63 at index 5, a type that none of the eleven count lines names, so it is
// logged ("007") but not counted.
const QByteArray kUnknownTypeFrame = QByteArray::fromHex("0000000000630000");

// One timestamp frame (0x09, the 19 counted bytes, then "XYZ"), then the OBC frame and the
// unknown-type frame. The leading byte is not FEND, so the importer must accept a frame that
// starts the file without one. It yields two debug lines and one type 1 record.
QByteArray samplePass() {
  const char fend = char(0xC0);
  return QByteArray(1, '\x09') + kTimestamp + "XYZ" + fend + kObcFrame + fend + kUnknownTypeFrame +
         fend;
}

// `count` OBC beacons of `size` bytes after a timestamp frame, each numbered
// in its bytes 6 to 9 (six bits a byte, never a special byte), so that every
// log line is a line of its own.
QByteArray numberedFrames(int count, int size) {
  // Each frame is closed by FEND, and the timestamp frame opens with FEND as well.
  const char fend = char(0xC0);
  QByteArray bytes = QByteArray(1, fend) + QByteArray(1, '\x09') + "2019-01-11 06:00:00" + fend;
  for (int i = 0; i < count; ++i) {
    QByteArray frame(size, '\0');
    frame[5] = 1;
    // Writes i as four base-64 digits offset by 0x20, so each byte stays in 0x20..0x5F, away from
    // FEND and the escape bytes. For example, i = 2 gives 20 20 20 22, and i = 6000 still fits
    // because 64^4 is far above it.
    for (int b = 0; b < 4; ++b) frame[6 + b] = char(0x20 + ((i >> (6 * (3 - b))) & 0x3F));
    // Together with the 0xDC that follows, this makes the last byte decode as C0, so each line
    // ends in "00 C0" for size 12.
    frame[size - 1] = char(0xDB);  // an escape pair (the byte C0) that a slice must not split
    bytes += frame + char(0xDC) + fend;
  }
  return bytes;
}

// What the debug tab shows of a whole file read in one pass.
QStringList linesOfAWholeImport(const QByteArray& bytes) {
  // Reads through a fresh store and importer that share no state with the window, so the result is
  // a reference the window's chunked or live reads must reproduce.
  vornal::telemetry::RecordStore store(vornal::telemetry::kRecordCapacity);
  vornal::input::KissImporter importer(store);
  importer.readKissBytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                   static_cast<std::size_t>(bytes.size())));
  QString text = vornal::document::logText(importer.debugLog());
  // Drops the final newline so that split gives one entry per line and no empty last entry.
  text.chop(1);
  return text.split(QLatin1Char('\n'));
}

// Writes bytes into dir and returns the full path; a failed open or a short write stops the whole
// run.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  const QString path = dir.filePath(name);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
    qFatal("cannot write %s", qPrintable(path));
  }
  return path;
}

// Geometry of widget in ancestor's coordinates, compared against twipsRect values.
QRect rectIn(const QWidget* widget, const QWidget* ancestor) {
  return QRect(widget->mapTo(ancestor, QPoint(0, 0)), widget->size());
}

// Looks up a descendant by object name and type and aborts the run if none exists, so later
// dereferences never see null.
template <typename T>
T* child(const QObject* parent, const QString& name) {
  T* found = parent->findChild<T*>(name);
  if (found == nullptr) {
    qFatal("no %s named %s", T::staticMetaObject.className(), qPrintable(name));
  }
  return found;
}

// Item texts of a list in display order.
QStringList listTexts(const QListWidget* list) {
  QStringList texts;
  for (int i = 0; i < list->count(); ++i) {
    texts << list->item(i)->text();
  }
  return texts;
}

// Runs `check` on the message box that the next modal loop shows, then closes it.
struct MessageCatcher {
  // Filled only if a message box was the active modal widget when the timer fired; they stay empty
  // when no box opened.
  QString title;
  QString text;
  // Must be called just before the action that opens the box. The zero-delay timer runs inside
  // that box's modal loop, and the catcher must outlive it because the lambda holds this.
  void arm() {
    QTimer::singleShot(0, [this] {
      // If no modal box is up when the timer fires, nothing is recorded; the second catcher in
      // tooManyFiles relies on this to prove no warning appeared.
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        title = box->windowTitle();
        text = box->text();
        box->accept();
      }
    });
  }
};

}  // namespace

// Each slot runs with its own DecoderProgram made by init and destroyed by cleanup, so window and
// document state never carries between tests.
class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  // Application folder handed to DecoderProgram; having no conf.ini in it gives the default
  // configuration.
  QTemporaryDir appFolder_;
  std::unique_ptr<DecoderProgram> program_;

  // Window and document are owned by program_, so these references are only valid between init and
  // cleanup.
  MainWindow& window() const { return program_->window(); }
  DecoderDocument& document() const { return program_->document(); }
  // Connects with this as context, so the hook is removed when the test object is destroyed, not
  // after the test.
  template <typename Hook>
  void onFileFinished(Hook hook) {
    connect(&document(), &DecoderDocument::fileFinished, this, hook);
  }

  QListWidget* list1() const { return child<QListWidget>(&window(), "List1"); }
  QPlainTextEdit* text5() const { return child<QPlainTextEdit>(&window(), "Text5"); }
  QLineEdit* text4() const { return child<QLineEdit>(&window(), "Text4"); }

  // Waits until the window is exposed so that layouts, geometries and grabs reflect real sizes.
  void showWindow() {
    window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&window()));
  }

  // A control is only laid out for real once its own tab is in front.
  void bringTabOf(QWidget* widget) {
    // Selects the tab whose page contains widget; widgets outside the tab widget leave the current
    // tab unchanged.
    auto* tabs = child<QTabWidget>(&window(), "SSTab1");
    for (int t = 0; t < tabs->count(); ++t) {
      if (tabs->widget(t)->isAncestorOf(widget)) tabs->setCurrentIndex(t);
    }
  }

  // Replaces the open dialog with a fixed answer: std::nullopt acts as Cancel and a list acts as
  // the chosen files.
  void chooseFiles(const std::optional<QStringList>& files) {
    window().setFileChooser([files](QWidget*) { return files; });
  }

 private slots:
  // A valid temporary folder is required before the program may load its configuration from it.
  void init() {
    QVERIFY(appFolder_.isValid());
    program_ = std::make_unique<DecoderProgram>(appFolder_.path());
  }

  // Destroys the program between tests so that connections and windows do not leak into the next
  // one.
  void cleanup() { program_.reset(); }

  void captionAndMenus() {
    // Caption is the title followed by text in parentheses.
    QVERIFY(window().windowTitle().startsWith(kTitle + QStringLiteral(" (")));
    QVERIFY(window().windowTitle().endsWith(QLatin1Char(')')));

    QMenuBar* bar = window().menuBar();
    QStringList barItems;
    for (QAction* action : bar->actions()) {
      barItems << action->text();
    }
    // Menu bar order is fixed; the Info entry is a plain action, not a menu.
    QCOMPARE(barItems, (QStringList{"File", "TLM File", "Info"}));

    const auto* file = child<QMenu>(bar, "MnuFile");
    QStringList fileItems;
    for (QAction* action : file->actions()) {
      fileItems << action->objectName() + QLatin1Char('=') + action->text();
    }
    // Object names and texts both matter, since other tests and the window look actions up by
    // name.
    QCOMPARE(fileItems, (QStringList{"MnuOpenText=Open Text File (gr-satellies)",
                                     "MenuFileOpen=Open KISS File",
                                     QString::fromUtf8("MenuFileConnect=Connect KISS Server\u2026"),
                                     "MenuFileDisconnect=Disconnect",
                                     QString::fromUtf8("MenuFileOpenArchive=Open Archive\u2026"),
                                     "MenuFileAddToArchive=Add to Archive", "MenuFileExit=Exit"}));
    QVERIFY(child<QAction>(file, "MnuOpenText")->isEnabled());

    const auto* tlm = child<QMenu>(bar, "MnuSettings");
    QCOMPARE(child<QAction>(tlm, "WriteCSVFile")->text(), QStringLiteral("Write CSV File"));
    QCOMPARE(child<QAction>(tlm, "WriteTLMFile")->text(), QStringLiteral("Write TLM File"));

    auto* info = child<QAction>(&window(), "MnuInfo");
    QVERIFY(info->menu() == nullptr);
    QVERIFY(bar->actions().contains(info));

    // No action may have a keyboard shortcut or an ampersand mnemonic in its text.
    for (QAction* action : window().findChildren<QAction*>()) {
      QVERIFY2(action->shortcut().isEmpty(), qPrintable(action->text()));
      QVERIFY2(!action->text().contains(QLatin1Char('&')), qPrintable(action->text()));
    }
  }

  void tabsHoldTheirFields() {
    auto* tabs = child<QTabWidget>(&window(), "SSTab1");
    const QStringList captions{"OBDC / EPS", "AX100 / CAM", "ADCS #1", "ADCS #2",
                               "ADCS #3",    "ADCS #4",     "ADCS #5", "debug"};
    // Index of the first field on each data tab; differences give the per-tab counts 58, 33, 60,
    // 56, 57, 55 and 45, summing to 364, while the debug tab holds none.
    const int firsts[] = {0, 58, 91, 151, 207, 264, 319, 364};
    QCOMPARE(tabs->count(), captions.size());
    QCOMPARE(tabs->currentIndex(), 0);
    for (int t = 0; t < tabs->count(); ++t) {
      QCOMPARE(tabs->tabText(t), captions[t]);
      QList<QRadioButton*> options = tabs->widget(t)->findChildren<QRadioButton*>();
      QList<QLineEdit*> boxes = tabs->widget(t)->findChildren<QLineEdit*>();
      // Every field has exactly one radio button and one line edit on its tab, so both counts
      // equal the field range; the debug tab (t = 7) holds no field controls.
      const int expected = t < 7 ? firsts[t + 1] - firsts[t] : 0;
      QCOMPARE(options.size(), expected);
      QCOMPARE(boxes.size(), expected);
      // The t < 7 guard stops the loop on the debug tab, where firsts[t + 1] would read past the
      // array.
      for (int field = firsts[t]; t < 7 && field < firsts[t + 1]; ++field) {
        QVERIFY(tabs->widget(t)->isAncestorOf(child<QWidget>(&window(), arrayMemberName("Option1", field))));
        QVERIFY(tabs->widget(t)->isAncestorOf(child<QWidget>(&window(), arrayMemberName("Label2", field))));
      }
    }
    QVERIFY(tabs->widget(7)->isAncestorOf(text5()));
    QVERIFY(tabs->widget(7)->isAncestorOf(list1()));
  }

  void fieldLabelsFromTheCatalogue() {
    struct Case {
      int field;
      const char* caption;
      const char* unit;
    };
    // Captions are compared exactly as the catalogue spells them, including "Temperatue"; an empty
    // unit means the unit label shows nothing.
    const Case cases[] = {{0, "Power Flash", ""},     {1, "Temperatue A", "C"},
                          {9, "Clock", "s"},          {61, "Last RF Err", "Hz"},
                          {70, "Background Noise", "dBm"}, {143, "Gyro X", ""},
                          {363, "Wheel Curr #3", ""}};
    for (const Case& c : cases) {
      QCOMPARE(child<QRadioButton>(&window(), arrayMemberName("Option1", c.field))->text(),
               QString::fromLatin1(c.caption));
      QCOMPARE(child<QLabel>(&window(), arrayMemberName("Label2", c.field))->text(),
               QString::fromLatin1(c.unit));
    }
    // Nothing is selected and nothing is shown until a file is read.
    for (int field = 0; field < vornal::telemetry::kFieldCount; ++field) {
      QVERIFY(!child<QRadioButton>(&window(), arrayMemberName("Option1", field))->isChecked());
      QVERIFY(child<QLineEdit>(&window(), arrayMemberName("Text1", field))->text().isEmpty());
    }
  }

  // Field 5 sits on the first tab and field 300 on ADCS #4 (264..318), so checking the second
  // unchecking the first shows exclusivity spans different parent pages.
  void optionButtonsFormOneGroupAcrossTabs() {
    auto* first = child<QRadioButton>(&window(), "Option1_5");
    auto* other = child<QRadioButton>(&window(), "Option1_300");
    first->setChecked(true);
    other->setChecked(true);
    QVERIFY(!first->isChecked());
  }

  // A few documented places as anchors; the invariants below hold the rest.
  void documentedPlaces_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("container");
    QTest::addColumn<QRect>("twips");

    const QString client = QStringLiteral("clientArea");
    const QString tab = QStringLiteral("SSTab1");
    // Twip rectangles are either relative to the client area or, for fields, to the tab widget
    // that holds them.
    QTest::newRow("SSTab1") << "SSTab1" << client << QRect(120, 120, 11895, 5415);
    QTest::newRow("Frame1") << "Frame1" << client << QRect(120, 6000, 11895, 4695);
    QTest::newRow("Text4") << "Text4" << client << QRect(720, 10800, 8535, 285);
    QTest::newRow("HScroll1") << "HScroll1" << client << QRect(10800, 10800, 1215, 375);
    QTest::newRow("Text1_0") << "Text1_0" << tab << QRect(2640, 480, 735, 285);
    QTest::newRow("Option1_76") << "Option1_76" << tab << QRect(120, 2160, 2535, 255);
  }

  // Brings the tab in front first, because a field on a hidden page has not been laid out yet.
  void documentedPlaces() {
    QFETCH(QString, name);
    QFETCH(QString, container);
    QFETCH(QRect, twips);

    showWindow();
    auto* widget = child<QWidget>(&window(), name);
    bringTabOf(widget);
    QCOMPARE(rectIn(widget, child<QWidget>(&window(), container)),
             twipsRect(twips.x(), twips.y(), twips.width(), twips.height()));
  }

  // The three time labels read as one line: Label7 is taller than its
  // neighbours, and its text still starts at its top edge as theirs does.
  void timeLabelsShareTheirTextLine() {
    showWindow();
    QWidget* client = window().centralWidget();
    QList<int> inkTops;
    for (const char* name : {"Label3", "Label7", "Label10"}) {
      auto* label = child<QLabel>(&window(), name);
      label->setText(QStringLiteral("TIME 2019"));
      // The top-right pixel is taken as background; the first row holding any other colour is
      // where the text's ink begins.
      const QImage image = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
      const QRgb background = image.pixel(image.width() - 1, 0);
      int top = -1;
      for (int y = 0; y < image.height() && top < 0; ++y) {
        for (int x = 0; x < image.width(); ++x) {
          if (image.pixel(x, y) != background) {
            top = y;
            break;
          }
        }
      }
      QVERIFY2(top >= 0, name);
      inkTops << label->mapTo(client, QPoint(0, top)).y();
    }
    // Label7 and Label10 must match exactly, while Label3 may differ by one pixel.
    QCOMPARE(inkTops[1], inkTops[2]);
    QVERIFY2(std::abs(inkTops[0] - inkTops[1]) <= 1, qPrintable(QString::number(inkTops[0] - inkTops[1])));
  }

  // Each import adds its count lines below the earlier ones, and the list
  // shows the newest.
  void countListShowsTheNewestCounts() {
    showWindow();
    bringTabOf(list1());
    chooseFiles(std::nullopt);
    // With no earlier files, each cancelled import still appends the eleven zero counts, so four
    // imports give 44 lines.
    for (int i = 0; i < 4; ++i) window().importKissFiles();
    QCOMPARE(list1()->count(), 44);
    QListWidgetItem* newest = list1()->item(list1()->count() - 1);
    // The newest line is fully inside the viewport, so the list scrolled to its end.
    QVERIFY(list1()->viewport()->rect().contains(list1()->visualItemRect(newest)));
  }

  // No control hides another: siblings may touch by the few pixels the form's
  // grid has always overlapped by (rows 240 twips apart hold boxes 285 twips
  // high), never cover each other.
  void noControlCoversASibling() {
    showWindow();
    auto* tabs = child<QTabWidget>(&window(), "SSTab1");
    QList<QWidget*> containers{window().centralWidget()};
    for (int t = 0; t < tabs->count(); ++t) {
      tabs->setCurrentIndex(t);
      // The direct children of each page are the containers whose own children are compared; each
      // page is brought in front so they have real geometry.
      for (QWidget* sheet : tabs->widget(t)->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        containers << sheet;
      }
    }
    // Tolerated overlap in pixels: a row pitch of 240 twips with boxes 285 high overlaps by 45
    // twips, which must stay within this bound.
    constexpr int kTouch = 3;  // pixels
    for (QWidget* container : containers) {
      QList<QWidget*> controls;
      for (QWidget* c : container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Unnamed children are left out, so only form controls are compared.
        if (!c->isHidden() && !c->objectName().isEmpty()) controls << c;
      }
      for (qsizetype i = 0; i < controls.size(); ++i) {
        for (qsizetype j = i + 1; j < controls.size(); ++j) {
          const QRect common = controls[i]->geometry() & controls[j]->geometry();
          QVERIFY2(common.isEmpty() || std::min(common.width(), common.height()) <= kTouch,
                   qPrintable(controls[i]->objectName() + " covers " + controls[j]->objectName()));
        }
      }
    }
  }

  // All 364 fields, each with its option button, value box and unit label on
  // one and the same tab, wholly inside that tab's page.
  void everyFieldOnExactlyOneTabAndInsideIt() {
    showWindow();
    auto* tabs = child<QTabWidget>(&window(), "SSTab1");
    // Field indices run from 0 to kFieldCount - 1; no control exists at kFieldCount.
    QVERIFY(window().findChild<QWidget*>(arrayMemberName("Option1", vornal::telemetry::kFieldCount)) == nullptr);
    for (int field = 0; field < vornal::telemetry::kFieldCount; ++field) {
      const QList<QWidget*> cell{child<QWidget>(&window(), arrayMemberName("Option1", field)),
                                 child<QWidget>(&window(), arrayMemberName("Text1", field)),
                                 child<QWidget>(&window(), arrayMemberName("Label2", field))};
      QList<int> holders;
      for (int t = 0; t < tabs->count(); ++t) {
        if (tabs->widget(t)->isAncestorOf(cell[0])) holders << t;
      }
      // The option button must belong to exactly one tab; that tab is then brought in front so
      // containment is checked against laid-out geometry.
      QCOMPARE(holders.size(), 1);
      QWidget* page = tabs->widget(holders[0]);
      tabs->setCurrentIndex(holders[0]);
      for (QWidget* control : cell) {
        QVERIFY2(page->isAncestorOf(control), qPrintable(control->objectName()));
        QVERIFY2(page->rect().contains(rectIn(control, page)), qPrintable(control->objectName()));
      }
    }
  }

  void clientAreaAndCapturePicture() {
    window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&window()));
    QWidget* client = window().centralWidget();
    // Client area in pixels at start-up, which is what the twip conversions are anchored to.
    QCOMPARE(client->size(), QSize(806, 751));
    auto* picture = child<QLabel>(&window(), "Picture2");
    QVERIFY(picture->isHidden());
    // Picture2 starts hidden but already covers the whole client area.
    QCOMPARE(rectIn(picture, client), client->rect());

    // After a resize only Picture2 follows the client area; the other controls keep their twip
    // places.
    window().resize(window().width() + 40, window().height() - 30);
    QTRY_COMPARE(picture->size(), client->size());
    QCOMPARE(picture->pos(), QPoint(0, 0));
    // Nothing else follows the window's size.
    QCOMPARE(rectIn(child<QWidget>(&window(), "Text4"), client), twipsRect(720, 10800, 8535, 285));
  }

  void controlsAtStartUp() {
    auto* slider = child<QScrollBar>(&window(), "HScroll1");
    QCOMPARE(slider->orientation(), Qt::Horizontal);
    // The slider counts records from 1, so it starts at its minimum.
    QCOMPARE(slider->minimum(), 1);
    QCOMPARE(slider->value(), 1);
    auto* bars = child<QCheckBox>(&window(), "Check1");
    QCOMPARE(bars->text(), QStringLiteral("B"));
    QVERIFY(bars->isChecked());
    QCOMPARE(child<QPushButton>(&window(), "Command1")->text(), QStringLiteral("S"));
    QVERIFY(!child<QPushButton>(&window(), "Command1")->isHidden());
    auto* frame = child<QGroupBox>(&window(), "Frame1");
    QVERIFY(frame->title().isEmpty());
    QVERIFY(frame->font().bold());
    // Frame1 uses a bold 9.75 pt font, while Check1 is not bold.
    QCOMPARE(frame->font().pointSizeF(), 9.75);
    QVERIFY(!bars->font().bold());
    QVERIFY(child<QLabel>(&window(), "Label3")->font().bold());

    QPlainTextEdit* log = text5();
    QVERIFY(log->isReadOnly());
    QVERIFY(log->font().bold());
    // The log is bold, fixed pitch, never wraps and always shows both scroll bars, so byte columns
    // line up.
    QVERIFY(QFontInfo(log->font()).fixedPitch());
    QCOMPARE(log->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(log->lineWrapMode(), QPlainTextEdit::NoWrap);
    QVERIFY(log->toPlainText().isEmpty());
    QCOMPARE(list1()->count(), 0);

    // Field controls share this light grey as window or base colour.
    const QColor grey(240, 240, 240);
    QCOMPARE(child<QWidget>(&window(), "Option1_7")->palette().color(QPalette::Window), grey);
    QCOMPARE(child<QWidget>(&window(), "Text1_7")->palette().color(QPalette::Base), grey);
    QCOMPARE(child<QWidget>(&window(), "Label2_7")->palette().color(QPalette::Window), grey);
  }

  void boxesShowTheirTextFromTheStart() {
    window().show();
    for (const char* name : {"Text1_9", "Text4", "Text2"}) {
      auto* box = child<QLineEdit>(&window(), name);
      // A text wider than any of the boxes; the cursor staying at 0 means the start is what shows.
      box->setText(QStringLiteral("1776433927.123456789012345678901234567890"));
      QCOMPARE(box->cursorPosition(), 0);
    }
  }

  // The viewer drives the window's own controls: after a read, field 5 is
  // selected and shown, the slider and position box name its records.
  void aReadFileIsShownInTheWindowsControls() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // One type 1 record is read, so the position box shows "#1 / 1" and the slider's maximum is 1.
    window().importFiles(QStringList{writeFile(dir, "pass.kss", samplePass())});
    QVERIFY(child<QRadioButton>(&window(), "Option1_5")->isChecked());
    QVERIFY(!child<QLineEdit>(&window(), "Text1_5")->text().isEmpty());
    QCOMPARE(child<QLineEdit>(&window(), "Text2")->text(), QStringLiteral("#1 / 1"));
    QCOMPARE(child<QScrollBar>(&window(), "HScroll1")->maximum(), 1);
    // Frame1's title begins with the selected field's caption.
    QVERIFY(child<QGroupBox>(&window(), "Frame1")->title().startsWith(
        child<QRadioButton>(&window(), "Option1_5")->text()));
  }

  void configurationFromTheApplicationFolder() {
    // Without conf.ini: the application folder and a visible screenshot button.
    QCOMPARE(window().imageFolder(), QDir::toNativeSeparators(appFolder_.path()) + QDir::separator());

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // CRLF line ends, a leading comment line and a lower-case key; SCREENSHOT=no hides the
    // screenshot button Command1.
    writeFile(folder, "conf.ini", "# shots go elsewhere\r\nimage_path = /srv/shots/\r\nSCREENSHOT=no\r\n");
    DecoderDocument other;
    // A second window on its own document, reading its configuration from folder.
    MainWindow configured(other, folder.path());
    QCOMPARE(configured.imageFolder(), QStringLiteral("/srv/shots/"));
    QVERIFY(child<QPushButton>(&configured, "Command1")->isHidden());
  }

  void importReadsTheChosenFile() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = writeFile(dir, "pass.kss", samplePass());
    chooseFiles(QStringList{path});
    int refreshes = 0;
    int countLinesAtDone = -1;
    // fileFinished fires once per file read.
    onFileFinished([&] { ++refreshes; });
    connect(&document(), &DecoderDocument::importFinished, this,
            [&] { countLinesAtDone = list1()->count(); });

    window().importKissFiles();

    QCOMPARE(document().fileList(), QStringList{path});
    QCOMPARE(text4()->text(), path);
    QCOMPARE(QString::fromStdString(document().importer().inputPath()), path);
    QCOMPARE(refreshes, 1);
    QCOMPARE(countLinesAtDone, 11);
    // Eleven count lines in a fixed type order; the unknown type 0x63 appears in none of them.
    QCOMPARE(listTexts(list1()),
             (QStringList{"type 1: 1", "type 2: 0", "type 5: 0", "type 6: 0", "type 20: 0",
                          "type 21: 0", "type 22: 0", "type 23: 0", "type 24: 0", "type 25: 0",
                          "type 26: 0"}));
    // One line per data frame, bytes shown one character each, no doubled ends.
    const QStringList lines = text5()->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    // The timestamp's byte above 127 shows as one Latin-1 character, and only its first 19 bytes
    // are used, so "XYZ" never appears.
    QCOMPARE(lines[0], QString::fromLatin1(kTimestamp) +
                           " | 011 | 00 00 00 00 00 01 00 00 00 00 00 00 ");
    QVERIFY(lines[1].startsWith(QString::fromLatin1(kTimestamp) + " | 007 | 00 00 00 00 00 63 "));
    // The log uses '\n' only, so no doubled line ends occur.
    QVERIFY(!text5()->toPlainText().contains(QLatin1Char('\r')));
  }

  // The debug tab holds the log; the importer lets go of its own copy after
  // every file, so a pass's log is not kept twice.
  void theDebugLogIsKeptOnce() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Two passes in one file give four debug lines, and two imports give eight blocks.
    const QString path = writeFile(dir, "pass.kss", samplePass() + samplePass());
    window().importFiles(QStringList{path});
    window().importFiles(QStringList{path});
    QCOMPARE(text5()->blockCount(), 8);
    QVERIFY(document().importer().debugLog().empty());
    // The importer's buffer is released back to the capacity of an empty string, so the log is
    // held only in Text5.
    QVERIFY(document().importer().debugLog().capacity() <= std::string().capacity());
  }

  void cancelReadsTheLastFilesAgain() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = writeFile(dir, "pass.kss", samplePass());
    chooseFiles(QStringList{path});
    window().importKissFiles();

    // The captions are written again, the boxes emptied and the store reset, all
    // before the dialog opens.
    child<QRadioButton>(&window(), "Option1_0")->setText("stale");
    child<QLineEdit>(&window(), "Text1_3")->setText("stale");
    bool clearedBeforeDialog = false;
    // This chooser runs while the dialog would be open, so its checks see what the window did
    // before asking.
    window().setFileChooser([&](QWidget*) -> std::optional<QStringList> {
      clearedBeforeDialog =
          child<QRadioButton>(&window(), "Option1_0")->text() == "Power Flash" &&
          child<QLineEdit>(&window(), "Text1_3")->text().isEmpty() &&
          document().store().recordCount(vornal::telemetry::BeaconType(1)) == 0;
      return std::nullopt;
    });
    // A cancelled choice reads the earlier file list again.
    window().importKissFiles();

    QVERIFY(clearedBeforeDialog);
    QCOMPARE(document().fileList(), QStringList{path});
    QCOMPARE(document().store().recordCount(vornal::telemetry::BeaconType(1)), 1);
    QCOMPARE(list1()->count(), 22);
    QCOMPARE(list1()->item(11)->text(), QStringLiteral("type 1: 1"));
    // Two debug lines for each of the two reads of samplePass.
    QCOMPARE(text5()->blockCount(), 4);
  }

  // With nothing chosen and no earlier files, no file is read, yet a full set of eleven zero
  // counts is still listed.
  void cancelWithoutEarlierFilesCountsZero() {
    chooseFiles(std::nullopt);
    int refreshes = 0;
    onFileFinished([&] { ++refreshes; });
    window().importKissFiles();
    QCOMPARE(refreshes, 0);
    QCOMPARE(list1()->count(), 11);
    for (const QString& line : listTexts(list1())) {
      QVERIFY2(line.endsWith(QStringLiteral(": 0")), qPrintable(line));
    }
  }

  void filesAccumulateAndAFailedFileIsNamed() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString a = writeFile(dir, "a.kss", samplePass());
    const QString b = writeFile(dir, "b.kss", samplePass());
    const QString missing = dir.filePath("missing.kss");
    QStringList statusAtRefresh;
    onFileFinished([&] { statusAtRefresh << text4()->text(); });

    chooseFiles(QStringList{a, b});
    window().importKissFiles();
    // Status shows each file's path when its fileFinished fires.
    QCOMPARE(statusAtRefresh, (QStringList{a, b}));
    QCOMPARE(document().store().recordCount(vornal::telemetry::BeaconType(1)), 2);
    QCOMPARE(list1()->item(0)->text(), QStringLiteral("type 1: 2"));

    statusAtRefresh.clear();
    chooseFiles(QStringList{missing, a});
    window().importKissFiles();
    QCOMPARE(statusAtRefresh.size(), 2);
    // A missing file is named in the status followed by some error text, and reading goes on with
    // the next file.
    QVERIFY2(statusAtRefresh[0].startsWith(missing) && statusAtRefresh[0].size() > missing.size(),
             qPrintable(statusAtRefresh[0]));
    QCOMPARE(statusAtRefresh[1], a);
    // Each import resets the store, so only the one record from a is counted.
    QCOMPARE(document().store().recordCount(vornal::telemetry::BeaconType(1)), 1);
  }

  void tooManyFiles() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString earlier = writeFile(dir, "earlier.kss", samplePass());
    chooseFiles(QStringList{earlier});
    window().importKissFiles();
    const int countLines = list1()->count();

    // Folder "/d" and two names: 3 + (n1 + 1) + (n2 + 1) + 1 characters.
    const QString n1021(1021, QLatin1Char('a'));
    const QString n1022(1022, QLatin1Char('b'));
    MessageCatcher catcher;
    catcher.arm();
    chooseFiles(QStringList{"/d/" + n1021, "/d/" + n1022});
    // Shows that the boxes are emptied even when the selection is then refused.
    child<QLineEdit>(&window(), "Text1_3")->setText("stale");
    window().importKissFiles();

    QCOMPARE(catcher.title, kTitle);
    QCOMPARE(catcher.text, QString::fromUtf8("Es wurden zu viele Dateien ausgewählt!"));
    // A refused selection keeps the earlier file list and adds no count lines, though the store is
    // already reset.
    QCOMPARE(document().fileList(), QStringList{earlier});
    QCOMPARE(list1()->count(), countLines);
    QCOMPARE(document().store().recordCount(vornal::telemetry::BeaconType(1)), 0);
    QVERIFY(child<QLineEdit>(&window(), "Text1_3")->text().isEmpty());

    // 2048 characters exactly still fit.
    MessageCatcher none;
    none.arm();
    // 3 + 1022 + 1022 + 1 = 2048 characters, exactly the limit, so no box appears and the files
    // are read.
    chooseFiles(QStringList{"/d/" + n1021, "/d/" + QString(1021, QLatin1Char('b'))});
    window().importKissFiles();
    QVERIFY(none.title.isEmpty());
    QCOMPARE(document().fileList().size(), 2);
    // The missing files are still read and counted as one import, adding eleven lines.
    QCOMPARE(list1()->count(), countLines + 11);
  }

  void commandLineAndDroppedFiles() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = writeFile(dir, "pass.kss", samplePass());
    const QString other = writeFile(dir, "notes.txt", "text");

    // A relative name is read as the full path it stands for.
    const QString before = QDir::currentPath();
    // The relative name is resolved against the current folder, which is restored at once so later
    // tests are unaffected.
    QVERIFY(QDir::setCurrent(dir.path()));
    window().importFiles(QStringList{"pass.kss"});
    QVERIFY(QDir::setCurrent(before));
    QCOMPARE(document().fileList(), QStringList{path});
    QCOMPARE(document().store().recordCount(vornal::telemetry::BeaconType(1)), 1);
    QCOMPARE(list1()->count(), 11);

    QMimeData textOnly;
    textOnly.setUrls({QUrl::fromLocalFile(other)});
    // A drag holding only a text file with no frame content is refused.
    QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &textOnly, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window(), &refused);
    QVERIFY(!refused.isAccepted());

    QMimeData mime;
    // The unreadable text file is skipped and the same pass named twice is read twice, so two type
    // 1 records are counted.
    mime.setUrls({QUrl::fromLocalFile(other), QUrl::fromLocalFile(path), QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window(), &drop);
    // The drop is handled through the event loop, so the list is polled until the second set of
    // eleven counts appears.
    QTRY_COMPARE(list1()->count(), 22);
    QCOMPARE(document().fileList(), (QStringList{path, path}));
    QCOMPARE(document().store().recordCount(vornal::telemetry::BeaconType(1)), 2);
  }

  // The text command reads a network export as the KISS command reads a pass,
  // and a text file dropped on the window is read by its content.
  void textFilesFromMenuAndDrop() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // An OBC beacon (type 1 at frame byte 5, text byte 4) and a broken line.
    const QString path = writeFile(dir, "export.txt",
                                   "2026-04-17 13:52:08|00000000010000000000000000\n"
                                   "2026-04-17 13:52:09|0001\n"
                                   "2026-04-17 13:52:10|zz\n");
    // Text files have their own chooser hook, separate from the KISS chooser.
    window().setTextFileChooser([path](QWidget*) { return std::optional<QStringList>(QStringList{path}); });
    child<QAction>(&window(), "MnuOpenText")->trigger();
    QCOMPARE(document().fileList(), QStringList{path});
    QCOMPARE(document().store().recordCount(vornal::telemetry::BeaconType(1)), 2);
    // The reception timestamp is that of the last line read, the second one; the third line is the
    // one skipped.
    QCOMPARE(document().importer().rxTimestamp(), std::string("2026-04-17 13:52:09"));
    // A skipped line is reported with its count and line number after the path.
    QCOMPARE(text4()->text(), path + QStringLiteral(": 1 line skipped, at line 3"));
    // The text import's debug line shows the 13 bytes of the first hex line.
    QVERIFY(text5()->toPlainText().startsWith(QStringLiteral("2026-04-17 13:52:08 | 013 | 00 00 00 00 00 01 ")));

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window(), &drop);
    // The dropped export is recognised by its content; it adds eleven lines while the store, being
    // reset, still holds two records.
    QTRY_COMPARE(list1()->count(), 22);
    QCOMPARE(document().store().recordCount(vornal::telemetry::BeaconType(1)), 2);
  }

  // gr-satellites' print starts with a logger line; by menu and by drop it is
  // read as the hex dump it is. An input without frames and the record limit
  // are said in the status box.
  void whatAStationWroteIsReadAndWhatWasNotKeptIsSaid() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    vornal::tools::PassOptions options;
    options.countPerType = 3;
    // A generated KISS pass with three beacons of each type is turned into gr-satellites hexdump
    // text.
    const std::vector<std::uint8_t> kiss = vornal::tools::generatePass(options);
    const std::string print = vornal::test_support::grSatellitesHexdump(kiss);
    const QString printPath = writeFile(dir, "pass.txt", QByteArray::fromStdString(print));
    window().setTextFileChooser([printPath](QWidget*) { return std::optional<QStringList>(QStringList{printPath}); });
    child<QAction>(&window(), "MnuOpenText")->trigger();
    QCOMPARE(document().store().recordCount(vornal::telemetry::BeaconType(26)), 3);
    QCOMPARE(text4()->text(), printPath);

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(printPath)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window(), &enter);
    // A hexdump text file is accepted for dropping, just like the export in the previous test.
    QVERIFY(enter.isAccepted());

    const QString notes = writeFile(dir, "notes.txt", "station log\nno frames today\n");
    const QString empty = writeFile(dir, "empty.kss", "");
    window().importFiles(QStringList{notes});
    // A text file without frames is reported as read as KISS with nothing found, while an empty
    // file gives just its path.
    QCOMPARE(text4()->text(), notes + QStringLiteral(": no frames found (read as kiss)"));
    window().importFiles(QStringList{empty});
    QCOMPARE(text4()->text(), empty);

    // 1002 beacons per type exceeds the record limit of 1000, so the status reports each kept
    // count.
    options.countPerType = 1002;
    const std::vector<std::uint8_t> big = vornal::tools::generatePass(options);
    window().importFiles(QStringList{writeFile(dir, "big.kss", QByteArray(reinterpret_cast<const char*>(big.data()),
                                                                          static_cast<qsizetype>(big.size())))});
    QVERIFY2(text4()->text().startsWith(
                 QStringLiteral("type 1: 1000 of 1002 beacons kept (record limit 1000; the archive keeps all); "
                                "type 2: 1000 of 1002 beacons kept")),
             qPrintable(text4()->text()));
    // The eleven newest count lines begin at count - 11, and type 1 shows the 1000 kept, not the
    // 1002 read.
    QCOMPARE(list1()->item(list1()->count() - 11)->text(), QStringLiteral("type 1: 1000"));
  }

  // An archive window's counts are wider than the box's place: the box grows
  // to the left into the status box for the widest position of its count.
  void thePositionBoxFitsItsWidestCount() {
    showWindow();
    auto* box = child<QLineEdit>(&window(), "Text2");
    const QRect place = box->geometry();
    const QRect statusPlace = text4()->geometry();
    for (const QString& text : {QStringLiteral("#80672 / 90910"), QStringLiteral("#1 / 90910"),
                                QStringLiteral("#100000 / 100000")}) {
      box->setText(text);
      // The widest text for a total is "#total / total", since the position never exceeds the
      // total; for "#1 / 90910" that is "#90910 / 90910".
      const QString widest = QStringLiteral("#") + text.section(QLatin1Char('/'), 1).trimmed() +
                             QStringLiteral(" / ") + text.section(QLatin1Char('/'), 1).trimmed();
      QVERIFY2(box->fontMetrics().horizontalAdvance(widest) < box->contentsRect().width() - 4, qPrintable(text));
      // The box keeps its right edge and grows left, never reaching Text4, whose left edge stays
      // put.
      QCOMPARE(box->geometry().right(), place.right());
      QVERIFY(!box->geometry().intersects(text4()->geometry()));
      QCOMPARE(text4()->geometry().left(), statusPlace.left());
    }
    box->setText(QStringLiteral("#1 / 3"));
    // Short counts put both boxes back in their form places.
    QCOMPARE(box->geometry(), place);
    QCOMPARE(text4()->geometry(), statusPlace);
  }

  void loneLineBreaksInATimestampKeepOneLinePerFrame() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const char fend = char(0xC0);
    // The timestamp holds a lone CR and a lone LF.
    const QByteArray pass =
        QByteArray(1, '\x09') + "12:34\r56\n78" + fend + kObcFrame + fend + kObcFrame + fend;
    window().importFiles(QStringList{writeFile(dir, "pass.kss", pass)});
    const QStringList lines = text5()->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QCOMPARE(text5()->document()->blockCount(), 2);
    for (const QString& line : lines) {
      // CR and LF are shown escaped as "\r" and "\n", so each frame stays on one line.
      QVERIFY2(line.startsWith(QStringLiteral("12:34\\r56\\n78 | 011 | 00 00")), qPrintable(line));
    }
    // The marks are characters every font has, drawn in a colour of their own.
    const QList<QTextLayout::FormatRange> formats = text5()->document()->firstBlock().layout()->formats();
    QCOMPARE(formats.size(), 2);
    for (int i = 0; i < 2; ++i) {
      // "12:34" is five characters, so "\r" starts at 5 and "\n" at 5 + 2 + 2 = 9, each two
      // characters long.
      QCOMPARE(formats[i].start, i == 0 ? 5 : 9);
      QCOMPARE(formats[i].length, 2);
      QCOMPARE(formats[i].format.foreground().color(), vornal::view::kLineBreakMarkColour);
    }
    auto* label = child<QLabel>(&window(), "Label10");
    QTextDocument shown;
    shown.setHtml(label->text());
    QCOMPARE(label->textFormat(), Qt::RichText);
    // Label10 is rich text, so its plain form is checked after the markup is parsed.
    QCOMPARE(shown.toPlainText(), QStringLiteral("RX Timestamp: 12:34\\r56\\n78"));
  }

  // The open and save dialogs start where the input came from, not in the
  // program's working folder.
  void fileDialogsStartInTheInputsFolder() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Compared as canonical paths so that symbolic links in the temporary folder do not break the
    // comparison.
    const QString folder = QFileInfo(dir.path()).canonicalFilePath();
    window().importFiles(QStringList{writeFile(dir, "pass.kss", samplePass())});
    window().show();

    // The folder each dialog opens in; the dialog is cancelled.
    const auto startFolder = [](const std::function<void()>& open) {
      QString seen;
      // The zero-delay timer fires inside the dialog's modal loop, records its folder and rejects
      // it, letting open() return.
      QTimer::singleShot(0, [&seen] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
          seen = QFileInfo(dialog->directory().absolutePath()).canonicalFilePath();
          dialog->reject();
        }
      });
      open();
      return seen;
    };
    QCOMPARE(startFolder([this] { child<QAction>(&window(), "MenuFileOpen")->trigger(); }), folder);
    QCOMPARE(startFolder([this] { child<QAction>(&window(), "MnuOpenText")->trigger(); }), folder);
    QCOMPARE(startFolder([this] { program_->chart().saveChartAsPng(); }), folder);

    std::optional<vornal::app::LiveSettings> proposed;
    // Captures the settings the connect dialog is offered and cancels it; the capture file is
    // offered in the input's folder.
    program_->live().setSettingsChooser([&](QWidget*, const vornal::app::LiveSettings& offered) {
      proposed = offered;
      return std::optional<vornal::app::LiveSettings>();
    });
    child<QAction>(&window(), "MenuFileConnect")->trigger();
    QVERIFY(proposed.has_value());
    QCOMPARE(QFileInfo(QFileInfo(proposed->capturePath).absolutePath()).canonicalFilePath(), folder);
  }

  // The debug tab keeps a tail of the log and says so in its first line; a
  // file import and a live reception alike.
  void debugTabKeepsABoundedTail() {
    // Bound on the lines Text5 keeps after the first line that says how many were dropped.
    constexpr int kBound = MainWindow::kShownLogLines;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // 5000 more lines than the bound, so exactly 5000 oldest lines must go.
    const QByteArray many = numberedFrames(kBound + 5000, 12);
    const QStringList expected = linesOfAWholeImport(many);
    QCOMPARE(expected.size(), kBound + 5000);
    window().importFiles(QStringList{writeFile(dir, "many.kss", many)});
    QStringList shown = text5()->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(shown.size(), kBound + 1);
    QCOMPARE(shown.first(), MainWindow::droppedLinesText());
    // After the note line, the shown lines are the newest kBound lines of the full import.
    QCOMPARE(shown.mid(1), expected.mid(5000));

    // A live reception's lines follow, still within the bound.
    document().beginLiveImport(dir.filePath("live.kss").toStdString(), nullptr);
    const QByteArray few = numberedFrames(3, 12);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(few.constData());
    // Feeds 7 bytes at a time, so frames and escape pairs are split across calls and must be
    // joined by the importer.
    for (qsizetype at = 0; at < few.size(); at += 7) {
      document().feedLive(std::span(bytes + at, static_cast<std::size_t>(std::min<qsizetype>(7, few.size() - at))));
    }
    document().endLiveImport();
    shown = text5()->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(shown.size(), kBound + 1);
    QCOMPARE(shown.first(), MainWindow::droppedLinesText());
    // Three live frames push out three more of the oldest lines, keeping the total at the bound
    // plus the note.
    QCOMPARE(shown.mid(1, kBound - 3), expected.mid(5003));
    // The last live frame is i = 2, encoded as 20 20 20 22, with its escaped end decoding to C0.
    QVERIFY(shown.last().endsWith(QStringLiteral(" | 011 | 00 00 00 00 00 01 20 20 20 22 00 C0 ")));
  }

  // A file of several slices reads to the same lines and records as one pass
  // over it, with a progress dialog whose Cancel stops the import where it is.
  void largeFileIsReadInSlicesAndCanBeCancelled() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray big = numberedFrames(6000, 600);
    // More than three chunks, so at least four progress steps occur.
    QVERIFY(big.size() > 3 * qsizetype(vornal::input::FileChunks::kChunkSize));
    const QString path = writeFile(dir, "big.kss", big);
    const QString other = writeFile(dir, "other.kss", samplePass());
    const QStringList expected = linesOfAWholeImport(big);
    window().show();

    int steps = 0;
    bool dialogShown = false;
    const auto progress = connect(&document(), &DecoderDocument::fileProgress, this, [&] {
      ++steps;
      auto* dialog = window().findChild<QProgressDialog*>();
      // Sampled on every step; the last step must still see a visible window-modal progress
      // dialog.
      dialogShown = dialog != nullptr && dialog->isVisible() && dialog->windowModality() == Qt::WindowModal;
    });
    window().importFiles(QStringList{path});
    QVERIFY(steps >= 4);
    QVERIFY(dialogShown);
    // The progress dialog is gone once the import ends.
    QVERIFY(window().findChild<QProgressDialog*>() == nullptr);
    // Reading in slices gives the same lines as one pass, which also shows the bound exceeds these
    // 6000 lines.
    QCOMPARE(text5()->toPlainText().split(QLatin1Char('\n')), expected);
    QCOMPARE(document().store().recordCount(vornal::telemetry::BeaconType(1)), 1000);
    QCOMPARE(text4()->text(),
             QStringLiteral("type 1: 1000 of 6000 beacons kept (record limit 1000; the archive keeps all)"));
    disconnect(progress);

    // Cancel after the first slice: what was read stays, the next file is not read.
    QStringList started;
    // Lists each file whose reading began, to show other is never started.
    connect(&document(), &DecoderDocument::fileStarted, this, [&](const QString& file) { started << file; });
    const auto cancel = connect(&document(), &DecoderDocument::fileProgress, this, [&] {
      auto* dialog = window().findChild<QProgressDialog*>();
      QVERIFY(dialog != nullptr);
      auto* button = dialog->findChild<QPushButton*>();
      QVERIFY(button != nullptr && button->text() == QStringLiteral("Cancel"));
      // Clicks Cancel inside the first progress signal, so the import stops after its first slice.
      QTest::mouseClick(button, Qt::LeftButton);
    });
    window().importFiles(QStringList{path, other});
    disconnect(cancel);
    QCOMPARE(started, QStringList{path});
    // Lines added by the cancelled import, beyond the 6000 from the full read.
    const int shownLines = text5()->blockCount() - expected.size();
    QVERIFY(shownLines > 0 && shownLines < expected.size() / 2);
    QVERIFY2(text4()->text().startsWith(path + QStringLiteral(": reading cancelled after ")) &&
                 text4()->text().endsWith(QStringLiteral("; the records read so far are kept")),
             qPrintable(text4()->text()));
    QCOMPARE(list1()->count(), 22);
    // Each read frame is one type 1 record, kept up to the limit of 1000, so the count follows the
    // shown lines.
    QCOMPARE(list1()->item(11)->text(), QStringLiteral("type 1: %1").arg(std::min(shownLines, 1000)));
  }

  void infoIsOneModelessDialog() {
    window().show();
    auto* info = child<QAction>(&window(), "MnuInfo");
    info->trigger();
    // The window keeps the dialog it opened, so a second trigger reuses it instead of making
    // another.
    vornal::app::InfoDialog* dialog = window().infoDialog();
    QVERIFY(dialog != nullptr);
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->isModal());
    // The dialog is modeless, so no modal widget is active.
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    info->trigger();
    QCOMPARE(window().findChildren<vornal::app::InfoDialog*>().size(), 1);

    // Exit closes the info dialog together with the window.
    child<QAction>(&window(), "MenuFileExit")->trigger();
    QVERIFY(!dialog->isVisible());
    QVERIFY(!window().isVisible());
  }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
