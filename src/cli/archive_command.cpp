/*
 * Parses and runs the vornal-archive actions: ingest, export, limits, info, check and receive.
 * runArchiveCommand parses the arguments with parseArchiveOptions, handles help and version,
 * starts receive at once, and otherwise opens the archive, creating it only for ingest, and hands
 * it to the action's run function. Export and limits stream records from Archive::exportRecords
 * into StreamedOutput, which stages a file in 64 KiB pieces and names it once complete;
 * archiveFiles keeps those files from replacing the archive's own. An ArchiveError becomes a file
 * error status.
 */
#include "cli/archive_command.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <charconv>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "archive/archive.h"
#include "archive/archive_io.h"
#include "archive/schema.h"
#include "cli/batch_command.h"
#include "cli/limits_report.h"
#include "cli/option_parser.h"
#include "cli/standard_output.h"
#include "reception/receiver.h"
#include "export/csv_export.h"
#include "export/output_files.h"
#include "limits/limits.h"
#include "version.h"

namespace vornal::cli {

namespace {

using telemetry::BeaconType;

// The whole text must be a decimal int: from_chars rejects a '+' sign, spaces, trailing characters
// ("20x") and overflow; a number beaconSlot finds no slot for is rejected too.
std::optional<BeaconType> parseType(std::string_view text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || !telemetry::beaconSlot(BeaconType(value))) {
    return std::nullopt;
  }
  return BeaconType(value);
}

// Station names become tag values and file contents: one line of printable text.
bool validStation(std::string_view name) {
  // Rejects the C0 control bytes and DEL; bytes from 0x80 on pass, so UTF-8 names are kept.
  return !name.empty() &&
         std::none_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// A base name stays inside --out: no folder part, not "." or "..".
bool validBase(std::string_view base) {
  return !base.empty() && base != "." && base != ".." && base.find('/') == std::string_view::npos;
}

std::string hostName() {
  char name[256] = {};
  // One byte less than the buffer is passed, so the zeroed last byte stays a terminator if the
  // name is cut short; a failure or an empty name gives "localhost".
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  return name;
}

std::string typeLabel(BeaconType type) {
  return "type " + std::to_string(type.number) + " (" + std::string(telemetry::beaconName(type)) + ")";
}

std::string instantText(const std::optional<std::int64_t>& instant) {
  return instant ? archive::utcTimeText(*instant) : "-";
}

int runIngest(const ArchiveOptions& options, archive::Archive& store, std::ostream& out, std::ostream& err) {
  const std::string station = options.station.value_or(hostName());
  std::vector<std::string> files = options.files;
  // "-" is standard input, as for vornal-decode.
  std::replace(files.begin(), files.end(), std::string("-"), std::string("/dev/stdin"));
  // Every skipped line, frameless file and file error is reported before the status is decided;
  // when nothing was committed, no counts are printed.
  const archive::IngestReport report = archive::ingestFiles(store, files, station, options.inputFormat);
  for (const std::string& skipped : report.skippedLines) err << kArchiveProgram << ": " << skipped << '\n';
  for (const std::string& none : report.noFrames) err << kArchiveProgram << ": " << none << '\n';
  for (const std::string& error : report.fileErrors) err << kArchiveProgram << ": " << error << '\n';
  if (!report.committed) {
    err << kArchiveProgram << ": nothing was added to " << store.describe() << '\n';
    return kExitFileError;
  }
  // One line per beacon type in the order of kBeaconTypes, indexing the report's counts by slot.
  for (std::size_t slot = 0; slot < telemetry::kBeaconTypes.size(); ++slot) {
    out << typeLabel(telemetry::kBeaconTypes[slot]) << ": " << report.counts.added[slot] << " added, "
        << report.counts.present[slot] << " already present\n";
  }
  out << "receptions added: " << report.counts.receptionsAdded << '\n';
  // A file without frames that added nothing is most likely a format that was
  // not told apart (see --format).
  if (!report.noFrames.empty() && report.counts.receptionsAdded == 0) return kExitFileError;
  return kExitOk;
}

// An export file made as the archive hands out its records: the text goes to
// the staged file a piece (64 KiB) at a time, so an export of years of mission
// holds one piece in memory, and the file takes its name only once it is
// complete. Dropped (the earlier file kept) when it is not placed.
class StreamedOutput {
 public:
  // inputs is kept by reference and must outlive the object.
  StreamedOutput(std::string path, const exports::RunInputs& inputs) : path_(std::move(path)), inputs_(inputs) {}

  const std::string& path() const { return path_; }
  // Where the next lines go.
  std::string& text() { return text_; }
  // Hands the text on once a piece is full; the file is opened with the first
  // piece, so a file that gets no text is never touched.
  void passOn() {
    if (text_.size() >= kPieceBytes) writeText();
  }
  // Nothing on success, the failure text otherwise (opening, writing or naming).
  std::optional<std::string> place() {
    // Writes what is left and opens the file first if no piece did, so a placed file exists even
    // without text; an open failure is returned in place of the staged file's own result.
    writeText();
    if (failure_) return failure_;
    return file_.place();
  }

 private:
  void writeText() {
    // Opened once; a failed open stays in failure_, every later piece is dropped yet still
    // cleared, so memory stays bounded by about one piece.
    if (!opened_) {
      opened_ = true;
      failure_ = file_.open(path_, inputs_);
    }
    if (!failure_) file_.write(text_);  // a failed write is named by place
    text_.clear();
  }

  static constexpr std::size_t kPieceBytes = std::size_t{1} << 16;
  std::string path_;
  const exports::RunInputs& inputs_;
  std::string text_;
  bool opened_ = false;
  std::optional<std::string> failure_;
  exports::StagedFile file_;
};

// The archive's own files, which no export file may replace: an SQLite archive
// and the files SQLite keeps beside it. A server's URI names no file.
exports::RunInputs archiveFiles(const std::string& location) {
  exports::RunInputs files;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) files.add(location + suffix);
  return files;
}

int runExport(const ArchiveOptions& options, const std::string& location, archive::Archive& store,
              char decimalSeparator, std::ostream& out, std::ostream& err) {
  const std::filesystem::path folder(*options.out);
  std::error_code ec;
  // A folder that already exists is no error; only a set error code stops the export.
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    err << kArchiveProgram << ": " << folder.string() << " could not be created: " << ec.message() << '\n';
    return kExitFileError;
  }
  std::vector<BeaconType> types = options.types;
  if (types.empty()) types.assign(telemetry::kBeaconTypes.begin(), telemetry::kBeaconTypes.end());
  // In the fixed type order, each type once, whatever the order of --type.
  std::vector<BeaconType> ordered;
  for (const BeaconType type : telemetry::kBeaconTypes) {
    if (std::find(types.begin(), types.end(), type) != types.end()) ordered.push_back(type);
  }

  int status = kExitOk;
  const auto failed = [&](const std::string& failure) {
    err << kArchiveProgram << ": " << failure << '\n';
    status = kExitFileError;
  };
  // Out at once: a later file may be written through standard output itself
  // (--out . > archive.lp), after these lines and not before them.
  const auto written = [&](const std::string& path) { out << exports::writtenMessage(path) << std::endl; };
  const exports::RunInputs inputs = archiveFiles(location);

  // CSV writes a file per type, named by --name and the type's suffix; Influx below writes every
  // type into one file.
  if (options.format == ExportFormat::Csv) {
    for (const BeaconType type : ordered) {
      StreamedOutput file((folder / (options.name + std::string(exports::csvSuffix(type)))).string(), inputs);
      exports::appendCsvHeader(file.text(), type);
      bool any = false;
      store.exportRecords({type, options.from, options.toExclusive, options.station, options.eachReception},
                          [&](const archive::ArchivedRecord& record) {
                            exports::appendCsvLine(file.text(), record.record.rxTimestamp, record.record.values,
                                                   decimalSeparator);
                            file.passOn();
                            any = true;
                          });
      // As the CSV export: a type without records gets no file.
      if (!any) continue;
      // A failed file marks the run as failed, but the remaining types are still exported.
      if (auto failure = file.place()) {
        failed(*failure);
      } else {
        written(file.path());
      }
    }
    return status;
  }

  StreamedOutput file((folder / (options.name + ".lp")).string(), inputs);
  // Only the three reasons listed below are reported; any other slot is counted but not printed.
  std::array<std::int64_t, 4> omitted{};  // by archive::InfluxOmission
  for (const BeaconType type : ordered) {
    const std::vector<std::string> columns = archive::valueColumns(type);
    store.exportRecords({type, options.from, options.toExclusive, options.station, options.eachReception},
                        [&](const archive::ArchivedRecord& record) {
                          ++omitted[static_cast<std::size_t>(archive::appendInfluxLine(file.text(), type, columns, record))];
                          file.passOn();
                        });
  }
  // Placed even when no record was written, so the Influx file always exists after a successful
  // run.
  if (auto failure = file.place()) {
    failed(*failure);
  } else {
    written(file.path());
  }
  // Left out, not failed: the CSV export still has them.
  const std::pair<archive::InfluxOmission, const char*> reasons[] = {
      {archive::InfluxOmission::kNoTime, "their reception time is not YYYY-MM-DD HH:MM:SS"},
      {archive::InfluxOmission::kTimeOutOfRange,
       "their reception time lies outside 1677-09-21 00:12:44 to 2262-04-11 23:47:16 UTC, the nanoseconds line "
       "protocol can carry"},
      {archive::InfluxOmission::kStationNotText, "their station name holds a control character"},
  };
  // A count of zero prints nothing, so a run without omissions stays quiet on standard error.
  for (const auto& [reason, text] : reasons) {
    if (const std::int64_t count = omitted[static_cast<std::size_t>(reason)]; count > 0) {
      err << kArchiveProgram << ": " << file.path() << ": " << count << " receptions left out: " << text << '\n';
    }
  }
  return status;
}

// The beacons that the limits check reads: the export's, each beacon once at
// its counted reception, so that both agree on which beacons a window holds.
void eachBeaconInWindow(archive::Archive& store, const ArchiveOptions& options, BeaconType type,
                        const archive::Archive::RecordSink& sink) {
  // The query names no each-reception flag, which keeps its default; parsing accepts
  // --each-reception for export only.
  store.exportRecords({type, options.from, options.toExclusive, options.station}, sink);
}

// One line-protocol line of a value out of limits; nothing for a reception
// without a time. The value is left out where the protocol cannot carry it.
std::optional<std::string> limitsInfluxLine(BeaconType type, long long position,
                                            const archive::ArchivedRecord& record, const limits::Finding& finding) {
  // Outside kInfluxFirstSecond to kInfluxLastSecond the nanosecond timestamp cannot be carried, so
  // the line is dropped, as is one with no reception time.
  if (!record.rxInstant || *record.rxInstant < archive::kInfluxFirstSecond ||
      *record.rxInstant > archive::kInfluxLastSecond) {
    return std::nullopt;
  }
  std::string line = "limits,type=" + std::to_string(type.number);
  line += ",field=" + archive::escapeKey(limits::qualifiedFieldName(finding.field));
  line += ",level=" + std::string(limits::levelText(finding.check.level));
  // The i suffix marks an integer field in line protocol; value is written only for a finite
  // number, to_chars giving its shortest round-trip form.
  line += " position=" + std::to_string(position) + "i";
  if (std::isfinite(finding.value)) {
    char number[32];
    const auto [end, ec] = std::to_chars(std::begin(number), std::end(number), finding.value);
    line += ",value=";
    line.append(number, ec == std::errc{} ? end : number);
  }
  line += ",limit=\"" + archive::escapeStringValue(limits::crossedText(finding.check)) + "\"";
  line += ",obc_time=\"" + archive::escapeStringValue(record.record.obcTime) + "\"";
  line += ' ';
  line += std::to_string(*record.rxInstant);
  // Seconds become nanoseconds by nine appended zeros, 12 giving 12000000000; 0 is left as one
  // digit.
  if (*record.rxInstant != 0) line += "000000000";
  line += '\n';
  return line;
}

int runLimits(const ArchiveOptions& options, const std::string& location, archive::Archive& store,
              char decimalSeparator, std::ostream& out, std::ostream& err) {
  limits::LimitsFile file = limits::readLimitsFile(*options.limitsPath);
  // Problems are only printed; file.error alone stops the run.
  for (const std::string& problem : file.limits.problems) err << kArchiveProgram << ": " << problem << '\n';
  if (file.error) {
    err << kArchiveProgram << ": " << *file.error << '\n';
    return kExitFileError;
  }
  const limits::LimitTable& table = file.limits.table;
  const std::filesystem::path folder(*options.out);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    err << kArchiveProgram << ": " << folder.string() << " could not be created: " << ec.message() << '\n';
    return kExitFileError;
  }
  const bool csv = options.format == ExportFormat::Csv;
  const exports::RunInputs inputs = archiveFiles(location);
  // One file for every type, suffixed _limits.csv or _limits.lp after --name.
  StreamedOutput output((folder / (options.name + (csv ? "_limits.csv" : "_limits.lp"))).string(), inputs);
  if (csv) appendLimitsHeader(output.text());
  LimitsSummary summary;
  std::vector<limits::Finding> findings;
  for (const BeaconType type : telemetry::kBeaconTypes) {
    // Types without limit entries are not read at all.
    if (table.entries(type).empty()) continue;
    // Counts every beacon of the type in the window from 1, those without findings included, so a
    // row names the beacon's place in the window's order.
    long long position = 0;
    eachBeaconInWindow(store, options, type, [&](const archive::ArchivedRecord& record) {
      ++position;
      findings.clear();
      // findings is reused across records and cleared first, so it holds only this beacon's; a
      // count of zero skips the rest.
      if (table.check(type, record.record.values, findings) == 0) return;
      for (const limits::Finding& finding : findings) {
        summary.add(type, finding);
        if (csv) {
          appendLimitsRow(output.text(), record.record.rxTimestamp, record.record.obcTime, type, position, finding,
                          decimalSeparator);
        } else if (auto line = limitsInfluxLine(type, position, record, finding)) {
          output.text() += *line;
        }
      }
      // Called once per beacon with findings, after all its rows are appended.
      output.passOn();
    });
  }
  // Only an output failure fails the run; findings leave the status at kExitOk.
  if (auto failure = output.place()) {
    err << kArchiveProgram << ": " << *failure << '\n';
    return kExitFileError;
  }
  out << exports::writtenMessage(output.path()) << '\n';
  for (const std::string& line : limitsSummaryLines(summary)) out << line << '\n';
  return kExitOk;
}

// Damage is named on standard error, a line per problem SQLite reports (it
// stops at a hundred).
int runCheck(archive::Archive& store, std::ostream& out, std::ostream& err) {
  // nullopt stands for a server archive whose pages are not checked here; an empty list for no
  // damage.
  const std::optional<std::vector<std::string>> problems = store.check();
  if (!problems) {
    out << store.describe() << ": the server checks its own pages; vornal-archive leaves that to it\n";
    return kExitOk;
  }
  if (problems->empty()) {
    out << store.describe() << ": no damage found\n";
    return kExitOk;
  }
  for (const std::string& problem : *problems) {
    err << kArchiveProgram << ": " << store.describe() << " is damaged: " << problem << '\n';
  }
  return kExitFileError;
}

// The folder a service keeps its state in (systemd's StateDirectory=), if any.
std::optional<std::filesystem::path> stateDirectory() {
  const char* state = std::getenv("STATE_DIRECTORY");
  if (state == nullptr || *state == '\0') return std::nullopt;
  // systemd lists several folders separated by ':' when the unit names several.
  const std::string_view first = std::string_view(state).substr(0, std::string_view(state).find(':'));
  return std::filesystem::path(first);
}

std::string defaultCaptureFolder() {
  // Tried in order: the service's state folder, XDG_DATA_HOME only when it is an absolute path,
  // then HOME, or the current folder when HOME is unset.
  if (auto state = stateDirectory()) return (*state / "captures").string();
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && *data == '/') return (std::filesystem::path(data) / "vornal" / "captures").string();
  const char* home = std::getenv("HOME");
  return (std::filesystem::path(home != nullptr ? home : ".") / ".local/share/vornal/captures").string();
}

// Set from the signal handler and read by Receiver::run; a store to an atomic flag is all the
// handler does.
std::atomic<bool> receiveStopped{false};

extern "C" void stopReceiving(int) { receiveStopped.store(true); }

int runReceive(const ArchiveOptions& options, std::ostream& err) {
  reception::ReceiverSettings settings;
  // --connect was checked by parseServerAddress during parsing, so the optional holds a value
  // here.
  settings.server = *reception::parseServerAddress(*options.connect);
  settings.station = options.station.value_or(hostName());
  settings.captureFolder = options.captureDir.value_or(defaultCaptureFolder());
  // Chosen in order: --archive, archive.sqlite in the state folder, then the default path.
  if (options.archive) {
    settings.archive = *options.archive;
  } else if (auto state = stateDirectory()) {
    settings.archive = (*state / "archive.sqlite").string();
  } else {
    settings.archive = archive::defaultArchivePath();
  }
  std::mutex lines;
  const auto report = [&err, &lines](const std::string& line) {
    // Whole lines, each at once: the system journal keeps one entry a line.
    std::lock_guard lock(lines);
    err << kArchiveProgram << ": " << line << '\n';
    err.flush();
  };
  reception::Receiver receiver(settings, report);
  // A failed prepare ends the run before any signal handler is installed.
  if (auto error = receiver.prepare()) {
    report(*error);
    return kExitFileError;
  }
  // Without SA_RESTART, so that a wait in progress ends at once.
  struct sigaction action {};
  action.sa_handler = stopReceiving;
  // An empty mask blocks no other signal while the handler runs; sa_flags stays zero from the
  // value initialization.
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  // A closed standard error must not end the service.
  ::signal(SIGPIPE, SIG_IGN);
  // However run returns, the command exits with success.
  receiver.run(receiveStopped);
  return kExitOk;
}

int runInfo(archive::Archive& store, std::ostream& out) {
  const archive::ArchiveInfo info = store.info();
  out << "archive: " << store.describe() << '\n';
  out << "size: " << info.sizeBytes << " bytes\n";
  // An archive without frames still prints its location and size first.
  if (info.types.empty()) out << "no frames\n";
  for (const archive::TypeInfo& type : info.types) {
    out << typeLabel(type.type) << ": " << type.frames << " frames\n";
    for (const archive::StationInfo& station : type.stations) {
      out << "  station " << archive::shownName(station.station) << ": " << station.receptions << " receptions, first "
          << instantText(station.first) << ", last " << instantText(station.last) << '\n';
    }
  }
  return kExitOk;
}

}  // namespace

std::optional<TimeSpan> parseTimeArgument(std::string_view text) {
  // Ten characters are taken as a date covering its whole day, [midnight, midnight + 86400);
  // anything else is a second covering [s, s + 1). --from uses the begin and --to the end, so --to
  // with a date includes that day.
  if (text.size() == 10) {
    const auto day = archive::parseUtcTime(std::string(text) + " 00:00:00");
    if (!day) return std::nullopt;
    return TimeSpan{*day, *day + 86400};
  }
  const auto second = archive::parseUtcTime(text);
  if (!second) return std::nullopt;
  return TimeSpan{*second, *second + 1};
}

ArchiveParsed parseArchiveOptions(std::span<const std::string_view> args) {
  ArchiveParsed parsed;
  ArchiveOptions& options = parsed.options;
  // Returns a copy of parsed with the error set, so each failure is a single return fail(...).
  const auto fail = [&parsed](std::string message) {
    parsed.error = std::move(message);
    return parsed;
  };
  if (args.empty()) return fail("no action given (ingest, export, limits, info, check or receive)");
  // Help and version are recognised here only as the first argument; a later --help is handled in
  // the loop.
  if (args[0] == "--help" || args[0] == "-h") {
    options.help = true;
    return parsed;
  }
  if (args[0] == "--version") {
    options.version = true;
    return parsed;
  }
  if (args[0] == "ingest") {
    options.action = ArchiveAction::Ingest;
  } else if (args[0] == "export") {
    options.action = ArchiveAction::Export;
  } else if (args[0] == "limits") {
    options.action = ArchiveAction::Limits;
  } else if (args[0] == "info") {
    options.action = ArchiveAction::Info;
  } else if (args[0] == "check") {
    options.action = ArchiveAction::Check;
  } else if (args[0] == "receive") {
    options.action = ArchiveAction::Receive;
  } else {
    return fail("unknown action " + std::string(args[0]));
  }

  OptionParser parser(args, 1);
  while (const std::optional<Argument> next = parser.next()) {
    const std::string_view arg = next->text;
    if (next->operand) {
      // Only ingest takes operands, its files.
      if (options.action != ArchiveAction::Ingest) return fail("unexpected argument " + std::string(arg));
      options.files.emplace_back(arg);
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      continue;
    }
    // For any other action --each-reception falls through to the known check below and fails as an
    // unknown option.
    if (arg == "--each-reception" && options.action == ArchiveAction::Export) {
      options.eachReception = true;
      continue;
    }
    const std::string_view name = next->name;
    const bool ingest = options.action == ArchiveAction::Ingest;
    const bool exporting = options.action == ArchiveAction::Export;
    const bool checking = options.action == ArchiveAction::Limits;
    const bool receiving = options.action == ArchiveAction::Receive;
    // --archive is taken by every action, --station by all but info and check, the rest as listed
    // per action; anything else fails before its value is read.
    const bool known = name == "--archive" || (name == "--station" && (ingest || exporting || checking || receiving)) ||
                       (receiving && (name == "--connect" || name == "--capture-dir")) ||
                       (ingest && name == "--format") ||
                       ((exporting || checking) && (name == "--from" || name == "--to" || name == "--format" ||
                                                    name == "--name" || name == "--out")) ||
                       (exporting && name == "--type") || (checking && name == "--limits");
    if (!known) return fail("unknown option " + std::string(arg) + " for " + std::string(args[0]));
    const std::optional<std::string_view> value = parser.valueOf(*next);
    if (!value) return fail(OptionParser::needsValue(*next));
    // A repeated option keeps its last value, except --type, which accumulates.
    const std::string text(*value);
    if (name == "--archive") {
      if (text.empty()) return fail("--archive needs a file or URI");
      options.archive = text;
    } else if (name == "--station") {
      if (!validStation(text)) return fail("--station takes one line of printable text, not \"" + text + "\"");
      options.station = text;
    } else if (name == "--from" || name == "--to") {
      const auto span = parseTimeArgument(text);
      if (!span) return fail(std::string(name) + " takes YYYY-MM-DD[ HH:MM:SS], not \"" + text + "\"");
      if (name == "--from") {
        options.from = span->begin;
      } else {
        options.toExclusive = span->end;
      }
    } else if (name == "--type") {
      const auto type = parseType(text);
      if (!type) return fail("--type takes 1, 2, 5, 6 or 20 to 26, not \"" + text + "\"");
      options.types.push_back(*type);
    } else if (name == "--format" && ingest) {
      // No value in the result means the text named no input format, reported on the next line.
      options.inputFormat = input::parseInputFormat(text);
      if (!options.inputFormat) return fail("--format takes kiss, satnogs or hexdump, not \"" + text + "\"");
    } else if (name == "--format") {
      if (text == "csv") {
        options.format = ExportFormat::Csv;
      } else if (text == "influx") {
        options.format = ExportFormat::Influx;
      } else {
        return fail("--format takes csv or influx, not \"" + text + "\"");
      }
    } else if (name == "--name") {
      if (!validBase(text)) return fail("--name takes a file name without a folder, not \"" + text + "\"");
      options.name = text;
    } else if (name == "--out") {
      if (text.empty()) return fail("--out needs a folder");
      options.out = text;
    } else if (name == "--limits") {
      if (text.empty()) return fail("--limits needs a file");
      options.limitsPath = text;
    } else if (name == "--connect") {
      if (!reception::parseServerAddress(text)) {
        return fail("--connect takes HOST:PORT (an IPv6 address in brackets), not \"" + text + "\"");
      }
      options.connect = text;
    } else if (name == "--capture-dir") {
      if (text.empty()) return fail("--capture-dir needs a folder");
      options.captureDir = text;
    }
  }
  // With --help the required-option checks are skipped, so help works with an incomplete command.
  if (options.help) return parsed;
  if (options.action == ArchiveAction::Ingest && options.files.empty()) return fail("no FILE given");
  if (options.action == ArchiveAction::Export && !options.out) return fail("export needs --out DIR");
  if (options.action == ArchiveAction::Limits && !options.limitsPath) return fail("limits needs --limits FILE");
  if (options.action == ArchiveAction::Limits && !options.out) return fail("limits needs --out DIR");
  if (options.action == ArchiveAction::Receive && !options.connect) return fail("receive needs --connect HOST:PORT");
  // A long-running command's arguments are on show to every user of the host
  // (ps, /proc) for as long as it runs.
  if (options.action == ArchiveAction::Receive && options.archive &&
      archive::maskedLocation(*options.archive) != *options.archive) {
    return fail("--archive must not hold a password; put it into the file PGPASSFILE names");
  }
  return parsed;
}

int runArchiveCommand(std::span<const std::string_view> args, char decimalSeparator, std::ostream& out,
                      std::ostream& err) {
  try {
    const ArchiveParsed parsed = parseArchiveOptions(args);
    if (!parsed.error.empty()) {
      // A parse error prints the message, a blank line and the usage text.
      err << kArchiveProgram << ": " << parsed.error << "\n\n" << kArchiveUsage;
      return kExitUsage;
    }
    const ArchiveOptions& options = parsed.options;
    if (options.help) {
      out << kArchiveUsage;
      return finishStandardOutput(kArchiveProgram, kExitOk, out, err);
    }
    if (options.version) {
      out << kArchiveProgram << ' ' << kVersion << '\n';
      return finishStandardOutput(kArchiveProgram, kExitOk, out, err);
    }
    // Receive returns before any archive is opened here and without finishStandardOutput.
    if (options.action == ArchiveAction::Receive) return runReceive(options, err);
    int status = kExitOk;
    try {
      // Writers create, readers do not: only an ingest makes the default
      // folder or a new archive; the others open an archive that is there,
      // read-only.
      const bool writing = options.action == ArchiveAction::Ingest;
      const std::string location = options.archive ? *options.archive : archive::defaultArchivePath(writing);
      const std::unique_ptr<archive::Archive> store =
          writing ? archive::openArchive(location) : archive::openExistingArchive(location);
      switch (options.action) {
        case ArchiveAction::Ingest: status = runIngest(options, *store, out, err); break;
        case ArchiveAction::Export: status = runExport(options, location, *store, decimalSeparator, out, err); break;
        case ArchiveAction::Limits: status = runLimits(options, location, *store, decimalSeparator, out, err); break;
        case ArchiveAction::Info: status = runInfo(*store, out); break;
        case ArchiveAction::Check: status = runCheck(*store, out, err); break;
        case ArchiveAction::Receive: break;  // handled above
      }
    } catch (const archive::ArchiveError& e) {
      err << kArchiveProgram << ": " << e.what() << '\n';
      status = kExitFileError;
    }
    status = finishStandardOutput(kArchiveProgram, status, out, err);
    err.flush();
    return status;
  } catch (const std::exception& e) {
    err << kArchiveProgram << ": " << e.what() << '\n';
    return kExitFileError;
  }
}

}  // namespace vornal::cli
