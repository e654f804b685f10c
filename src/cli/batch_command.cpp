#include "cli/batch_command.h"

#include <charconv>
#include <cstring>
#include <exception>

#include "export/csv_export.h"
#include "export/output_files.h"
#include "export/tlm_report.h"
#include "input/kiss_import.h"
#include "telemetry/record_store.h"

namespace vornal::cli {

namespace {

std::optional<int> parseRecord(std::string_view text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  if (value < 1 || value > telemetry::kRecordCapacity) return std::nullopt;
  return value;
}

// The exports report every file through one callback; a text that is not the
// "written" message is a failure and belongs on the error stream.
exports::StatusCallback statusPrinter(std::ostream& out, std::ostream& err) {
  return [&out, &err, written = exports::writtenMessage("")](const std::string& text) {
    if (text.ends_with(written)) {
      out << text << '\n';
    } else {
      err << kProgram << ": " << text << '\n';
    }
  };
}

}  // namespace

Parsed parseOptions(std::span<const std::string_view> args) {
  Parsed parsed;
  Options& options = parsed.options;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg.front() != '-') {
      options.files.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      continue;
    }
    // --name VALUE or --name=VALUE
    std::string_view name = arg;
    std::optional<std::string_view> value;
    if (const auto equals = arg.find('='); equals != arg.npos) {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
    }
    if (name != "--record" && name != "--log") {
      parsed.error = "unknown option " + std::string(arg);
      return parsed;
    }
    if (!value) {
      if (i + 1 == args.size()) {
        parsed.error = std::string(name) + " needs a value";
        return parsed;
      }
      value = args[++i];
    }
    if (name == "--record") {
      options.record = parseRecord(*value);
      if (!options.record) {
        parsed.error = "--record takes a number from 1 to 1000, not \"" + std::string(*value) + "\"";
        return parsed;
      }
    } else {
      if (value->empty()) {
        parsed.error = "--log needs a path";
        return parsed;
      }
      options.logPath = std::string(*value);
    }
  }
  if (!options.help && options.files.empty()) parsed.error = "no FILE given";
  return parsed;
}

char decimalSeparatorOf(const char* decimalPoint) {
  if (decimalPoint == nullptr || std::strlen(decimalPoint) != 1) return '.';
  return decimalPoint[0];
}

int run(const Options& options, char decimalSeparator, std::ostream& out, std::ostream& err) {
  int status = kExitOk;
  telemetry::RecordStore store(telemetry::kRecordCapacity);
  input::KissImporter importer(store);
  // Without --log nobody reads the log, and it would outgrow the input.
  importer.setDebugLogKept(options.logPath.has_value());
  for (const std::string& file : options.files) {
    if (auto error = importer.readKissFile(file)) {
      err << kProgram << ": " << *error << '\n';
      status = kExitFileError;
    }
  }

  // As the window would right after the import: the outputs are named after the
  // last file, even one that could not be read, and the report shows the value
  // grid at the chosen record position.
  if (!options.files.empty()) {
    const exports::StatusCallback printStatus = statusPrinter(out, err);
    if (!exports::writeCsvFiles(store, importer.inputPath(), decimalSeparator, printStatus)) {
      status = kExitFileError;
    }
    const exports::ShownValues shown = exports::shownValuesAtPosition(
        store, options.record.value_or(kDefaultRecord), decimalSeparator);
    if (!exports::writeTlmReport(store, importer.inputPath(), shown, printStatus)) {
      status = kExitFileError;
    }
  }
  if (options.logPath) {
    if (auto error = exports::writeFileAtomically(*options.logPath, importer.debugLog())) {
      err << kProgram << ": " << *error << '\n';
      status = kExitFileError;
    }
  }

  for (const std::string& line : input::countLines(store)) out << line << '\n';
  out.flush();
  err.flush();
  return status;
}

int runCommand(std::span<const std::string_view> args, char decimalSeparator, std::ostream& out,
               std::ostream& err) {
  try {
    const Parsed parsed = parseOptions(args);
    if (!parsed.error.empty()) {
      err << kProgram << ": " << parsed.error << "\n\n" << kUsage;
      return kExitUsage;
    }
    if (parsed.options.help) {
      out << kUsage;
      return kExitOk;
    }
    return run(parsed.options, decimalSeparator, out, err);
  } catch (const std::exception& e) {
    err << kProgram << ": " << e.what() << '\n';
    return kExitFileError;
  }
}

}  // namespace vornal::cli
