#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "input/text_frames.h"
#include "telemetry/beacon_definitions.h"

// The command vornal-archive as a library: main() only sets up the locale, so
// tests run the very same command in-process.
namespace vornal::cli {

inline constexpr std::string_view kArchiveProgram = "vornal-archive";

inline constexpr std::string_view kArchiveUsage =
    "Usage: vornal-archive ingest [--archive URI] [--station NAME] [--format F] FILE...\n"
    "       vornal-archive export [--archive URI] [--from TIME] [--to TIME] [--station NAME]\n"
    "                             [--type N]... [--format csv|influx] [--name BASE]\n"
    "                             [--each-reception] --out DIR\n"
    "       vornal-archive limits [--archive URI] --limits FILE [--from TIME] [--to TIME]\n"
    "                             [--station NAME] [--format csv|influx] [--name BASE] --out DIR\n"
    "       vornal-archive info [--archive URI]\n"
    "       vornal-archive check [--archive URI]\n"
    "       vornal-archive receive --connect HOST:PORT [--station NAME] [--archive URI]\n"
    "                              [--capture-dir DIR]\n"
    "       vornal-archive --help | --version\n"
    "\n"
    "Keeps every decoded beacon of every pass in one archive, each beacon once,\n"
    "with every station's reception of it.\n"
    "\n"
    "  ingest   decodes the FILEs as one import and adds every data frame; prints\n"
    "           per beacon type the frames added and those already present. All\n"
    "           or nothing: when a FILE cannot be read, nothing is added.\n"
    "           FILEs are KISS files or text (the station network's export,\n"
    "           the receiver's hex dumps), each told by its first line; lines\n"
    "           that are not frames are skipped and named on standard error.\n"
    "           A FILE \"-\" is standard input.\n"
    "  export   writes each beacon of the time window once, at its earliest\n"
    "           reception over the stations (all, or --station's), in order of\n"
    "           reception; a beacon belongs to the window of that reception only:\n"
    "           csv (default) one file per beacon type as the CSV export writes\n"
    "           it, BASE_obc.csv ...; influx one file BASE.lp of InfluxDB line\n"
    "           protocol. Receptions whose time is not YYYY-MM-DD HH:MM:SS are\n"
    "           exported only without --from and --to (to CSV, first), and never\n"
    "           to line protocol, which needs a time from 1677-09-21 to 2262-04-11\n"
    "           and a station name without control characters; the receptions\n"
    "           left out of it are counted on standard error. An export file\n"
    "           never replaces the archive.\n"
    "  limits   checks every beacon in the time window, each once, against the\n"
    "           limits in FILE and writes the values out of limits: csv (default)\n"
    "           BASE_limits.csv as vornal-decode --limits writes it; influx\n"
    "           BASE_limits.lp, measurement \"limits\". Prints one line per type\n"
    "           with values out of limits (\"type 2: 3 values out of limits (1 red)\").\n"
    "  info     frames per beacon type; receptions, first and last reception\n"
    "           time per station; the archive's size\n"
    "  receive  runs until stopped (SIGTERM, SIGINT): reads frames from the KISS\n"
    "           TCP server, keeps them in DIR/STATION-YYYYMMDD.kss (UTC day) and\n"
    "           adds them from there to the archive; a server or archive that is\n"
    "           away is tried again, and what the archive missed is added from\n"
    "           the capture once it is back, also after a restart. One line per\n"
    "           event on standard error.\n"
    "  check    reads every page of an SQLite archive (its integrity check) and\n"
    "           names any damage, exit status 1; a PostgreSQL server checks its\n"
    "           own pages\n"
    "\n"
    "  Only ingest and receive create an archive; export, limits, info and\n"
    "  check open one that exists, read-only, and change nothing.\n"
    "\n"
    "  --archive URI   an SQLite file (default $XDG_DATA_HOME/vornal/archive.sqlite,\n"
    "                  ~/.local/share/vornal/archive.sqlite) or a PostgreSQL URI\n"
    "                  postgresql://USER[:PASSWORD]@HOST[:PORT]/DATABASE\n"
    "  --station NAME  receiving station (ingest, receive: default the host name;\n"
    "                  export: only its receptions)\n"
    "  --from TIME, --to TIME\n"
    "                  UTC, YYYY-MM-DD or \"YYYY-MM-DD HH:MM:SS\", both ends included\n"
    "                  (a --to date includes its whole day)\n"
    "  --limits FILE   the limits file: \"field = red_low yellow_low yellow_high\n"
    "                  red_high\" a line, \"-\" where there is no limit\n"
    "  --type N        only beacon type N (1, 2, 5, 6, 20 ... 26); repeatable\n"
    "  --format F      ingest: kiss, satnogs or hexdump, for every FILE;\n"
    "                  export, limits: csv or influx\n"
    "  --name BASE     base of the file names (default archive)\n"
    "  --out DIR       folder of the export files, created if missing\n"
    "  --each-reception\n"
    "                  export a row per reception: a beacon heard by several\n"
    "                  stations, or again later, is several rows\n"
    "  --connect HOST:PORT\n"
    "                  the KISS TCP server (an IPv6 address in brackets)\n"
    "  --capture-dir DIR\n"
    "                  folder of the capture files (default $STATE_DIRECTORY/captures\n"
    "                  under systemd, else $XDG_DATA_HOME/vornal/captures)\n"
    "  --help          show this text and exit\n"
    "  --              every argument after it is a FILE\n"
    "\n"
    "A PostgreSQL password is never given on the command line of receive: libpq\n"
    "reads it from the file PGPASSFILE names (~/.pgpass by default).\n"
    "\n"
    "Exit status: 0 on success (receive: stopped by a signal), 1 when a file, the\n"
    "archive or standard output failed (receive: only when the capture folder\n"
    "cannot be written), named on standard error with the reason, 2 for a usage\n"
    "error.\n";

enum class ArchiveAction { Ingest, Export, Limits, Info, Check, Receive };
enum class ExportFormat { Csv, Influx };

struct ArchiveOptions {
  ArchiveAction action = ArchiveAction::Info;
  std::optional<std::string> archive;
  std::optional<std::string> station;
  std::vector<std::string> files;
  std::optional<std::int64_t> from;         // seconds since 1970 UTC, inclusive
  std::optional<std::int64_t> toExclusive;  // seconds since 1970 UTC
  std::vector<telemetry::BeaconType> types;  // empty: all
  ExportFormat format = ExportFormat::Csv;
  std::optional<input::InputFormat> inputFormat;  // ingest; unset: by content
  std::string name = "archive";
  std::optional<std::string> out;
  bool eachReception = false;  // export: a row per reception, not per beacon
  std::optional<std::string> limitsPath;  // limits: --limits FILE
  std::optional<std::string> connect;     // receive: HOST:PORT
  std::optional<std::string> captureDir;  // receive
  bool help = false;
  bool version = false;
};

struct ArchiveParsed {
  ArchiveOptions options;
  std::string error;  // non-empty: a usage error naming the bad argument
};

ArchiveParsed parseArchiveOptions(std::span<const std::string_view> args);

// "YYYY-MM-DD" or "YYYY-MM-DD HH:MM:SS" (UTC): the first second it names and the
// first second after it.
struct TimeSpan {
  std::int64_t begin;
  std::int64_t end;
};
std::optional<TimeSpan> parseTimeArgument(std::string_view text);

// The whole command for the arguments after the program name. Never throws.
int runArchiveCommand(std::span<const std::string_view> args, char decimalSeparator, std::ostream& out,
                      std::ostream& err);

}  // namespace vornal::cli
