#pragma once

#include <QString>

#include "app/archive_actions.h"
#include "app/live_reception.h"
#include "app/main_window.h"
#include "document/decoder_document.h"
#include "limits/limits.h"
#include "view/record_viewer.h"
#include "view/screenshot.h"
#include "view/trend_chart.h"

namespace vornal::app {

// The whole desktop program as one object, and the one place of its wiring:
// the document, the main window, the record viewer and trend chart on the
// window's controls, live reception on its File menu, the exports and the
// screenshot on their commands. Each part follows the document; status lines
// of every part go to the window's status box. main() and the GUI tests and
// benchmarks build exactly this, so they exercise the same wiring.
class DecoderProgram {
 public:
  explicit DecoderProgram(const QString& applicationFolder);
  DecoderProgram(const DecoderProgram&) = delete;
  DecoderProgram& operator=(const DecoderProgram&) = delete;

  document::DecoderDocument& document() { return document_; }
  MainWindow& window() { return window_; }
  view::RecordViewer& viewer() { return *viewer_; }
  view::TrendChart& chart() { return *chart_; }
  LiveReception& live() { return *live_; }
  ArchiveActions& archive() { return *archive_; }
  view::ScreenshotCapture& screenshot() { return *screenshot_; }
  const limits::LimitTable& limits() const { return limits_; }

  // Checks the records on show against these limits from now on (start-up
  // reads limits.ini); problems with its lines go to the status box.
  void useLimits(limits::ParsedLimits parsed);

 private:
  document::DecoderDocument document_;  // before the window, which follows it
  limits::LimitTable limits_;  // of limits.ini; before the window, whose viewer reads it
  MainWindow window_;
  view::TrendChart* chart_ = nullptr;  // owned by the window's chart area
  view::RecordViewer* viewer_ = nullptr;  // owned by the window
  LiveReception* live_ = nullptr;  // owned by the window
  ArchiveActions* archive_ = nullptr;  // owned by the window
  view::ScreenshotCapture* screenshot_ = nullptr;  // owned by the window
};

}  // namespace vornal::app
