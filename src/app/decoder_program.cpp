#include "app/decoder_program.h"

#include <QFile>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>

#include "app/export_commands.h"
#include "export/decimal_separator.h"

namespace vornal::app {

DecoderProgram::DecoderProgram(const QString& applicationFolder) : window_(applicationFolder) {
  chart_ = new view::TrendChart(window_.chartArea());
  window_.chartArea()->layout()->addWidget(chart_);

  view::ViewerWidgets widgets = window_.viewerWidgets();
  widgets.chart = chart_;
  // The boxes show the separator the exports write, so a report and the CSV
  // files of one pass agree.
  viewer_ = new view::RecordViewer(
      widgets, window_.store(), QString(QLatin1Char(exports::decimalSeparatorFromEnvironment())),
      &window_);
  window_.setRefreshHook([this] { viewer_->importFileDone(); });
  // Saved chart pictures are reported in the status box, as the exports are.
  QObject::connect(chart_, &view::TrendChart::statusReported, window_.statusBox(),
                   &QLineEdit::setText);
  live_ = new LiveReception(window_, *viewer_, *chart_);

  view::ScreenshotWidgets shot;
  shot.clientArea = window_.centralWidget();
  shot.picture2 = window_.capturePicture();
  shot.check1 = widgets.check1;
  shot.command1 = window_.screenshotButton();
  shot.text4 = window_.statusBox();
  screenshot_ = new view::ScreenshotCapture(shot, window_.imageFolder(), [this] {
    return QFile::decodeName(QByteArray::fromStdString(window_.importer().inputPath()));
  }, &window_);
  QObject::connect(shot.command1, &QPushButton::clicked, screenshot_,
                   &view::ScreenshotCapture::captureScreenshot);
  connectExportCommands(window_);
}

}  // namespace vornal::app
