#pragma once

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The batch command vornal-decode as a library: the program's main() only sets up
// the locale and the standard streams, so tests and benchmarks run the very same
// command in-process.
namespace vornal::cli {

inline constexpr std::string_view kProgram = "vornal-decode";

inline constexpr std::string_view kUsage =
    "Usage: vornal-decode [--record N] [--log PATH] FILE...\n"
    "\n"
    "Decodes the KISS files in the order given, as one import, writes the CSV\n"
    "files and the TLM report next to the last FILE and prints the number of\n"
    "records of every beacon type.\n"
    "\n"
    "  --record N   record position 1 to 1000 that the TLM report shows\n"
    "               (default 1)\n"
    "  --log PATH   write the debug log (one line per data frame, CR LF) to PATH\n"
    "  --help       show this text and exit\n"
    "  --           every argument after it is a FILE\n"
    "\n"
    "Standard output: one \"<file> has been written\" line per file written,\n"
    "then the eleven count lines. Standard error: files that could not be read\n"
    "or written, with the reason.\n"
    "\n"
    "Exit status: 0 when every file was read and written, 1 when a file could\n"
    "not be read or written, 2 for a usage error.\n";

inline constexpr int kExitOk = 0;
inline constexpr int kExitFileError = 1;
inline constexpr int kExitUsage = 2;

inline constexpr int kDefaultRecord = 1;

struct Options {
  std::vector<std::string> files;
  std::optional<std::string> logPath;
  std::optional<int> record;  // position the TLM report shows; kDefaultRecord if unset
  bool help = false;
};

struct Parsed {
  Options options;
  std::string error;  // non-empty: a usage error
};

// Never consults the locale: "--record 17" means 17 whatever the user's settings.
Parsed parseOptions(std::span<const std::string_view> args);

// The separator to write for a locale's decimal point (localeconv()->decimal_point):
// its one character, or '.' when it is missing, empty or longer than one byte (a
// multi-byte separator cannot stand in a one-byte-per-character file).
char decimalSeparatorOf(const char* decimalPoint);

// Imports every file as one import, writes the CSV files and the TLM report named
// after the last file, the debug log if asked, and prints the count lines. Status
// lines go to out, failures to err; gives kExitOk or kExitFileError.
int run(const Options& options, char decimalSeparator, std::ostream& out, std::ostream& err);

// The whole command for the arguments after the program name: usage errors,
// --help, then run. Never throws.
int runCommand(std::span<const std::string_view> args, char decimalSeparator, std::ostream& out,
               std::ostream& err);

}  // namespace vornal::cli
