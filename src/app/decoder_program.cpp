#include "app/decoder_program.h"

#include <QLayout>
#include <QLocale>

#include "app/export_commands.h"

namespace vornal::app {

DecoderProgram::DecoderProgram(const QString& applicationFolder) : window_(applicationFolder) {
  chart_ = new view::TrendChart(window_.chartArea());
  window_.chartArea()->layout()->addWidget(chart_);

  view::ViewerWidgets widgets = window_.viewerWidgets();
  widgets.chart = chart_;
  viewer_ = new view::RecordViewer(widgets, window_.store(), QLocale::system().decimalPoint(),
                                   &window_);
  window_.setRefreshHook([this] { viewer_->importFileDone(); });
  live_ = new LiveReception(window_, *viewer_, *chart_);
  connectExportCommands(window_);
}

}  // namespace vornal::app
