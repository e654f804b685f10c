#pragma once

#include <QString>

#include "app/live_reception.h"
#include "app/main_window.h"
#include "view/record_viewer.h"
#include "view/screenshot.h"
#include "view/trend_chart.h"

namespace vornal::app {

// The whole desktop program as one object: the main window with the record
// viewer and trend chart plugged into its controls, and the window's commands
// (exports, screenshot) connected. main() and the GUI tests and benchmarks
// build exactly this, so they exercise the same wiring.
class DecoderProgram {
 public:
  explicit DecoderProgram(const QString& applicationFolder);
  DecoderProgram(const DecoderProgram&) = delete;
  DecoderProgram& operator=(const DecoderProgram&) = delete;

  MainWindow& window() { return window_; }
  view::RecordViewer& viewer() { return *viewer_; }
  view::TrendChart& chart() { return *chart_; }
  LiveReception& live() { return *live_; }
  view::ScreenshotCapture& screenshot() { return *screenshot_; }

 private:
  MainWindow window_;
  view::TrendChart* chart_ = nullptr;  // owned by the window's chart area
  view::RecordViewer* viewer_ = nullptr;  // owned by the window
  LiveReception* live_ = nullptr;  // owned by the window
  view::ScreenshotCapture* screenshot_ = nullptr;  // owned by the window
};

}  // namespace vornal::app
