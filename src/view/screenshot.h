#pragma once

#include <functional>

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>

class QCheckBox;
class QLabel;
class QPushButton;
class QWidget;

namespace vornal::document {
class DecoderDocument;
}

// The "S" button: a picture of the window's client area without the "S" and "B"
// controls, saved as a BMP file in the image folder and handed to the outside
// converter nconvert, which makes a PNG file of it.
namespace vornal::view {

// The picture's name before any file has been read.
inline constexpr char kUntitledPictureName[] = "vornal-decoder.bmp";
inline constexpr char kConverterProgram[] = "nconvert";

// imageFolder followed directly by the input file's name with its extension
// (after the name's last ".") replaced by "bmp"; no separator is put between
// them. A name without "." gets ".bmp" appended. An empty inputPath gives
// kUntitledPictureName. "/" is the path separator here, so it stays.
QString screenshotFileName(const QString& imageFolder, const QString& inputPath);

// The picture's name with "png" for its "bmp" ending.
QString pngFileName(const QString& bmpFileName);

// The converter's arguments: "-out png -transpcolor 240 240 240 -colors 256
// -quiet -D" and the picture's name as one argument. A name beginning with "-"
// is given as "./name", so that it cannot be read as an option.
QStringList converterArguments(const QString& bmpFileName);

// The main window's controls that a capture uses; the window owns them.
struct ScreenshotControls {
  QWidget* clientArea = nullptr;        // the central widget below the menu bar
  QLabel* capturePicture = nullptr;     // Picture2, hidden, the client area's size
  QCheckBox* barStyleBox = nullptr;     // Check1, "B", left out of the picture
  QPushButton* screenshotButton = nullptr;  // Command1, "S", left out of the picture
};

// captureScreenshot and what it needs from outside: where pictures go, which
// file was read last, how the converter is started and how a failure to start
// it is shown. The last two can be replaced, so that a test neither depends on
// the converter being installed nor blocks on a message box.
class ScreenshotCapture : public QObject {
  Q_OBJECT

 public:
  // Starts the program without waiting for it; false when it cannot be started.
  using ProcessStarter = std::function<bool(const QString& program, const QStringList& arguments)>;
  using MessageShower = std::function<void(const QString& title, const QString& text)>;

  // The picture is named after the document's input path.
  ScreenshotCapture(const ScreenshotControls& controls, const QString& imageFolder,
                    const document::DecoderDocument& document, QObject* parent = nullptr);

  // Hides "B" and "S", renders the client area into Picture2, saves it as BMP,
  // shows both controls again and starts the converter. Every outcome is
  // reported through statusReported; only a converter that cannot be started
  // gets a message box.
  void captureScreenshot();

  void setProcessStarter(ProcessStarter starter) { startProcess_ = std::move(starter); }
  void setMessageShower(MessageShower shower) { showMessage_ = std::move(shower); }

 signals:
  // What became of a capture, for the status box.
  void statusReported(const QString& text);

 private:
  // The client area from its top left corner, at the size of Picture2.
  QImage renderClientArea() const;

  ScreenshotControls controls_;
  QString imageFolder_;
  const document::DecoderDocument& document_;
  ProcessStarter startProcess_;
  MessageShower showMessage_;
};

}  // namespace vornal::view
