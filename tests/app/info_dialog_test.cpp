/*
 * Builds the info dialog and checks its window flags, texts, twips layout, colours and fonts, and
 * the line that names the conf.ini that was read. It also checks the drawn satellite picture.
 * Geometry is compared in pixels by passing the twips values through twipsRect.
 */
#include <QGroupBox>
#include <QLabel>
#include <QTest>

#include "app/info_dialog.h"
#include "app/satellite_picture.h"
#include "app/twips.h"

using vornal::app::InfoDialog;
using vornal::app::twipsRect;

namespace {

// Stops the whole run with qFatal when the label is missing, so callers never receive null.
QLabel* label(const InfoDialog& dialog, const char* name) {
  auto* found = dialog.findChild<QLabel*>(QString::fromLatin1(name));
  if (found == nullptr) {
    qFatal("no label %s", name);
  }
  return found;
}

// A loose colour test: blue must exceed red by more than 40 and exceed 100, which lets shading
// vary.
bool isBlueish(QRgb pixel) { return qBlue(pixel) > qRed(pixel) + 40 && qBlue(pixel) > 100; }

}  // namespace

class InfoDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void window() {
    InfoDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Info"));
    QCOMPARE(dialog.objectName(), QStringLiteral("Info"));
    QVERIFY(!dialog.isModal());
    // Equal minimum and maximum sizes mean the dialog cannot be resized.
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    QVERIFY(!(dialog.windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(dialog.windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(dialog.palette().color(QPalette::Window), QColor(Qt::white));
    // Every label except the picture fills its own background, so each shows white even where the
    // style would paint otherwise.
    for (QLabel* each : dialog.findChildren<QLabel*>()) {
      if (each->objectName() == QStringLiteral("Image1")) {
        continue;  // the picture covers its whole place
      }
      QVERIFY2(each->autoFillBackground(), qPrintable(each->objectName()));
      QCOMPARE(each->palette().color(QPalette::Window), QColor(Qt::white));
    }
  }

  void texts() {
    InfoDialog dialog;
    QCOMPARE(label(dialog, "Label1")->text(), QStringLiteral("VORNAL-1 Telemetry Decoder"));
    QCOMPARE(label(dialog, "Label2")->text(), QStringLiteral("Version 0.2    (11 Jan 2019)"));
    QCOMPARE(label(dialog, "Label6")->text(), QStringLiteral("Homepage:"));
    QCOMPARE(label(dialog, "Label7")->text(), QStringLiteral("e-mail:"));
    const QString disclaimer = label(dialog, "Label11")->text();
    QVERIFY(disclaimer.size() > 100);
    // Comparing the text with its upper-case copy checks that the disclaimer is all capitals
    // without repeating its wording.
    QCOMPARE(disclaimer, disclaimer.toUpper());
    for (const char* name : {"Label3", "Label10", "Label8", "Label4", "Label5", "Label9"}) {
      QVERIFY2(!label(dialog, name)->text().isEmpty(), name);
    }
  }

  // Rectangles are x, y, width and height in twips. Label2's rectangle is relative to Frame1,
  // because geometry() is measured in the parent.
  void layoutAndStyle_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("twips");
    QTest::newRow("Label1") << "Label1" << QRect(120, 120, 4335, 375);
    QTest::newRow("Label8") << "Label8" << QRect(120, 1080, 735, 255);
    QTest::newRow("Frame1") << "Frame1" << QRect(120, 1440, 3375, 615);
    QTest::newRow("Label2 in Frame1") << "Label2" << QRect(120, 240, 3135, 255);
    QTest::newRow("Label4") << "Label4" << QRect(1080, 2280, 1815, 255);
    QTest::newRow("Label5") << "Label5" << QRect(1080, 2520, 1815, 255);
    QTest::newRow("Label9") << "Label9" << QRect(120, 3120, 3975, 1335);
    QTest::newRow("Image1") << "Image1" << QRect(4200, 120, 4725, 4500);
    QTest::newRow("Label11") << "Label11" << QRect(120, 4680, 8775, 1095);
  }

  void layoutAndStyle() {
    QFETCH(QString, name);
    QFETCH(QRect, twips);
    InfoDialog dialog;
    auto* widget = dialog.findChild<QWidget*>(name);
    QVERIFY(widget != nullptr);
    const QRect documented = twipsRect(twips.x(), twips.y(), twips.width(), twips.height());
    // Only the disclaimer may be taller than laid out; its top-left corner and width must still
    // match.
    if (name == QStringLiteral("Label11")) {
      // The paragraph grows downwards when the font in use needs more lines.
      QCOMPARE(widget->geometry().topLeft(), documented.topLeft());
      QCOMPARE(widget->width(), documented.width());
      QVERIFY(widget->height() >= documented.height());
    } else {
      QCOMPARE(widget->geometry(), documented);
    }
    // Moves the rectangle by the parent's offset within the dialog, so a label inside Frame1 is
    // also checked against the dialog's edges.
    QVERIFY(dialog.rect().contains(widget->geometry().translated(widget->parentWidget()->mapTo(&dialog, QPoint(0, 0)))));
  }

  void styles() {
    InfoDialog dialog;
    QCOMPARE(label(dialog, "Label2")->parentWidget(), dialog.findChild<QGroupBox*>("Frame1"));
    QVERIFY(label(dialog, "Label2")->alignment() & Qt::AlignHCenter);
    QCOMPARE(label(dialog, "Label1")->font().pointSizeF(), 13.5);
    QVERIFY(label(dialog, "Label8")->font().bold());
    QCOMPARE(label(dialog, "Label8")->palette().color(QPalette::WindowText), QColor(Qt::black));
    for (const char* address : {"Label4", "Label5"}) {
      QVERIFY(label(dialog, address)->font().underline());
      QCOMPARE(label(dialog, address)->palette().color(QPalette::WindowText), QColor(Qt::blue));
      // The address labels are styled like links but do not open them.
      QVERIFY(!label(dialog, address)->openExternalLinks());
    }
    QLabel* disclaimer = label(dialog, "Label11");
    QCOMPARE(disclaimer->palette().color(QPalette::WindowText), QColor(128, 128, 128));
    QCOMPARE(disclaimer->font().pointSizeF(), 8.25);
    // The pixmap has the same 315 by 300 size as the generated picture.
    QCOMPARE(label(dialog, "Image1")->pixmap().size(), QSize(315, 300));
  }

  // Every line of the disclaimer is inside its label and the dialog, in
  // whatever font stands in for Arial.
  void disclaimerIsShownWhole() {
    InfoDialog dialog;
    QLabel* disclaimer = label(dialog, "Label11");
    // heightForWidth at the label's own width gives the height the wrapped text needs; the failure
    // message names the font that was actually used.
    QVERIFY2(disclaimer->heightForWidth(disclaimer->width()) <= disclaimer->height(),
             qPrintable(disclaimer->font().family()));
    QVERIFY(dialog.rect().contains(disclaimer->geometry()));
    // Growing the disclaimer must not make the dialog resizable.
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
  }

  // The conf.ini that was read, in the free row between the addresses and the
  // paragraph; a long path is shortened to fit, the tooltip holds it whole.
  void confPath_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("shown");
    QTest::newRow("none") << QString() << QStringLiteral("Settings: no conf.ini found, defaults in use");
    QTest::newRow("user's file") << QStringLiteral("/home/ann/.config/vornal-decoder/conf.ini")
                                 << QStringLiteral("Settings: /home/ann/.config/vornal-decoder/conf.ini");
    // 200 characters cannot fit in the row, so the shown text must be shortened while the tooltip
    // keeps the full path.
    QTest::newRow("long path") << QStringLiteral("/srv/") + QString(200, QLatin1Char('x')) + QStringLiteral("/conf.ini")
                               << QStringLiteral("Settings: /srv/") + QString(200, QLatin1Char('x')) + QStringLiteral("/conf.ini");
  }

  void confPath() {
    QFETCH(QString, path);
    QFETCH(QString, shown);
    // The second argument is the path of the conf.ini that was read; an empty one selects the
    // defaults message.
    InfoDialog dialog(nullptr, path);
    QLabel* conf = label(dialog, "ConfPath");
    QCOMPARE(conf->toolTip(), shown);
    QVERIFY(conf->fontMetrics().horizontalAdvance(conf->text()) <= conf->width());
    QVERIFY(conf->text().startsWith(QStringLiteral("Settings: ")));
    // Whatever is cut, the end stays: the defaults message or the file name.
    QVERIFY(conf->text().endsWith(path.isEmpty() ? QStringLiteral("in use") : QStringLiteral("conf.ini")));
    // The row must not overlap the addresses, the paragraph or the picture.
    for (const char* neighbour : {"Label5", "Label7", "Label9", "Image1"}) {
      QVERIFY2(!conf->geometry().intersects(label(dialog, neighbour)->geometry()), neighbour);
    }
  }

  // Space above, the Earth below, the satellite in between; the same every time.
  void satellitePicture() {
    const QImage picture = vornal::app::satellitePicture();
    QCOMPARE(picture.size(), QSize(315, 300));
    // Two calls must give equal images, so the drawing uses no randomness or time.
    QCOMPARE(picture, vornal::app::satellitePicture());
    const QRgb corner = picture.pixel(2, 2);
    QVERIFY(qRed(corner) < 40 && qGreen(corner) < 40);
    int earth = 0;
    // Samples every fifth pixel of row 295, near the bottom: 315 / 5 = 63 samples, and more than
    // 63 / 3 = 21 must be blueish.
    for (int x = 0; x < picture.width(); x += 5) {
      earth += isBlueish(picture.pixel(x, 295)) ? 1 : 0;
    }
    QVERIFY(earth > picture.width() / 5 / 3);
    // The satellite's cells and rails: colours that neither sky nor Earth has.
    int bright = 0;
    // The middle area holds 200 by 180 = 36000 pixels, and more than 200 of them must have high
    // red and green.
    for (int y = 40; y < 220; ++y) {
      for (int x = 60; x < 260; ++x) {
        const QRgb p = picture.pixel(x, y);
        bright += (qRed(p) > 150 && qGreen(p) > 120) ? 1 : 0;
      }
    }
    QVERIFY(bright > 200);
  }
};

QTEST_MAIN(InfoDialogTest)
#include "info_dialog_test.moc"
