// The viewer under the load of a full store: 1000 records of every beacon type.
// A slider drag rewrites all 364 value boxes at every step; a field click draws
// up to 1000 rows. Run without a display (QT_QPA_PLATFORM=offscreen is set
// unless the environment names a platform).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>
#include <memory>

#include "limits/limits.h"
#include "telemetry/beacon_definitions.h"
#include "telemetry/record_store.h"
#include "view/record_viewer.h"
#include "view/trend_chart.h"

namespace {

using namespace vornal;
using telemetry::FieldIndex;
using telemetry::kFieldCount;

QString latin1(std::string_view text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Values of every kind a beacon holds: small integers, scaled readings with a
// fraction, widened single-precision floats (15 digits) and huge counters.
double varied(int row, FieldIndex field) {
  const double wave = std::sin(row * 0.013 + field.value * 0.7);
  switch (field.value % 4) {
    case 0: return std::round(wave * 200);
    case 1: return std::round(wave * 3000) / 10;
    case 2: return static_cast<double>(static_cast<float>(wave * 1e-3));
    default: return std::round((wave + 1) * 1e15);
  }
}

std::unique_ptr<telemetry::RecordStore> fullStore() {
  auto store = std::make_unique<telemetry::RecordStore>(telemetry::kRecordCapacity);
  for (telemetry::BeaconType type : telemetry::kBeaconTypes) {
    const telemetry::FieldRange range = telemetry::fieldRange(type);
    for (int row = 1; row <= telemetry::kRecordCapacity; ++row) {
      const auto record = store->appendRecord(type);
      char stamp[32];
      std::snprintf(stamp, sizeof stamp, "2019-01-11 %02d:%02d:%02d", 6 + row / 3600,
                    (row / 60) % 60, row % 60);
      record->setRxTimestamp(stamp);
      record->setObcTime(stamp);
      for (FieldIndex i = range.first; i <= range.last; ++i) record->value(i) = varied(row, i);
    }
  }
  return store;
}

// The main window's value grid in miniature: seven tabs of three columns, the
// chart frame with its bar box, the slider and the time labels.
struct ViewerWindow {
  QWidget root;
  telemetry::RecordStore& store;
  view::ViewerControls w;
  std::unique_ptr<view::RecordViewer> viewer;

  explicit ViewerWindow(telemetry::RecordStore& records) : store(records) {
    auto* layout = new QVBoxLayout(&root);
    auto* tabs = new QTabWidget;
    layout->addWidget(tabs);
    constexpr int kTabStarts[] = {0, 58, 91, 151, 207, 264, 319, kFieldCount};
    for (int t = 0; t + 1 < static_cast<int>(std::size(kTabStarts)); ++t) {
      auto* page = new QWidget;
      auto* grid = new QGridLayout(page);
      grid->setSpacing(1);
      for (FieldIndex i(kTabStarts[t]); i.value < kTabStarts[t + 1]; ++i) {
        const int spot = i.value - kTabStarts[t];
        const int row = spot / 3;
        const int column = (spot % 3) * 3;
        w.fieldButtons[i.slot()] = new QRadioButton(latin1(telemetry::fieldCaption(i)));
        w.valueBoxes[i.slot()] = new QLineEdit;
        w.unitLabels[i.slot()] = new QLabel(latin1(telemetry::fieldUnit(i)));
        grid->addWidget(w.fieldButtons[i.slot()], row, column);
        grid->addWidget(w.valueBoxes[i.slot()], row, column + 1);
        grid->addWidget(w.unitLabels[i.slot()], row, column + 2);
      }
      tabs->addTab(page, QString::number(t + 1));
    }
    w.timeSpanLabel = new QLabel;
    w.obcTimeLabel = new QLabel;
    w.rxTimeLabel = new QLabel;
    w.positionBox = new QLineEdit;
    w.recordSlider = new QScrollBar(Qt::Horizontal);
    w.recordSlider->setRange(1, 1);
    w.chartFrame = new QGroupBox;
    auto* frameLayout = new QVBoxLayout(w.chartFrame);
    w.chart = new view::TrendChart;
    w.chart->setMinimumSize(777, 289);
    w.barStyleBox = new QCheckBox(QStringLiteral("B"));
    w.barStyleBox->setChecked(true);
    frameLayout->addWidget(w.chart);
    frameLayout->addWidget(w.barStyleBox);
    for (QWidget* widget : {static_cast<QWidget*>(w.timeSpanLabel), static_cast<QWidget*>(w.obcTimeLabel),
                            static_cast<QWidget*>(w.rxTimeLabel), static_cast<QWidget*>(w.chartFrame),
                            static_cast<QWidget*>(w.positionBox), static_cast<QWidget*>(w.recordSlider)}) {
      layout->addWidget(widget);
    }
    root.resize(800, 1000);
    root.show();
    QApplication::processEvents();
    viewer = std::make_unique<view::RecordViewer>(w, store, '.');
    viewer->selectField(FieldIndex(5));
    QApplication::processEvents();
  }
};

// What the event loop does after a click: lay out and paint, and delete the
// drawing of a replaced axis, which the chart leaves for later. Timed only
// when `repaint` asks for it, so the other variant times the call alone.
void finishClick(benchmark::State& state, bool repaint) {
  if (!repaint) state.PauseTiming();
  QApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  if (!repaint) state.ResumeTiming();
}

// One window for all benchmarks, as in the program: built once, shown once,
// and closed while the application object is still there.
struct SharedWindow {
  std::unique_ptr<telemetry::RecordStore> store;
  std::unique_ptr<ViewerWindow> window;
};
SharedWindow shared;

ViewerWindow& sharedWindow() {
  if (!shared.window) {
    shared.store = fullStore();
    shared.window = std::make_unique<ViewerWindow>(*shared.store);
  }
  return *shared.window;
}

// One showRecord over a full store; each position differs from the last, so
// every box gets a new text.
void BM_ShowRecord(benchmark::State& state) {
  ViewerWindow& window = sharedWindow();
  int position = 1;
  for (auto _ : state) {
    position = position % telemetry::kRecordCapacity + 1;
    window.viewer->showRecord(position);
  }
}
BENCHMARK(BM_ShowRecord)->Unit(benchmark::kMicrosecond);

// Limits for every field around the values above: the outer 3 % of each
// wave is beyond yellow, the outer 1 % beyond red, so that every record shows
// some boxes out of limits and others coming back.
limits::LimitTable everyFieldLimits() {
  std::vector<limits::FieldEntry> entries;
  for (FieldIndex i(0); i.value < kFieldCount; ++i) {
    const auto at = [&](double wave) {
      switch (i.value % 4) {
        case 0: return wave * 200;
        case 1: return wave * 300;
        case 2: return wave * 1e-3;
        default: return (wave + 1) * 1e15;
      }
    };
    entries.push_back({i, {at(-0.99), at(-0.97), at(0.97), at(0.99)}});
  }
  return limits::LimitTable(std::move(entries));
}

// showRecord as above with limits: on every field, and on the five fields of
// examples/limits.ini. The table is the program's, checked per record.
void BM_ShowRecordWithLimits(benchmark::State& state) {
  ViewerWindow& window = sharedWindow();
  static const limits::LimitTable everyField = everyFieldLimits();
  static const limits::LimitTable example = limits::parseLimits(
      "obc.temperatue_a = -20 -10 50 60\nobc.temperatue_b = -20 -10 50 60\n"
      "eps.battery_voltage = 6500 7000 - -\neps.temperature_0 = -15 -5 45 55\n"
      "ax100.pa_temperature = - - 60 75\n").table;
  window.viewer->setLimits(state.range(0) == 0 ? &everyField : &example);
  int position = 1;
  for (auto _ : state) {
    position = position % telemetry::kRecordCapacity + 1;
    window.viewer->showRecord(position);
  }
  window.viewer->setLimits(nullptr);
}
BENCHMARK(BM_ShowRecordWithLimits)->Arg(0)->Arg(1)->ArgNames({"example"})->Unit(benchmark::kMicrosecond);

// One step of a slider drag as the user sees it: the Scroll event's refresh
// and the repaint of the visible tab.
void BM_SliderDragStepWithRepaint(benchmark::State& state) {
  ViewerWindow& window = sharedWindow();
  window.w.recordSlider->setSliderDown(true);
  int position = 1;
  for (auto _ : state) {
    position = position % telemetry::kRecordCapacity + 1;
    window.w.recordSlider->setSliderPosition(position);
    QApplication::processEvents();
  }
  window.w.recordSlider->setSliderDown(false);
  QApplication::processEvents();
}
BENCHMARK(BM_SliderDragStepWithRepaint)->Unit(benchmark::kMicrosecond);

// plotField with 1000 rows: the call alone, and with the repaint that follows.
void BM_PlotField(benchmark::State& state) {
  ViewerWindow& window = sharedWindow();
  const bool bar = state.range(0) != 0;
  const bool repaint = state.range(1) != 0;
  FieldIndex field(0);
  for (auto _ : state) {
    field = FieldIndex((field.value + 1) % 11);  // type 1: 1000 rows
    window.w.chart->plotField(window.store, field, bar);
    finishClick(state, repaint);
  }
}
BENCHMARK(BM_PlotField)
    ->ArgNames({"bar", "repaint"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

void BM_PlotTriad(benchmark::State& state) {
  ViewerWindow& window = sharedWindow();
  const bool bar = state.range(0) != 0;
  const bool repaint = state.range(1) != 0;
  window.w.chart->plotField(window.store, FieldIndex(111), bar);  // sets the style
  int turn = 0;
  for (auto _ : state) {
    const FieldIndex first((++turn % 2) != 0 ? 110 : 113);
    window.w.chart->plotTriad(window.store, {first, first + 1, first + 2}, first);
    finishClick(state, repaint);
  }
}
BENCHMARK(BM_PlotTriad)
    ->ArgNames({"bar", "repaint"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  shared.window.reset();
  return 0;
}
