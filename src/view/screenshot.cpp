#include "view/screenshot.h"

#include <optional>
#include <string>
#include <string_view>

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>

#include "export/output_files.h"

namespace vornal::view {
namespace {

const QString kSaved = QStringLiteral(" saved");
const QString kConvertedAndSaved = QStringLiteral(" converted and saved");
const QString kConverterMissing = QStringLiteral("nconvert.exe not found");
const QString kErrorTitle = QStringLiteral("Error");

bool startDetached(const QString& program, const QStringList& arguments) {
  return QProcess::startDetached(program, arguments);
}

// Through the exports' write, under the same rules as every other output: a
// failed write leaves an earlier picture of that name as it was. Gives the
// status text on failure.
std::optional<QString> writeBmp(const QImage& image, const QString& path) {
  const std::string name = QFile::encodeName(path).toStdString();
  QByteArray bmp;
  QBuffer buffer(&bmp);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "bmp");
  if (!writer.write(image)) {
    return QString::fromLocal8Bit(
        exports::couldNotBeWritten(name, writer.errorString().toLocal8Bit().toStdString()));
  }
  const std::string_view bytes(bmp.constData(), static_cast<std::size_t>(bmp.size()));
  if (const std::optional<std::string> failure = exports::writeFileAtomically(name, bytes)) {
    return QString::fromLocal8Bit(*failure);
  }
  return std::nullopt;
}

}  // namespace

QString screenshotFileName(const QString& imageFolder, const QString& inputPath) {
  if (inputPath.isEmpty()) {
    return imageFolder + QLatin1String(kUntitledPictureName);
  }
  QString name = inputPath.mid(inputPath.lastIndexOf(QLatin1Char('/')) + 1);
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot >= 0) {
    name.truncate(dot);
  }
  return imageFolder + name + QLatin1String(".bmp");
}

QString pngFileName(const QString& bmpFileName) {
  if (bmpFileName.endsWith(QLatin1String("bmp"))) {
    return bmpFileName.chopped(3) + QLatin1String("png");
  }
  return bmpFileName + QLatin1String(".png");
}

QStringList converterArguments(const QString& bmpFileName) {
  const QString file = bmpFileName.startsWith(QLatin1Char('-'))
                           ? QLatin1String("./") + bmpFileName
                           : bmpFileName;
  return {QStringLiteral("-out"),    QStringLiteral("png"),    QStringLiteral("-transpcolor"),
          QStringLiteral("240"),     QStringLiteral("240"),    QStringLiteral("240"),
          QStringLiteral("-colors"), QStringLiteral("256"),    QStringLiteral("-quiet"),
          QStringLiteral("-D"),      file};
}

ScreenshotCapture::ScreenshotCapture(const ScreenshotWidgets& widgets, const QString& imageFolder,
                                     std::function<QString()> inputPath, QObject* parent)
    : QObject(parent),
      widgets_(widgets),
      imageFolder_(imageFolder),
      inputPath_(std::move(inputPath)),
      startProcess_(startDetached),
      showMessage_([this](const QString& title, const QString& text) {
        QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok,
                        widgets_.clientArea->window());
        box.exec();
      }) {}

void ScreenshotCapture::captureScreenshot() {
  // A control that is hidden while it has the focus hands it on, and the text
  // box next to "S" would then show its caret in the picture. It gets the focus
  // back with its visibility.
  QWidget* focused = nullptr;
  for (QWidget* control : {static_cast<QWidget*>(widgets_.check1),
                           static_cast<QWidget*>(widgets_.command1)}) {
    if (control->hasFocus()) {
      focused = control;
      control->clearFocus();
    }
    control->hide();
  }
  // The window shows the controls gone before the picture is taken, as the
  // picture itself shows it.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

  const QImage picture = renderClientArea();
  widgets_.picture2->setPixmap(QPixmap::fromImage(picture));
  const QString bmp = screenshotFileName(imageFolder_, inputPath_ ? inputPath_() : QString());
  const std::optional<QString> error = writeBmp(picture, bmp);
  widgets_.text4->setText(error ? *error : bmp + kSaved);

  widgets_.check1->show();
  widgets_.command1->show();
  if (focused != nullptr) {
    focused->setFocus();
  }
  if (error) {
    return;
  }

  if (startProcess_(QLatin1String(kConverterProgram), converterArguments(bmp))) {
    widgets_.text4->setText(pngFileName(bmp) + kConvertedAndSaved);
  } else {
    showMessage_(kErrorTitle, kConverterMissing);
  }
}

QImage ScreenshotCapture::renderClientArea() const {
  // Pixels as on the screen: a scaled desktop gets the picture at its scale.
  const QSize size = widgets_.picture2->size();
  const qreal ratio = widgets_.clientArea->devicePixelRatioF();
  QImage image(size * ratio, QImage::Format_RGB32);
  image.setDevicePixelRatio(ratio);
  image.fill(widgets_.clientArea->palette().color(QPalette::Window));
  widgets_.clientArea->render(&image, QPoint(), QRegion(QRect(QPoint(), size)));
  return image;
}

}  // namespace vornal::view
