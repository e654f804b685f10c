#include "app/decoder_program.h"

#include <QAction>
#include <QFile>
#include <QLayout>
#include <QMetaMethod>
#include <QPushButton>

#include "app/export_commands.h"

namespace vornal::app {

DecoderProgram::DecoderProgram(const QString& applicationFolder)
    : window_(document_, applicationFolder) {
  chart_ = new view::TrendChart(window_.chartArea());
  window_.chartArea()->layout()->addWidget(chart_);
  chart_->setInputFolder([this] { return window_.inputFolder(); });

  view::ViewerControls controls = window_.viewerControls();
  controls.chart = chart_;
  viewer_ = new view::RecordViewer(controls, document_.store(), document_.decimalSeparator(),
                                   &window_);
  viewer_->subscribe(document_);

  live_ = new LiveReception(document_, *viewer_, window_.fileMenu(), &window_);
  archive_ = new ArchiveActions(document_, window_.fileMenu(), &window_);
  live_->setArchiveLocator([this] { return archive_->writeLocation(); });

  const view::ScreenshotControls shot = window_.screenshotControls();
  screenshot_ = new view::ScreenshotCapture(shot, window_.imageFolder(), document_, &window_);
  QObject::connect(shot.screenshotButton, &QPushButton::clicked, screenshot_,
                   &view::ScreenshotCapture::captureScreenshot);

  // Every part reports in the status box; saved chart pictures too, as the
  // exports are.
  QObject::connect(chart_, &view::TrendChart::statusReported, &window_, &MainWindow::showStatus);
  QObject::connect(live_, &LiveReception::statusReported, &window_, &MainWindow::showStatus);
  QObject::connect(archive_, &ArchiveActions::statusReported, &window_, &MainWindow::showStatus);
  QObject::connect(&document_, &document::DecoderDocument::spanReadFailed, &window_, &MainWindow::showStatus);
  // A click on a record of an archive trend moves the slider to it.
  QObject::connect(chart_, &view::TrendChart::receptionClicked, viewer_, &view::RecordViewer::showReception);
  QObject::connect(screenshot_, &view::ScreenshotCapture::statusReported, &window_,
                   &MainWindow::showStatus);

  // The status box ends on the last line, a failure when there was one.
  const auto showAll = [this](const QStringList& lines) {
    for (const QString& line : lines) window_.showStatus(line);
  };
  QObject::connect(window_.writeCsvAction(), &QAction::triggered, &window_,
                   [this, showAll] { showAll(writeCsvFiles(document_, &window_)); });
  QObject::connect(window_.writeTlmAction(), &QAction::triggered, &window_,
                   [this, showAll] { showAll(writeTlmReport(document_, viewer_->shownValues())); });

  QObject::connect(viewer_, &view::RecordViewer::limitsChecked, &window_,
                   [this] { window_.showOutOfLimits(viewer_->fieldsOutOfLimits()); });
  if (!window_.limitsPath().isEmpty()) {
    limits::LimitsFile file = limits::readLimitsFile(QFile::encodeName(window_.limitsPath()).toStdString());
    if (file.error) {
      window_.showStatus(QString::fromLocal8Bit(*file.error));
    } else {
      useLimits(std::move(file.limits));
    }
  }
}

void DecoderProgram::useLimits(limits::ParsedLimits parsed) {
  limits_ = std::move(parsed.table);
  window_.setLimitsShown(!limits_.empty());
  viewer_->setLimits(&limits_);
  // A chart on show takes the limits in; before the first import there is none.
  if (chart_->rowCount() > 0) viewer_->replot();
  // The status box shows one line: every problem in it, the first first.
  QStringList problems;
  for (const std::string& problem : parsed.problems) problems.append(QString::fromLocal8Bit(problem));
  if (!problems.isEmpty()) window_.showStatus(problems.join(QStringLiteral("; ")));
}

}  // namespace vornal::app
