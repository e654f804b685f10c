#pragma once

#include <istream>
#include <optional>
#include <ostream>
#include <span>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "cli/standard_output.h"
#include "input/text_frames.h"

// The batch command vornal-decode as a library: the program's main() only sets up
// the locale and the standard streams, so tests and benchmarks run the very same
// command in-process.
namespace vornal::cli {

inline constexpr std::string_view kProgram = "vornal-decode";

inline constexpr std::string_view kUsage =
    "Usage: vornal-decode [OPTION]... FILE...\n"
    "\n"
    "Decodes the files of frames in the order given, as one import, writes the CSV\n"
    "files and the TLM report next to the last FILE and prints the number of\n"
    "records of every beacon type. A FILE \"-\" is standard input; the outputs\n"
    "are then named \"stdin\" (stdin_obc.csv, stdin.tlm, ...) in the current\n"
    "folder.\n"
    "\n"
    "  --record N        record position 1 to 1000 that the TLM report shows\n"
    "                    (default 1)\n"
    "  --log PATH        write the debug log (one line per data frame, CR LF) to\n"
    "                    PATH; \"-\" writes it to standard output, and the other\n"
    "                    lines go to standard error then\n"
    "  --output-dir DIR  write the CSV files and the TLM report into DIR, named\n"
    "                    after the last FILE's name\n"
    "  --format F        read every FILE as F: kiss, satnogs (the station\n"
    "                    network's export, \"YYYY-MM-DD HH:MM:SS|HEX\" a line) or\n"
    "                    hexdump (the receiver's \"pdu length\" hex dumps); by\n"
    "                    default each FILE's format is told by its first line\n"
    "  --limits FILE     check every value against the limits in FILE and write\n"
    "                    the values out of limits to <name>_limits.csv beside\n"
    "                    the CSV files\n"
    "  --quiet           do not print the \"has been written\" lines\n"
    "  --emit-ksy        print the beacon layouts as a Kaitai Struct description\n"
    "                    (.ksy) and exit\n"
    "  --help            show this text and exit\n"
    "  --version         show the program's version and exit\n"
    "  --                every argument after it is a FILE\n"
    "\n"
    "Outputs never replace an input or another output of the same run (however\n"
    "it is named), a folder or a device: such an output is named on standard\n"
    "error and not written. A last FILE that is not a regular file (a folder, a\n"
    "device) gives no CSV files and no report unless --output-dir is given. A\n"
    "character device or FIFO as --log PATH is written straight through, and a\n"
    "path that names one of the program's standard streams (/dev/stdout,\n"
    "/dev/fd/2, the file standard output goes to) is written through that stream.\n"
    "\n"
    "A line of a text FILE that is not a frame is skipped and named on standard\n"
    "error (\"<file>: 3 lines skipped, the first at line 17\").\n"
    "\n"
    "Standard output: one \"<file> has been written\" line per file written,\n"
    "then the eleven count lines, then with --limits one line per type with\n"
    "values out of limits (\"type 2: 3 values out of limits (1 red)\"). Values\n"
    "out of limits do not change the exit status. Standard error: files that could not be read\n"
    "or written, with the reason.\n"
    "\n"
    "Exit status: 0 when every file was read and written, 1 when a file could\n"
    "not be read or written (standard output included), 2 for a usage error.\n";

inline constexpr int kExitOk = 0;
inline constexpr int kExitFileError = 1;
inline constexpr int kExitUsage = 2;

inline constexpr int kDefaultRecord = 1;

// The FILE and --log PATH that mean a standard stream, and the name the outputs
// of standard input are given.
inline constexpr std::string_view kStandardStream = "-";
inline constexpr std::string_view kStdinOutputName = "stdin";

// "vornal-decode <version>".
std::string versionLine();

struct Options {
  std::vector<std::string> files;
  std::optional<std::string> logPath;
  std::optional<std::string> outputDir;
  std::optional<std::string> limitsPath;  // --limits FILE
  std::optional<int> record;  // position the TLM report shows; kDefaultRecord if unset
  std::optional<input::InputFormat> format;  // unset: told by each file's content
  bool quiet = false;
  bool help = false;
  bool version = false;
  bool emitKsy = false;
};

struct Parsed {
  Options options;
  std::string error;  // non-empty: a usage error
};

// Never consults the locale: "--record 17" means 17 whatever the user's settings.
Parsed parseOptions(std::span<const std::string_view> args);

// The path the outputs are named after (its outputBase gives every output's
// name), or the reason no output may be named after the last FILE: "-" gives
// "stdin"; with an output folder, the last FILE's own name in that folder;
// otherwise the last FILE itself, unless it is there and is no regular file
// (the outputs would land in a folder or /dev) or its name is empty.
struct OutputName {
  std::string path;
  std::string error;  // non-empty: nothing is named after the last FILE
};
OutputName outputNamePath(const std::string& lastFile, const std::optional<std::string>& outputDir);

// Imports every file as one import, writes the CSV files and the TLM report named
// after the last file, the debug log if asked, and prints the count lines. Status
// lines go to out, failures to err; gives kExitOk or kExitFileError.
int run(const Options& options, char decimalSeparator, std::istream& in, std::ostream& out,
        std::ostream& err);

// The whole command for the arguments after the program name: usage errors,
// --help, --version, then run; a write error on out fails the command too.
// Never throws.
int runCommand(std::span<const std::string_view> args, char decimalSeparator, std::istream& in,
               std::ostream& out, std::ostream& err);

}  // namespace vornal::cli
