#include "cli/batch_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <exception>
#include <system_error>

#include "cli/limits_report.h"
#include "cli/option_parser.h"
#include "export/csv_export.h"
#include "export/ksy_export.h"
#include "export/output_files.h"
#include "export/tlm_report.h"
#include "input/kiss_import.h"
#include "telemetry/record_store.h"
#include "version.h"


namespace vornal::cli {

namespace {

constexpr std::string_view kStandardInputName = "standard input";

std::optional<int> parseRecord(std::string_view text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  if (value < 1 || value > telemetry::kRecordCapacity) return std::nullopt;
  return value;
}

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// Standard input, chunk by chunk as a file is read; the failure text when it
// cannot be read.
input::FrameFileResult importStandardInput(std::istream& in, input::KissImporter& importer,
                                          const std::optional<input::InputFormat>& format) {
  importer.setInputPath(std::string(kStandardStream));
  std::vector<std::uint8_t> buffer(input::FileChunks::kChunkSize);
  const auto next = [&in, &buffer](std::span<const std::uint8_t>& chunk) -> std::optional<std::string> {
    in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
    chunk = std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(in.gcount()));
    if (in.bad()) {
      return exports::couldNotBeRead(kStandardInputName,
                                     std::system_category().message(errno != 0 ? errno : EIO));
    }
    if (!in) in.clear(std::ios::eofbit);
    return std::nullopt;
  };
  input::FrameFileResult result = input::readFrameChunks(next, importer, format);
  in.clear();
  return result;
}

// Success lines go to `info` (unless quiet), failures to err; false on a failure.
bool report(const exports::FileResult& result, bool quiet, std::ostream& info, std::ostream& err) {
  if (result.failure) {
    err << kProgram << ": " << *result.failure << '\n';
    return false;
  }
  if (!quiet) info << exports::writtenMessage(result.path) << '\n';
  return true;
}

}  // namespace

std::string versionLine() { return std::string(kProgram) + " " + std::string(kVersion); }

Parsed parseOptions(std::span<const std::string_view> args) {
  Parsed parsed;
  Options& options = parsed.options;
  OptionParser parser(args);
  while (const std::optional<Argument> next = parser.next()) {
    const std::string_view arg = next->text;
    if (next->operand) {
      options.files.emplace_back(arg);
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      continue;
    }
    if (arg == "--version") {
      options.version = true;
      continue;
    }
    if (arg == "--emit-ksy") {
      options.emitKsy = true;
      continue;
    }
    if (arg == "--quiet") {
      options.quiet = true;
      continue;
    }
    const std::string_view name = next->name;
    if (name != "--record" && name != "--log" && name != "--output-dir" && name != "--format" &&
        name != "--limits") {
      parsed.error = "unknown option " + quoted(arg);
      return parsed;
    }
    const std::optional<std::string_view> value = parser.valueOf(*next);
    if (!value) {
      parsed.error = OptionParser::needsValue(*next);
      return parsed;
    }
    if (name == "--record") {
      options.record = parseRecord(*value);
      if (!options.record) {
        parsed.error = "--record takes a number from 1 to 1000, not \"" + std::string(*value) + "\"";
        return parsed;
      }
    } else if (name == "--format") {
      options.format = input::parseInputFormat(*value);
      if (!options.format) {
        parsed.error = "--format takes kiss, satnogs or hexdump, not \"" + std::string(*value) + "\"";
        return parsed;
      }
    } else if (value->empty()) {
      parsed.error = std::string(name) + " needs a path";
      return parsed;
    } else if (name == "--log") {
      options.logPath = std::string(*value);
    } else if (name == "--limits") {
      options.limitsPath = std::string(*value);
    } else {
      options.outputDir = std::string(*value);
    }
  }
  if (!options.help && !options.version && !options.emitKsy && options.files.empty()) parsed.error = "no FILE given";
  return parsed;
}

OutputName outputNamePath(const std::string& lastFile, const std::optional<std::string>& outputDir) {
  std::string name;
  if (lastFile == kStandardStream) {
    name = kStdinOutputName;
  } else {
    name = lastFile.substr(lastFile.rfind('/') + 1);  // npos + 1 is 0: the whole path
    if (name.empty()) return {{}, "no output name can be formed from " + lastFile};
  }
  if (outputDir) {
    std::string folder = *outputDir;
    if (folder.back() != '/') folder += '/';
    return {folder + name, {}};
  }
  if (lastFile == kStandardStream) return {name, {}};
  struct stat info {};
  if (::stat(lastFile.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    return {{}, lastFile + " is not a regular file; no output is written next to it (see --output-dir)"};
  }
  return {lastFile, {}};
}

int run(const Options& options, char decimalSeparator, std::istream& in, std::ostream& out,
        std::ostream& err) {
  int status = kExitOk;
  const bool logToOutput = options.logPath == kStandardStream;
  // The log on standard output is meant for a pipe: nothing else may go there.
  std::ostream& info = logToOutput ? err : out;

  exports::RunInputs inputs;
  for (const std::string& file : options.files) {
    // Standard input redirected from a file is that file.
    inputs.add(file == kStandardStream ? "/dev/stdin" : file);
  }
  // Read before the import, so that a bad file is named before the outputs,
  // and never replaced by one of them.
  std::optional<limits::LimitTable> limitTable;
  if (options.limitsPath) {
    inputs.add(*options.limitsPath);
    limits::LimitsFile file = limits::readLimitsFile(*options.limitsPath);
    for (const std::string& problem : file.limits.problems) err << kProgram << ": " << problem << '\n';
    if (file.error) {
      err << kProgram << ": " << *file.error << '\n';
      status = kExitFileError;
    } else {
      limitTable = std::move(file.limits.table);
    }
  }

  telemetry::RecordStore store(telemetry::kRecordCapacity);
  input::KissImporter importer(store);
  // Without --log nobody reads the log, and it would outgrow the input. A log
  // file is written while the import goes on rather than held (the log of a
  // file that is not a KISS file is three times the file); it is given its name
  // after the other outputs, as the last of the set.
  const bool logToFile = options.logPath && options.logPath != kStandardStream;
  // A FIFO is opened only when the log is complete, as before: its reader may
  // start alongside this program, and opening early would find none yet.
  struct stat logInfo {};
  const bool logToFifo = logToFile && ::stat(options.logPath->c_str(), &logInfo) == 0 && S_ISFIFO(logInfo.st_mode);
  exports::StagedFile logFile;
  std::optional<std::string> logFailure;
  if (logToFile && !logToFifo) {
    logFailure = logFile.open(*options.logPath, inputs);
    if (!logFailure) {
      // The disk starts on each MiB of the log while the import goes on:
      // the log is most of what the flush at the end would otherwise wait for.
      importer.setDebugLogSink([&logFile, unsent = std::size_t{0}](std::string_view piece) mutable {
        logFile.write(piece);
        unsent += piece.size();
        if (unsent >= (std::size_t{1} << 20)) {
          logFile.startWriteback();
          unsent = 0;
        }
      });
    }
  } else if (logToOutput) {
    importer.setDebugLogSink([&out](std::string_view piece) {
      out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    });
  }
  importer.setDebugLogKept(options.logPath.has_value() && !logFailure);
  // The outputs are named after the last file, even one that could not be
  // read; the CSV files are made while the import runs.
  const OutputName name =
      options.files.empty() ? OutputName{} : outputNamePath(options.files.back(), options.outputDir);
  std::optional<exports::CsvFilesWhileImporting> csvFiles;
  if (!options.files.empty() && name.error.empty()) csvFiles.emplace(store, name.path, decimalSeparator, inputs);
  for (const std::string& file : options.files) {
    input::FrameFileResult result;
    if (file == kStandardStream) {
      result = importStandardInput(in, importer, options.format);
    } else {
      result = input::readFrameFile(file, importer, options.format);
    }
    if (auto skipped = input::skippedLinesMessage(file, result.skipped)) err << kProgram << ": " << *skipped << '\n';
    if (auto& error = result.error) {
      err << kProgram << ": " << *error << '\n';
      status = kExitFileError;
    }
    // Most likely a format that was not told apart: the outputs are written
    // all the same, as for a file that could not be read.
    if (auto none = input::noFramesMessage(file == kStandardStream ? kStandardInputName : file, result)) {
      err << kProgram << ": " << *none << '\n';
      status = kExitFileError;
    }
  }
  for (const std::string& line : input::recordLimitLines(store)) err << kProgram << ": " << line << '\n';

  // As the window would right after the import: the report shows the value
  // grid at the chosen record position. The files are written as one set, in
  // the fixed order CSV files, report, log.
  std::vector<exports::OutputJob> jobs;
  std::optional<LimitsSummary> limitsSummary;
  if (!options.files.empty()) {
    if (!name.error.empty()) {
      err << kProgram << ": " << name.error << '\n';
      status = kExitFileError;
    } else {
      jobs = csvFiles->finish();
      const exports::ShownValues shown = exports::shownValuesAtPosition(
          store, options.record.value_or(kDefaultRecord), decimalSeparator);
      jobs.push_back({exports::tlmFileName(name.path),
                      [text = exports::tlmReportText(store, shown)](const exports::ContentSink& put) {
                        put(text);
                      }});
      if (limitTable) {
        StoreLimits found = storeLimitsText(store, *limitTable, decimalSeparator);
        limitsSummary = found.summary;
        jobs.push_back({limitsFileName(name.path), [text = std::move(found.text)](const exports::ContentSink& put) {
                          put(text);
                        }});
      }
    }
  }
  importer.flushDebugLog();
  if (logToFifo) {
    jobs.push_back({*options.logPath, [&importer](const exports::ContentSink& put) {
                      put(importer.debugLog());
                    }});
  } else if (logToFile && !logFailure) {
    jobs.push_back({*options.logPath, {}, &logFile});
  }
  std::vector<exports::FileResult> results = exports::writeFilesAtomically(jobs, inputs);
  if (logToFile && !logFailure) {
    logFailure = std::move(results.back().failure);
    results.pop_back();
  }
  for (const exports::FileResult& result : results) {
    if (!report(result, options.quiet, info, err)) status = kExitFileError;
  }
  // The log's own file is not announced, only its failure.
  if (logFailure) {
    err << kProgram << ": " << *logFailure << '\n';
    status = kExitFileError;
  }

  for (const std::string& line : input::countLines(store)) info << line << '\n';
  if (limitsSummary) {
    for (const std::string& line : limitsSummaryLines(*limitsSummary)) info << line << '\n';
  }
  out.flush();
  err.flush();
  return status;
}

int runCommand(std::span<const std::string_view> args, char decimalSeparator, std::istream& in,
               std::ostream& out, std::ostream& err) {
  try {
    const Parsed parsed = parseOptions(args);
    if (!parsed.error.empty()) {
      err << kProgram << ": " << parsed.error << "\n\n" << kUsage;
      return kExitUsage;
    }
    if (parsed.options.help) {
      out << kUsage;
      return finishStandardOutput(kProgram, kExitOk, out, err);
    }
    if (parsed.options.version) {
      out << versionLine() << '\n';
      return finishStandardOutput(kProgram, kExitOk, out, err);
    }
    if (parsed.options.emitKsy) {
      out << exports::ksyDescription();
      return finishStandardOutput(kProgram, kExitOk, out, err);
    }
    return finishStandardOutput(kProgram, run(parsed.options, decimalSeparator, in, out, err), out, err);
  } catch (const std::exception& e) {
    err << kProgram << ": " << e.what() << '\n';
    return kExitFileError;
  }
}


}  // namespace vornal::cli
