// A whole import in the desktop program, on the largest input the store holds:
// 1000 beacons of every type with a timestamp frame every 10 beacons. The full
// run goes through DecoderProgram as "Open KISS File" does (core import, debug
// log into Text5, count list, viewer refresh, chart) until the window has
// painted the result. The pieces are timed apart to show where the time goes.
// Runs without a display: QT_QPA_PLATFORM=offscreen unless the environment
// names a platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/decoder_program.h"
#include "app/main_window.h"
#include "document/decoder_document.h"
#include "input/kiss_import.h"
#include "telemetry/beacon_definitions.h"
#include "telemetry/record_store.h"
#include "tools/pass_generator.h"

namespace {

using vornal::app::DecoderProgram;
using vornal::app::MainWindow;
using vornal::telemetry::kRecordCapacity;

// The maximal pass as a KISS file in a folder of its own, removed at the end.
// The folder is also the program's application folder, so no conf.ini of the
// build tree changes what is measured.
class MaximalPassFile {
 public:
  MaximalPassFile() {
    vornal::tools::PassOptions options;
    options.countPerType = kRecordCapacity;
    options.timestampEvery = 10;
    options.durationSeconds = 86400;
    const std::vector<std::uint8_t> bytes = vornal::tools::generatePass(options);
    size_ = static_cast<std::int64_t>(bytes.size());
    path_ = dir_.filePath(QStringLiteral("maximal.kss"));
    std::ofstream(QFile::encodeName(path_).toStdString(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(size_));
  }

  const QString& path() const { return path_; }
  QString folder() const { return dir_.path(); }
  std::string localPath() const { return QFile::encodeName(path_).toStdString(); }
  std::int64_t size() const { return size_; }

 private:
  QTemporaryDir dir_;
  QString path_;
  std::int64_t size_ = 0;
};

const MaximalPassFile& passFile() {
  static const MaximalPassFile file;
  return file;
}

bool everyTypeFull(const vornal::document::DecoderDocument& document) {
  for (vornal::telemetry::BeaconType type : vornal::telemetry::kBeaconTypes) {
    if (document.store().recordCount(type) != kRecordCapacity) return false;
  }
  return true;
}

void reportInput(benchmark::State& state) {
  state.SetBytesProcessed(state.iterations() * passFile().size());
  state.counters["input_MB"] = static_cast<double>(passFile().size()) / 1e6;
}

// A shown program in its start-up state, its first paint done.
std::unique_ptr<DecoderProgram> shownProgram() {
  auto program = std::make_unique<DecoderProgram>(passFile().folder());
  program->window().show();
  QApplication::processEvents();
  return program;
}

// The window itself, before any file: the program built (value boxes, tabs,
// chart, fonts), shown and painted once. The first run of the process pays for
// loading fonts and styles, as a user's start does; it is reported apart.
void BM_WindowStartup(benchmark::State& state) {
  double firstMs = -1;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<DecoderProgram> program = shownProgram();
    if (firstMs < 0) firstMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    state.PauseTiming();
    program.reset();
    state.ResumeTiming();
  }
  state.counters["first_ms"] = firstMs;
}
BENCHMARK(BM_WindowStartup)->Unit(benchmark::kMillisecond)->UseRealTime();

// End to end: from the command to the painted window. Building the window and
// tearing it down are not timed; each run starts from a fresh window, as the
// debug log only ever grows.
void BM_GuiImport(benchmark::State& state) {
  const QStringList files{passFile().path()};
  bool full = true;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<DecoderProgram> program = shownProgram();
    state.ResumeTiming();

    program->window().importFiles(files);
    QApplication::processEvents();  // layout and paint of boxes, log and chart

    state.PauseTiming();
    full = full && everyTypeFull(program->document());
    program.reset();
    state.ResumeTiming();
  }
  if (!full) state.SkipWithError("file not imported");
  reportInput(state);
}
BENCHMARK(BM_GuiImport)->Unit(benchmark::kMillisecond)->UseRealTime();

// The core alone: the file read and decoded, the debug log built as a string.
void BM_CoreImport(benchmark::State& state) {
  static vornal::telemetry::RecordStore store{vornal::telemetry::kRecordCapacity};
  const std::string path = passFile().localPath();
  for (auto _ : state) {
    state.PauseTiming();
    store.resetStore();
    auto importer = std::make_unique<vornal::input::KissImporter>(store);
    state.ResumeTiming();

    auto error = importer->readKissFile(path);
    benchmark::DoNotOptimize(error);
    benchmark::DoNotOptimize(importer->debugLog().data());

    state.PauseTiming();
    importer.reset();
    state.ResumeTiming();
  }
  reportInput(state);
}
BENCHMARK(BM_CoreImport)->Unit(benchmark::kMillisecond)->UseRealTime();

// The window without viewer and chart: core import, debug log appended to
// Text5, count list. Less BM_CoreImport, this is the log's share.
void BM_WindowImport(benchmark::State& state) {
  const QStringList files{passFile().path()};
  bool full = true;
  for (auto _ : state) {
    state.PauseTiming();
    auto document = std::make_unique<vornal::document::DecoderDocument>();
    auto window = std::make_unique<MainWindow>(*document, passFile().folder());
    window->show();
    QApplication::processEvents();
    state.ResumeTiming();

    window->importFiles(files);
    QApplication::processEvents();

    state.PauseTiming();
    full = full && everyTypeFull(*document);
    window.reset();
    document.reset();
    state.ResumeTiming();
  }
  if (!full) state.SkipWithError("file not imported");
  reportInput(state);
}
BENCHMARK(BM_WindowImport)->Unit(benchmark::kMillisecond)->UseRealTime();

// The refresh at the end of a file on a full store: every value box, field 5
// selected, the slider set, 1000 chart rows, then the paint.
void BM_ViewerRefresh(benchmark::State& state) {
  std::unique_ptr<DecoderProgram> program = shownProgram();
  program->window().importFiles({passFile().path()});
  QApplication::processEvents();
  for (auto _ : state) {
    program->viewer().importFileDone();
    QApplication::processEvents();
  }
  if (!everyTypeFull(program->document())) state.SkipWithError("file not imported");
}
BENCHMARK(BM_ViewerRefresh)->Unit(benchmark::kMillisecond)->UseRealTime();

// The chart's share of the refresh: 1000 rows of one field plotted, then painted.
void BM_ChartPlot(benchmark::State& state) {
  std::unique_ptr<DecoderProgram> program = shownProgram();
  program->window().importFiles({passFile().path()});
  QApplication::processEvents();
  for (auto _ : state) {
    program->chart().plotField(program->document().store(), vornal::telemetry::FieldIndex(5), true);
    QApplication::processEvents();
  }
  if (program->chart().rowCount() != kRecordCapacity) state.SkipWithError("chart not drawn");
}
BENCHMARK(BM_ChartPlot)->Unit(benchmark::kMillisecond)->UseRealTime();

// 200 MB of random bytes through "Open KISS File": the longest gap between two
// turns of the event loop, and the peak memory of the process, beside the
// time. The debug tab keeps its bounded tail of the about 800,000 lines.
void BM_RandomFileImport(benchmark::State& state) {
  const std::size_t kSize = std::size_t{static_cast<std::size_t>(qEnvironmentVariableIntValue("VORNAL_RANDOM_MB") > 0 ? qEnvironmentVariableIntValue("VORNAL_RANDOM_MB") : 200)} << 20;
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("random.kss"));
  {
    std::vector<std::uint8_t> bytes(kSize);
    std::uint64_t x = 0x9E3779B97F4A7C15u;
    for (std::uint8_t& byte : bytes) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      byte = static_cast<std::uint8_t>(x >> 56);
    }
    std::ofstream(QFile::encodeName(path).toStdString(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(kSize));
  }
  double longestGapMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<DecoderProgram> program = shownProgram();
    QElapsedTimer sinceLastTurn;
    QObject::connect(&program->document(), &vornal::document::DecoderDocument::fileProgress,
                     [&](qint64, qint64) {
                       longestGapMs = std::max(longestGapMs, static_cast<double>(sinceLastTurn.elapsed()));
                       sinceLastTurn.restart();
                     });
    state.ResumeTiming();

    sinceLastTurn.start();
    program->window().importFiles({path});
    QApplication::processEvents();

    state.PauseTiming();
    program.reset();
    state.ResumeTiming();
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["longest_gap_ms"] = longestGapMs;
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kSize));
}
BENCHMARK(BM_RandomFileImport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  // The look of the desktop program, whose measures the layout follows.
  QApplication::setStyle(QStringLiteral("Fusion"));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
