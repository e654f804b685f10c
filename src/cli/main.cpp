// vornal-decode: the import without a window. Reads KISS files as one import and
// prints the record count of every beacon type.
#include <charconv>
#include <exception>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "export/output_files.h"
#include "input/kiss_import.h"
#include "telemetry/record_store.h"

namespace vornal::cli {
namespace {

constexpr std::string_view kProgram = "vornal-decode";

constexpr std::string_view kUsage =
    "Usage: vornal-decode [--record N] [--log PATH] FILE...\n"
    "\n"
    "Decodes the KISS files in the order given, as one import, and prints the\n"
    "number of records of every beacon type.\n"
    "\n"
    "  --record N   record position 1 to 1000\n"
    "  --log PATH   write the debug log (one line per data frame, CR LF) to PATH\n"
    "  --help       show this text and exit\n"
    "  --           every argument after it is a FILE\n"
    "\n"
    "Exit status: 0 when every file was read and written, 1 when a file could\n"
    "not be read or written, 2 for a usage error.\n";

constexpr int kExitOk = 0;
constexpr int kExitFileError = 1;
constexpr int kExitUsage = 2;

struct Options {
  std::vector<std::string> files;
  std::optional<std::string> logPath;
  std::optional<int> record;  // for the exports that follow the import
  bool help = false;
};

struct Parsed {
  Options options;
  std::string error;  // non-empty: a usage error
};

std::optional<int> parseRecord(std::string_view text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  if (value < 1 || value > telemetry::kRecordCapacity) return std::nullopt;
  return value;
}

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

int run(const Options& options, std::ostream& out, std::ostream& err) {
  int status = kExitOk;
  telemetry::RecordStore store;
  input::KissImporter importer(store);
  for (const std::string& file : options.files) {
    if (auto error = importer.readKissFile(file)) {
      err << kProgram << ": " << *error << '\n';
      status = kExitFileError;
    }
  }
  for (const std::string& line : input::countLines(store)) out << line << '\n';
  out.flush();

  // Outputs that read the store come here, after the import.
  if (options.logPath) {
    if (auto error = exports::writeFileAtomically(*options.logPath, importer.debugLog())) {
      err << kProgram << ": " << *error << '\n';
      status = kExitFileError;
    }
  }
  return status;
}

}  // namespace
}  // namespace vornal::cli

int main(int argc, char** argv) {
  using namespace vornal::cli;
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const Parsed parsed = parseOptions(args);
  if (!parsed.error.empty()) {
    std::cerr << kProgram << ": " << parsed.error << "\n\n" << kUsage;
    return kExitUsage;
  }
  if (parsed.options.help) {
    std::cout << kUsage;
    return kExitOk;
  }
  try {
    return run(parsed.options, std::cout, std::cerr);
  } catch (const std::exception& e) {
    std::cerr << kProgram << ": " << e.what() << '\n';
    return kExitFileError;
  }
}
