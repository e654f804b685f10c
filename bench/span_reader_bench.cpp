// The archive in the window at a million records: decimating and drawing a
// field, the slider showing one record, and opening a window of the archive.
// Run without a display (QT_QPA_PLATFORM=offscreen is set unless the
// environment names a platform). The archive of the window benchmarks is made
// once per run (about a minute).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>

#include <malloc.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/archive_actions.h"
#include "app/decoder_program.h"
#include "archive/archive.h"
#include "archive/archive_io.h"
#include "archive/span_reader.h"
#include "telemetry/beacon_definitions.h"
#include "telemetry/record_store.h"
#include "tools/pass_generator.h"
#include "view/decimation.h"

namespace {

using namespace vornal;

constexpr int kRecords = 1'000'000;
constexpr telemetry::BeaconType kObc{1};
constexpr telemetry::FieldIndex kField{5};

// A million OBC beacons a second apart, with a wave and noise on every value.
std::unique_ptr<telemetry::RecordStore> millionRecords() {
  auto store = std::make_unique<telemetry::RecordStore>(kRecords);
  std::mt19937 noise(7);
  std::uniform_real_distribution<double> jitter(-1.0, 1.0);
  const std::int64_t start = tools::kDefaultStartTime;
  for (int row = 0; row < kRecords; ++row) {
    const auto record = store->appendRecord(kObc);
    const std::string stamp = archive::utcTimeText(start + row);
    record->setRxTimestamp(stamp);
    record->setObcTime(stamp);
    for (double& value : record->values()) value = std::round(std::sin(row * 1e-4) * 300 + jitter(noise) * 20) / 10;
  }
  return store;
}

std::unique_ptr<app::DecoderProgram> programShowing(std::unique_ptr<telemetry::RecordStore> store,
                                                    const QTemporaryDir& folder) {
  auto program = std::make_unique<app::DecoderProgram>(folder.path());
  program->window().show();
  program->document().showArchiveRecords(std::move(store), QDir(folder.path()).filePath(QStringLiteral("bench")).toStdString());
  QApplication::processEvents();
  return program;
}

// The decimation alone: a million values into 777 pixel columns.
void BM_DecimateMillion(benchmark::State& state) {
  std::vector<double> y(kRecords);
  for (int i = 0; i < kRecords; ++i) y[static_cast<std::size_t>(i)] = std::sin(i * 1e-3);
  for (auto _ : state) {
    std::vector<std::size_t> kept = view::decimateRows(y, 777);
    benchmark::DoNotOptimize(kept.data());
  }
}
BENCHMARK(BM_DecimateMillion)->Unit(benchmark::kMillisecond)->UseRealTime();

// A field of a million records plotted as the chart plots it, then painted.
void BM_ChartPlotMillion(benchmark::State& state) {
  const QTemporaryDir folder;
  std::unique_ptr<app::DecoderProgram> program = programShowing(millionRecords(), folder);
  for (auto _ : state) {
    program->chart().plotField(program->document().store(), kField, true);
    QApplication::processEvents();
  }
  if (program->chart().rowCount() != kRecords) state.SkipWithError("chart not drawn");
}
BENCHMARK(BM_ChartPlotMillion)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The slider moved to another of a million records: every value box and the
// time labels, then the paint.
void BM_SliderStepMillion(benchmark::State& state) {
  const QTemporaryDir folder;
  std::unique_ptr<app::DecoderProgram> program = programShowing(millionRecords(), folder);
  QScrollBar* slider = program->window().findChild<QScrollBar*>(QStringLiteral("HScroll1"));
  std::mt19937 positions(3);
  std::uniform_int_distribution<int> anywhere(1, kRecords);
  for (auto _ : state) {
    slider->setValue(anywhere(positions));
    QApplication::processEvents();
  }
  if (slider->maximum() != kRecords) state.SkipWithError("records not shown");
}
BENCHMARK(BM_SliderStepMillion)->Unit(benchmark::kMillisecond)->UseRealTime();

// An SQLite archive of a million receptions (90,910 of each type over 30
// days), made once per run.
const std::string& millionArchive() {
  static const QTemporaryDir folder;
  static const std::string location = [] {
    const std::string pass = QDir(folder.path()).filePath(QStringLiteral("pass.kss")).toStdString();
    const std::string path = QDir(folder.path()).filePath(QStringLiteral("archive.sqlite")).toStdString();
    tools::PassOptions options;
    options.countPerType = (kRecords + telemetry::kBeaconTypeCount - 1) / telemetry::kBeaconTypeCount;
    options.durationSeconds = 30 * 86400;
    const std::vector<std::uint8_t> bytes = tools::generatePass(options);
    QFile file(QString::fromStdString(pass));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())) !=
            static_cast<qint64>(bytes.size())) {
      return std::string();
    }
    file.close();
    const auto archive = archive::openArchive(path);
    return archive::ingestFiles(*archive, {pass}, "bench").committed ? path : std::string();
  }();
  return location;
}

// The span read from the archive into the store the window shows.
void BM_OpenWindowMillion(benchmark::State& state) {
  if (millionArchive().empty()) {
    state.SkipWithError("archive not made");
    return;
  }
  const auto archive = archive::openArchive(millionArchive());
  std::int64_t total = 0;
  for (auto _ : state) {
    const archive::SpanRecords span =
        archive::loadSpan(*archive, {}, [] { return archive::openExistingArchive(millionArchive()); });
    total = span.total;
  }
  if (total < kRecords) state.SkipWithError("window short of a million records");
  state.counters["records"] = static_cast<double>(total);
}
BENCHMARK(BM_OpenWindowMillion)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same as the user has it: Open Archive… with "everything" chosen, from
// opening the archive to the span's count on the slider (the records of the
// first position follow on their own thread).
void BM_OpenArchiveInProgram(benchmark::State& state) {
  if (millionArchive().empty()) {
    state.SkipWithError("archive not made");
    return;
  }
  const QTemporaryDir folder;
  auto program = std::make_unique<app::DecoderProgram>(folder.path());
  program->window().show();
  QApplication::processEvents();
  app::ArchiveChoice choice;
  choice.location = QString::fromStdString(millionArchive());
  choice.outputFolder = folder.path();
  for (auto _ : state) {
    if (!program->archive().showWindow(choice)) state.SkipWithError("the window was not opened");
    QApplication::processEvents();
  }
  QScrollBar* slider = program->window().findChild<QScrollBar*>(QStringLiteral("HScroll1"));
  if (program->document().recordCount(kObc) * telemetry::kBeaconTypeCount < kRecords || slider->maximum() < 2) {
    state.SkipWithError("window short of a million records");
  }
}
BENCHMARK(BM_OpenArchiveInProgram)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A line of /proc/self/status ("VmRSS", "VmHWM") in MiB.
double statusMiB(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1)) / 1024.0;
  }
  return 0;
}

// The program's memory over a span of the archive: opened, the slider moved
// to the last record and that record's pages read. The process's peak is
// reset first (clear_refs), so the figure is this span's and not the other
// benchmarks' stores. Gives the span's record count.
std::int64_t measureSpanPeak(benchmark::State& state, const QString& location, std::optional<std::int64_t> from,
                             std::optional<std::int64_t> toExclusive) {
  const QTemporaryDir folder;
  auto program = std::make_unique<app::DecoderProgram>(folder.path());
  program->window().show();
  QApplication::processEvents();
  app::ArchiveChoice choice;
  choice.location = location;
  choice.outputFolder = folder.path();
  choice.from = from;
  choice.toExclusive = toExclusive;
  QScrollBar* slider = program->window().findChild<QScrollBar*>(QStringLiteral("HScroll1"));
  // What making the archive in this process freed goes back to the system
  // first: the program starts without it.
  malloc_trim(0);
  const double before = statusMiB("VmRSS");
  std::ofstream("/proc/self/clear_refs") << "5";
  std::int64_t total = 0;
  for (auto _ : state) {
    if (!program->archive().showWindow(choice)) state.SkipWithError("the window was not opened");
    slider->setValue(slider->maximum());
    QElapsedTimer waited;
    waited.start();
    while (!program->document().spanRecords()->idle() && waited.elapsed() < 120000) {
      QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    total = program->document().spanRecords()->index().total;
  }
  state.counters["before_MiB"] = before;
  state.counters["peak_MiB"] = statusMiB("VmHWM");
  state.counters["records"] = static_cast<double>(total);
  return total;
}

// Over the first `days` of the million receptions' 30; run each size in a
// process of its own (--benchmark_filter=.../10$) for a clean peak. Two sizes
// give the cost of a record apart from the fixed costs (the connections'
// page caches).
void BM_SpanPeakMemoryMillion(benchmark::State& state) {
  if (millionArchive().empty()) {
    state.SkipWithError("archive not made");
    return;
  }
  const std::int64_t total = measureSpanPeak(state, QString::fromStdString(millionArchive()), tools::kDefaultStartTime,
                                             tools::kDefaultStartTime + state.range(0) * 86400);
  if (total < kRecords * state.range(0) / 30 * 9 / 10) state.SkipWithError("span short of its records");
}
BENCHMARK(BM_SpanPeakMemoryMillion)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The same over a whole archive made elsewhere, e.g. bench_archive_trend's
// mission of 10^7 receptions: VORNAL_SPAN_ARCHIVE names it (skipped unset).
void BM_SpanPeakMemoryArchive(benchmark::State& state) {
  const char* path = std::getenv("VORNAL_SPAN_ARCHIVE");
  if (path == nullptr || *path == '\0') {
    state.SkipWithError("VORNAL_SPAN_ARCHIVE is not set");
    return;
  }
  measureSpanPeak(state, QString::fromLocal8Bit(path), std::nullopt, std::nullopt);
}
BENCHMARK(BM_SpanPeakMemoryArchive)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The archive's share of it: every reception of every type exported to a sink
// that keeps nothing.
void BM_ExportMillion(benchmark::State& state) {
  if (millionArchive().empty()) {
    state.SkipWithError("archive not made");
    return;
  }
  const auto archive = archive::openArchive(millionArchive());
  std::int64_t total = 0;
  for (auto _ : state) {
    total = 0;
    for (const telemetry::BeaconType type : telemetry::kBeaconTypes) {
      archive->exportRecords({type, std::nullopt, std::nullopt, std::nullopt},
                             [&total](const archive::ArchivedRecord&) { ++total; });
    }
  }
  if (total < kRecords) state.SkipWithError("short of a million records");
}
BENCHMARK(BM_ExportMillion)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QApplication::setStyle(QStringLiteral("Fusion"));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
