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
#include <QMessageBox>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>

#include "document/decoder_document.h"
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

ScreenshotCapture::ScreenshotCapture(const ScreenshotControls& controls, const QString& imageFolder,
                                     const document::DecoderDocument& document, QObject* parent)
    : QObject(parent),
      controls_(controls),
      imageFolder_(imageFolder),
      document_(document),
      startProcess_(startDetached),
      showMessage_([this](const QString& title, const QString& text) {
        QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok,
                        controls_.clientArea->window());
        box.exec();
      }) {}

void ScreenshotCapture::captureScreenshot() {
  // The picture shows the window at rest: a text box with the focus would
  // draw its focus frame and caret into it, and a hidden "S" or "B" with the
  // focus would hand it on to the next box. The focus comes back afterwards.
  QWidget* focused = QApplication::focusWidget();
  if (focused != nullptr && controls_.clientArea->isAncestorOf(focused)) {
    focused->clearFocus();
  } else {
    focused = nullptr;
  }
  controls_.barStyleBox->hide();
  controls_.screenshotButton->hide();
  // The window shows the controls gone before the picture is taken, as the
  // picture itself shows it.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

  const QImage picture = renderClientArea();
  controls_.capturePicture->setPixmap(QPixmap::fromImage(picture));
  const QString bmp = screenshotFileName(imageFolder_, document_.inputPathText());
  const std::optional<QString> error = writeBmp(picture, bmp);
  emit statusReported(error ? *error : bmp + kSaved);

  controls_.barStyleBox->show();
  controls_.screenshotButton->show();
  if (focused != nullptr) {
    focused->setFocus();
  }
  if (error) {
    return;
  }

  if (startProcess_(QLatin1String(kConverterProgram), converterArguments(bmp))) {
    emit statusReported(pngFileName(bmp) + kConvertedAndSaved);
  } else {
    showMessage_(kErrorTitle, kConverterMissing);
  }
}

QImage ScreenshotCapture::renderClientArea() const {
  // Pixels as on the screen: a scaled desktop gets the picture at its scale.
  const QSize size = controls_.capturePicture->size();
  const qreal ratio = controls_.clientArea->devicePixelRatioF();
  QImage image(size * ratio, QImage::Format_RGB32);
  image.setDevicePixelRatio(ratio);
  image.fill(controls_.clientArea->palette().color(QPalette::Window));
  controls_.clientArea->render(&image, QPoint(), QRegion(QRect(QPoint(), size)));
  return image;
}

}  // namespace vornal::view
