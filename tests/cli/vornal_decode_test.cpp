// Runs the built vornal-decode on passes written by the built vornal-genpass,
// each test in a folder of its own.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/batch_command.h"
#include "export/csv_export.h"
#include "export/decimal_separator.h"
#include "export/output_files.h"
#include "export/tlm_report.h"
#include "input/kiss_import.h"
#include "support/gr_satellites_print.h"
#include "support/temp_files.h"
#include "telemetry/beacon_definitions.h"
#include "telemetry/record_store.h"
#include "telemetry/value_text.h"
#include "tools/pass_generator.h"

namespace {

namespace fs = std::filesystem;
using vornal::telemetry::BeaconType;
using vornal::telemetry::kBeaconTypes;
using vornal::test_support::entryNames;
using vornal::test_support::readFile;
using vornal::test_support::TempFolder;
using vornal::test_support::writeFile;

std::string quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string countText(const std::vector<int>& counts) {
  const int types[] = {1, 2, 5, 6, 20, 21, 22, 23, 24, 25, 26};
  std::string text;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    text += "type " + std::to_string(types[i]) + ": " + std::to_string(counts[i]) + "\n";
  }
  return text;
}

// The environment names another build of a program; the build's own is the default.
std::string programPath(const char* variable, const char* builtIn) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0' ? value : builtIn;
}

// What the command prints for the files it writes: the CSV files of the given
// types in the fixed type order, then the report.
std::string writtenText(const std::string& inputPath, const std::vector<BeaconType>& types) {
  std::string text;
  for (const BeaconType type : kBeaconTypes) {
    if (std::find(types.begin(), types.end(), type) == types.end()) continue;
    text += vornal::exports::csvFileName(inputPath, type) + " has been written\n";
  }
  return text + vornal::exports::tlmFileName(inputPath) + " has been written\n";
}

const std::vector<BeaconType> kAllTypes(kBeaconTypes.begin(), kBeaconTypes.end());

// The same files imported in this process, for comparing the outputs with what
// the exports make of that store.
struct Imported {
  vornal::telemetry::RecordStore store{vornal::telemetry::kRecordCapacity};
  explicit Imported(const std::vector<std::string>& files) {
    vornal::input::KissImporter importer(store);
    for (const auto& file : files) static_cast<void>(importer.readKissFile(file));
  }
};

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

class VornalDecodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    decode_ = programPath("VORNAL_DECODE", VORNAL_DECODE_PATH);
    genpass_ = programPath("VORNAL_GENPASS", VORNAL_GENPASS_PATH);
    ASSERT_TRUE(fs::is_regular_file(decode_)) << decode_;
    ASSERT_TRUE(fs::is_regular_file(genpass_)) << genpass_;
  }

  // env: assignments put before the program, such as "LC_ALL=C". Standard input
  // comes from stdinFrom; standard output goes to stdoutTo, or when that is empty
  // into result.out. Both outside the test's folder, so that they are not among
  // the files a test lists.
  Result runProgram(const std::string& program, const std::string& args, const std::string& env = "",
                    const std::string& stdinFrom = "/dev/null", const std::string& stdoutTo = "") {
    const fs::path out = capture_.path() / "stdout.txt";
    const fs::path err = capture_.path() / "stderr.txt";
    // From inside the test's folder, so relative names can be tried too.
    const std::string command = "cd " + quote(folder_.string()) + " && " + env + " " + quote(program) + " " + args +
                                " >" + quote(stdoutTo.empty() ? out.string() : stdoutTo) + " 2>" +
                                quote(err.string()) + " <" + quote(stdinFrom);
    const int raw = std::system(command.c_str());
    Result result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = readFile(out).value_or("");
    result.err = readFile(err).value_or("");
    fs::remove(out);
    fs::remove(err);
    return result;
  }

  // The C locale unless the test names another, so the decimal separator is known.
  Result decode(const std::string& args, const std::string& env = "LC_ALL=C") {
    return runProgram(decode_, args, env);
  }

  Result decodeWith(const std::string& args, const std::string& stdinFrom, const std::string& stdoutTo = "") {
    return runProgram(decode_, args, "LC_ALL=C", stdinFrom, stdoutTo);
  }

  std::string generate(const std::string& name, const std::string& options) {
    const std::string path = (folder_ / name).string();
    const Result result = runProgram(genpass_, options + " " + quote(path));
    EXPECT_EQ(result.status, 0) << result.err;
    return path;
  }

  std::string decode_;
  std::string genpass_;
  TempFolder temp_;
  TempFolder capture_;
  const fs::path folder_ = temp_.path();
};

TEST_F(VornalDecodeTest, FilesAreOneImportAndTheLogIsTheImportersLog) {
  const auto first = generate("first.kss", "--count 3 --every 4");
  const auto second = generate("second.kss", "--count 2 --every 0 --seed 7");
  const auto log = (folder_ / "debug.log").string();

  const Result result = decode("--log " + quote(log) + " " + quote(first) + " " + quote(second));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, writtenText(second, kAllTypes) + countText(std::vector<int>(11, 5)));
  EXPECT_EQ(result.err, "");

  vornal::telemetry::RecordStore store{vornal::telemetry::kRecordCapacity};
  vornal::input::KissImporter importer(store);
  ASSERT_EQ(importer.readKissFile(first), std::nullopt);
  ASSERT_EQ(importer.readKissFile(second), std::nullopt);
  EXPECT_EQ(readFile(log), importer.debugLog());
}

// Without --log the command makes no log lines at all; every other output must
// be what the same run with --log gives, byte for byte.
TEST_F(VornalDecodeTest, OutputsWithoutTheLogAreThoseWithIt) {
  vornal::tools::PassOptions sample;
  sample.countPerType = 12;
  sample.timestampEvery = 5;
  // Bytes drawn mostly from FEND, FESC, the escape codes, the timestamp command
  // and the type numbers: short, broken and timestamp frames of every kind.
  std::vector<std::uint8_t> hostile;
  std::mt19937 random(20260417);
  const std::uint8_t alphabet[] = {0xC0, 0xDB, 0xDC, 0xDD, 9, 0, 1, 2, 5, 6, 20, 21, 22, 23, 24, 25, 26, 0x41};
  for (int i = 0; i < 200000; ++i) {
    const std::uint32_t draw = random();
    hostile.push_back(draw % 4 == 0 ? static_cast<std::uint8_t>(draw >> 8)
                                    : alphabet[(draw >> 8) % std::size(alphabet)]);
  }
  // Pieces longer than the frame buffer, of every type, escapes inside, each
  // after a text and a binary reception time.
  std::vector<std::uint8_t> longPieces;
  for (const BeaconType type : kBeaconTypes) {
    const std::vector<std::uint8_t> text = {0xC0, 9, '2', '0', '2', '6', '-', '0', '4', '-', '1', '7', 0xC0};
    const std::vector<std::uint8_t> binary = {0xC0, 9, 0, 0, 0x01, 0x96, 0x43, 0x7A, 0x2B, 0x10, 0xC0};
    longPieces.insert(longPieces.end(), text.begin(), text.end());
    longPieces.insert(longPieces.end(), binary.begin(), binary.end());
    std::vector<std::uint8_t> piece(700 + 97 * static_cast<std::size_t>(type.number), 0x5A);
    piece[0] = 0;
    piece[5] = static_cast<std::uint8_t>(type.number);
    for (std::size_t at = 40; at + 1 < piece.size(); at += 53) {
      piece[at] = 0xDB;
      piece[at + 1] = at % 2 == 0 ? 0xDC : 0xDD;
    }
    longPieces.insert(longPieces.end(), piece.begin(), piece.end());
    longPieces.push_back(0xC0);
  }
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"sample", vornal::tools::generatePass(sample)},
      {"hostile", hostile},
      {"long", longPieces},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path with = folder_ / (std::string(c.name) + ".with");
    const fs::path without = folder_ / (std::string(c.name) + ".without");
    fs::create_directories(with);
    fs::create_directories(without);
    writeFile(with / "in.kss", std::string(c.bytes.begin(), c.bytes.end()));
    writeFile(without / "in.kss", std::string(c.bytes.begin(), c.bytes.end()));

    const Result logged = decode("--quiet --record 3 --log " + quote((with / "in.log").string()) + " " +
                                 quote((with / "in.kss").string()));
    const Result quiet = decode("--quiet --record 3 " + quote((without / "in.kss").string()));
    EXPECT_EQ(logged.status, 0) << logged.err;
    EXPECT_EQ(quiet.status, logged.status);
    EXPECT_EQ(quiet.out, logged.out);
    EXPECT_EQ(quiet.err, logged.err);
    EXPECT_NE(logged.out, countText(std::vector<int>(11, 0)));
    EXPECT_GT(readFile(with / "in.log").value_or("").size(), 0U);

    std::set<std::string> names = entryNames(with);
    names.erase("in.log");
    EXPECT_EQ(entryNames(without), names);
    for (const std::string& name : names) {
      EXPECT_EQ(readFile(without / name), readFile(with / name)) << name;
    }
  }
}

TEST_F(VornalDecodeTest, AFileReadInChunksGivesTheOutputsOfTheWholeBufferImport) {
  // Larger than several read chunks: a full pass whose frames cross the first
  // chunk boundary, a piece of 2.5 MiB across the next ones, then more frames.
  vornal::tools::PassOptions options;
  options.countPerType = 1000;
  std::vector<std::uint8_t> bytes = vornal::tools::generatePass(options);
  std::vector<std::uint8_t> longPiece((std::size_t{5} << 19), 0x41);
  longPiece[0] = 0;
  longPiece[5] = 1;
  const std::size_t pairAt = (std::size_t{3} << 20) - 1 - bytes.size();  // across a chunk boundary
  longPiece[pairAt] = 0xDB;
  longPiece[pairAt + 1] = 0xDC;
  bytes.insert(bytes.end(), longPiece.begin(), longPiece.end());
  bytes.push_back(0xC0);
  options.countPerType = 2;
  options.seed = 9;
  const std::vector<std::uint8_t> tail = vornal::tools::generatePass(options);
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  ASSERT_GT(bytes.size(), 3 * vornal::input::FileChunks::kChunkSize);
  const fs::path pass = folder_ / "pass.kss";
  writeFile(pass, std::string(bytes.begin(), bytes.end()));

  const Result result = decode("--quiet --log pass.log pass.kss");
  EXPECT_EQ(result.status, 0) << result.err;

  vornal::telemetry::RecordStore store{vornal::telemetry::kRecordCapacity};
  vornal::input::KissImporter importer(store);
  importer.readKissBytes(bytes);
  EXPECT_EQ(readFile(folder_ / "pass.log"), importer.debugLog());
  EXPECT_NE(importer.debugLog().find(" | 2621438 | "), std::string::npos);  // the long piece, one pair
  for (const BeaconType type : kBeaconTypes) {
    const auto csv = vornal::exports::csvFileName(pass.string(), type);
    EXPECT_EQ(readFile(csv), vornal::exports::csvText(store, type, '.')) << csv;
  }
  EXPECT_EQ(readFile(folder_ / "pass.tlm"),
            vornal::exports::tlmReportText(store, vornal::exports::shownValuesAtPosition(store, 1, '.')));
}

TEST_F(VornalDecodeTest, UnreadableFileIsNamedAndTheOthersAreRead) {
  const auto good = generate("good.kss", "--count 4");
  const auto missing = (folder_ / "missing.kss").string();

  const Result result = decode(quote(missing) + " " + quote(good));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, writtenText(good, kAllTypes) + countText(std::vector<int>(11, 4)));
  EXPECT_NE(result.err.find(missing), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("No such file or directory"), std::string::npos) << result.err;
}

// Every line of a CSV file without its first column, the reception time.
std::string withoutTimeColumn(const std::string& csv) {
  std::string rest;
  std::size_t start = 0;
  while (start < csv.size()) {
    std::size_t end = csv.find('\n', start);
    if (end == std::string::npos) end = csv.size();
    const std::size_t separator = csv.find(';', start);
    rest += csv.substr(separator < end ? separator : end, end + 1 - (separator < end ? separator : end));
    start = end + 1;
  }
  return rest;
}

TEST_F(VornalDecodeTest, AGrSatellitesPrintDecodesAsTheKissFileItCameFromButForTheTime) {
  const auto pass = generate("pass.kss", "--count 12 --seed 4");
  const std::string print = vornal::test_support::grSatellitesHexdump(
      [&] {
        const std::string bytes = readFile(pass).value();
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
      }());
  writeFile(folder_ / "print.txt", print);
  fs::create_directories(folder_ / "kiss");
  fs::create_directories(folder_ / "file");
  fs::create_directories(folder_ / "pipe");
  ASSERT_EQ(decode("--output-dir kiss pass.kss").status, 0);

  // Named on the command line, and through standard input.
  struct Case {
    const char* name;
    Result result;
    std::string base;
  };
  for (const Case& c : {Case{"file", decode("--output-dir file print.txt"), "file/print.txt"},
                        Case{"standard input", decodeWith("--output-dir pipe -", folder_ / "print.txt"),
                             "pipe/stdin"}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.result.status, 0) << c.result.err;
    EXPECT_EQ(c.result.err, "");
    EXPECT_EQ(c.result.out, writtenText(c.base, kAllTypes) + countText(std::vector<int>(11, 12)));
    for (const BeaconType type : kBeaconTypes) {
      const auto fromKiss = readFile(folder_ / vornal::exports::csvFileName("kiss/pass.kss", type));
      const auto fromPrint = readFile(folder_ / vornal::exports::csvFileName(c.base, type));
      ASSERT_TRUE(fromKiss && fromPrint) << type.number;
      EXPECT_EQ(withoutTimeColumn(*fromPrint), withoutTimeColumn(*fromKiss)) << type.number;
      EXPECT_NE(*fromPrint, *fromKiss) << "the KISS file's times are not in the print";
    }
  }
}

TEST_F(VornalDecodeTest, AnInputWithoutFramesIsNamedAndFailsTheRunButAnEmptyOneIsAnEmptyPass) {
  writeFile(folder_ / "notes.txt", std::string("station log\nno frames today\n"));
  writeFile(folder_ / "empty.kss", std::string());
  const auto pass = generate("pass.kss", "--count 2");
  struct Case {
    const char* name;
    std::string args;
    std::string stdinFrom;
    int status;
    std::string err;
    std::string tlm;  // the report that is still written
  };
  const std::vector<Case> cases = {
      {"text of no frame", "notes.txt", "/dev/null", 1,
       "vornal-decode: notes.txt: no frames found (read as kiss)\n", "notes.tlm"},
      {"a KISS file read as a hex dump", "--format hexdump pass.kss", "/dev/null", 1,
       "vornal-decode: pass.kss: no frames found (read as hexdump)\n", "pass.tlm"},
      {"standard input of no frame", "-", (folder_ / "notes.txt").string(), 1,
       "vornal-decode: standard input: no frames found (read as kiss)\n", "stdin.tlm"},
      {"among files with frames", "notes.txt pass.kss", "/dev/null", 1,
       "vornal-decode: notes.txt: no frames found (read as kiss)\n", "pass.tlm"},
      {"an empty file", "empty.kss", "/dev/null", 0, "", "empty.tlm"},
      {"empty standard input", "-", "/dev/null", 0, "", "stdin.tlm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(folder_ / c.tlm);
    const Result result = decodeWith(c.args, c.stdinFrom);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.err);
    EXPECT_TRUE(fs::exists(folder_ / c.tlm));
  }
}

TEST_F(VornalDecodeTest, TheRecordLimitIsNamedOnStandardErrorAndTheCountLinesStay) {
  const auto pass = generate("pass.kss", "--count 1003");
  const Result result = decode("--quiet pass.kss");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, countText(std::vector<int>(11, 1000)));
  std::string limits;
  for (const int type : {1, 2, 5, 6, 20, 21, 22, 23, 24, 25, 26}) {
    limits += "vornal-decode: type " + std::to_string(type) +
              ": 1000 of 1003 beacons kept (record limit 1000; the archive keeps all)\n";
  }
  EXPECT_EQ(result.err, limits);
}

TEST_F(VornalDecodeTest, LogReplacesAnOldFileWholeOrNamesWhyItCannot) {
  const auto pass = generate("pass.kss", "--count 1");
  const auto log = folder_ / "debug.log";
  {
    std::ofstream old(log, std::ios::binary);
    old << std::string(100000, 'x');  // longer than the new log
  }
  Result result = decode("--log " + quote(log.string()) + " " + quote(pass));
  EXPECT_EQ(result.status, 0) << result.err;
  const std::string written = readFile(log).value_or("");
  EXPECT_EQ(written.find('x'), std::string::npos);
  EXPECT_EQ(written.substr(written.size() - 2), "\r\n");

  const auto unwritable = (folder_ / "no such folder" / "debug.log").string();
  result = decode("--log " + quote(unwritable) + " " + quote(pass));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, writtenText(pass, kAllTypes) + countText(std::vector<int>(11, 1)));
  EXPECT_NE(result.err.find(unwritable), std::string::npos) << result.err;

  // A log path that is a folder: the folder stays, no temporary file is left
  // beside the log and the outputs.
  result = decode("--log " + quote(folder_.string()) + " " + quote(pass));
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(fs::is_directory(folder_));
  std::set<std::string> expected{"debug.log", "pass.kss", "pass.tlm"};
  for (const BeaconType type : kBeaconTypes) {
    expected.insert("pass" + std::string(vornal::exports::csvSuffix(type)));
  }
  EXPECT_EQ(entryNames(folder_), expected);
}

TEST_F(VornalDecodeTest, UsageErrorsExitWithTwo) {
  const auto passPath = generate("pass.kss", "--count 1");
  const auto pass = quote(passPath);
  const struct {
    std::string args;
    int status;
  } cases[] = {
      {"", 2},
      {"--record 5", 2},
      {"--bogus " + pass, 2},
      {"-x " + pass, 2},
      {pass + " --record", 2},
      {"--record abc " + pass, 2},
      {"--record 0 " + pass, 2},
      {"--record 1001 " + pass, 2},
      {"--record 5x " + pass, 2},
      {"--record -3 " + pass, 2},
      {"--log", 2},
      {"--log= " + pass, 2},
      {"--record 1 " + pass, 0},
      {"--record 1000 " + pass, 0},
      {"--record=17 " + pass, 0},
  };
  for (const auto& c : cases) {
    const Result result = decode(c.args);
    EXPECT_EQ(result.status, c.status) << c.args << "\n" << result.err;
    if (c.status == 2) {
      EXPECT_NE(result.err.find("Usage: vornal-decode"), std::string::npos) << c.args;
      EXPECT_EQ(result.out, "") << c.args;
    } else {
      EXPECT_EQ(result.out, writtenText(passPath, kAllTypes) + countText(std::vector<int>(11, 1))) << c.args;
    }
  }
}

TEST_F(VornalDecodeTest, HelpGoesToStandardOutput) {
  const Result result = decode("--help");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out.rfind("Usage: vornal-decode", 0), 0u) << result.out;
  EXPECT_EQ(result.err, "");
}

TEST_F(VornalDecodeTest, ArgumentsAfterDoubleDashAreFiles) {
  fs::rename(generate("pass.kss", "--count 2"), folder_ / "-pass.kss");
  const Result result = decode("-- -pass.kss");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, writtenText("-pass.kss", kAllTypes) + countText(std::vector<int>(11, 2)));
  EXPECT_TRUE(fs::is_regular_file(folder_ / "-pass_obc.csv"));
}

TEST_F(VornalDecodeTest, OutputsAreNamedAfterTheLastFileAndHoldTheWholeImport) {
  // A dot in a folder name does not cut the name; the first dot of the file name does.
  fs::create_directories(folder_ / "run.d");
  const auto first = generate("first.kss", "--count 2");
  const auto last = generate("run.d/pass.1.kss", "--count 3 --every 2 --seed 5");

  const Result result = decode(quote(first) + " " + quote(last));
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, writtenText(last, kAllTypes) + countText(std::vector<int>(11, 5)));

  EXPECT_EQ(entryNames(folder_), (std::set<std::string>{"first.kss", "run.d"}));
  EXPECT_EQ(entryNames(folder_ / "run.d"),
            (std::set<std::string>{"pass.1.kss", "pass.tlm", "pass_adcs0.csv", "pass_adcs2.csv",
                                      "pass_adcs3.csv", "pass_adcs4.csv", "pass_adcs5.csv", "pass_adcs6.csv",
                                      "pass_adcs_sensor.csv", "pass_ax100.csv", "pass_cam.csv", "pass_eps.csv",
                                      "pass_obc.csv"}));

  const std::string base = (folder_ / "run.d" / "pass").string();
  const std::string obc = readFile(base + "_obc.csv").value_or("");
  EXPECT_EQ(obc.rfind("time;Power Flash;Temperatue A;Temperatue B;Curr GSSB #1;Curr GSSB #2;Curr Flash;"
                      "Curr PWM;Boot Count;Boot Cause;Clock;Ticks;\r\n",
                      0),
            0u);
  EXPECT_EQ(std::count(obc.begin(), obc.end(), '\n'), 6);  // header and the records of both files

  const Imported imported({first, last});
  for (const BeaconType type : kBeaconTypes) {
    const std::string csv = vornal::exports::csvFileName(last, type);
    EXPECT_EQ(readFile(csv), vornal::exports::csvText(imported.store, type, '.')) << csv;
  }
  EXPECT_EQ(readFile(base + ".tlm"),
            vornal::exports::tlmReportText(imported.store,
                                           vornal::exports::shownValuesAtPosition(imported.store, 1, '.')));
}

TEST_F(VornalDecodeTest, OutputsFollowTheLastFileEvenWhenItCannotBeRead) {
  const auto good = generate("good.kss", "--count 2");
  const auto missing = (folder_ / "missing.kss").string();

  const Result result = decode(quote(good) + " " + quote(missing));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, writtenText(missing, kAllTypes) + countText(std::vector<int>(11, 2)));
  EXPECT_NE(result.err.find(missing + " could not be read"), std::string::npos) << result.err;

  const Imported imported({good});
  EXPECT_EQ(readFile(folder_ / "missing_obc.csv"), vornal::exports::csvText(imported.store, BeaconType(1), '.'));
  EXPECT_FALSE(fs::exists(folder_ / "good_obc.csv"));
}

TEST_F(VornalDecodeTest, ReportShowsTheChosenRecordOfEveryTypeAndZeroWhereATypeHasFewer) {
  // A pass of three OBC beacons, two EPS beacons and one ADCS 6 beacon, whose
  // values the generator tells in advance.
  const std::map<BeaconType, std::size_t> wanted{{BeaconType(1), 3}, {BeaconType(2), 2}, {BeaconType(26), 1}};
  vornal::tools::PassOptions options;
  options.countPerType = 3;
  std::vector<std::uint8_t> bytes{vornal::input::kFend};
  std::map<BeaconType, std::vector<vornal::tools::GeneratedBeacon>> planned;
  for (int sequence = 0; sequence < vornal::tools::beaconCount(options); ++sequence) {
    const auto beacon = vornal::tools::planBeacon(options, sequence);
    const auto it = wanted.find(beacon.type);
    if (it == wanted.end() || planned[beacon.type].size() == it->second) continue;
    vornal::tools::appendKissFrame(bytes, vornal::tools::encodeBeaconFrame(beacon));
    planned[beacon.type].push_back(beacon);
  }
  const fs::path pass = folder_ / "pass.kss";
  writeFile(pass, bytes);
  const Imported imported({pass.string()});

  const struct {
    std::string option;
    std::size_t position;
  } cases[] = {{"", 1}, {"--record 2", 2}, {"--record=3", 3}, {"--record 1000", 1000}};
  for (const auto& c : cases) {
    const Result result = decode(c.option + " " + quote(pass.string()));
    ASSERT_EQ(result.status, 0) << c.option << "\n" << result.err;
    EXPECT_EQ(result.out, writtenText(pass.string(), {BeaconType(1), BeaconType(2), BeaconType(26)}) + countText({3, 2, 0, 0, 0, 0, 0, 0, 0, 0, 1}))
        << c.option;

    vornal::exports::ShownValues shown;
    for (const auto& [type, beacons] : planned) {
      const auto range = vornal::telemetry::fieldRange(type);
      for (auto field = range.first; field <= range.last; ++field) {
        const std::size_t slot = field.slot();
        shown[slot] = c.position <= beacons.size()
                          ? vornal::telemetry::valueText(beacons[c.position - 1].values[slot], '.')
                          : "0";
      }
    }
    EXPECT_EQ(readFile(folder_ / "pass.tlm"), vornal::exports::tlmReportText(imported.store, shown)) << c.option;
  }
}

TEST_F(VornalDecodeTest, UnwritableOutputIsNamedAndTheOthersAreWritten) {
  const auto pass = generate("pass.kss", "--count 1");
  std::set<std::string> everything{"pass.kss", "pass.tlm"};
  for (const BeaconType type : kBeaconTypes) everything.insert("pass" + std::string(vornal::exports::csvSuffix(type)));

  // A folder where an output belongs cannot be replaced by a file, even as root.
  for (const std::string blocked : {"pass_obc.csv", "pass_eps.csv", "pass_adcs6.csv", "pass.tlm"}) {
    for (const auto& name : entryNames(folder_)) {
      if (name != "pass.kss") fs::remove_all(folder_ / name);
    }
    fs::create_directories(folder_ / blocked / "kept");
    const std::string target = (folder_ / blocked).string();

    const Result result = decode(quote(pass));
    EXPECT_EQ(result.status, 1) << blocked;
    EXPECT_EQ(result.err, "vornal-decode: " + target + " could not be written: Is a directory\n");
    std::string written = writtenText(pass, kAllTypes);
    const std::string blockedLine = target + " has been written\n";
    written.erase(written.find(blockedLine), blockedLine.size());
    EXPECT_EQ(result.out, written + countText(std::vector<int>(11, 1))) << blocked;

    EXPECT_TRUE(fs::is_directory(folder_ / blocked / "kept")) << blocked;
    EXPECT_EQ(entryNames(folder_), everything) << blocked;  // and no temporary file left
  }
}

TEST_F(VornalDecodeTest, OutputsUseTheDecimalSeparatorOfTheLocale) {
  // A German locale built for this test alone, so it does not depend on the
  // locales installed on the machine.
  const fs::path locales = folder_ / "locales";
  fs::create_directory(locales);
  const Result made = runProgram("localedef", "-i de_DE -f UTF-8 " + quote((locales / "de_DE.UTF-8").string()));
  if (made.status != 0 || !fs::exists(locales / "de_DE.UTF-8")) {
    GTEST_SKIP() << "cannot build the de_DE locale: " << made.err;
  }
  const auto pass = generate("pass.kss", "--count 2");

  const Result result = decode("--record 2 " + quote(pass), "LOCPATH=" + quote(locales.string()) + " LC_ALL=de_DE.UTF-8");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, writtenText(pass, kAllTypes) + countText(std::vector<int>(11, 2)));

  const Imported imported({pass});
  for (const BeaconType type : kBeaconTypes) {
    const std::string csv = vornal::exports::csvFileName(pass, type);
    EXPECT_EQ(readFile(csv), vornal::exports::csvText(imported.store, type, ',')) << csv;
  }
  const std::string report = readFile(folder_ / "pass.tlm").value_or("");
  EXPECT_EQ(report, vornal::exports::tlmReportText(imported.store,
                                                   vornal::exports::shownValuesAtPosition(imported.store, 2, ',')));
  EXPECT_NE(report.find(','), std::string::npos);  // the pass does have fractional values
}

TEST_F(VornalDecodeTest, UsageErrorNamesTheArgument) {
  const auto pass = quote(generate("pass.kss", "--count 1"));
  const struct {
    std::string args;
    std::string first;
  } cases[] = {
      {"--foo " + pass, "vornal-decode: unknown option '--foo'\n"},
      {"--quiet=yes " + pass, "vornal-decode: unknown option '--quiet=yes'\n"},
      {"--output-dir", "vornal-decode: --output-dir needs a value\n"},
      {"--output-dir= " + pass, "vornal-decode: --output-dir needs a path\n"},
  };
  for (const auto& c : cases) {
    const Result result = decode(c.args);
    EXPECT_EQ(result.status, 2) << c.args;
    EXPECT_EQ(result.err.substr(0, c.first.size()), c.first) << result.err;
    EXPECT_NE(result.err.find("Usage: vornal-decode"), std::string::npos) << c.args;
  }
}

TEST_F(VornalDecodeTest, VersionIsTheProjectVersion) {
  const Result result = decode("--version");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, vornal::cli::versionLine() + "\n");
  EXPECT_EQ(result.out.rfind("vornal-decode ", 0), 0u);
  EXPECT_GT(result.out.size(), std::string("vornal-decode \n").size());
}

TEST_F(VornalDecodeTest, QuietDropsOnlyTheWrittenLines) {
  const auto pass = generate("pass.kss", "--count 2");
  const Result result = decode("--quiet " + quote(pass));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, countText(std::vector<int>(11, 2)));
  EXPECT_TRUE(fs::is_regular_file(folder_ / "pass.tlm"));
}

TEST_F(VornalDecodeTest, StandardInputIsReadWholeAndItsOutputsAreCalledStdin) {
  const auto pass = generate("pass.kss", "--count 3 --seed 9");
  fs::create_directory(folder_ / "out");
  const Imported imported({pass});

  // Without --output-dir into the current folder; with it, into that folder.
  for (const std::string dir : {"", "out"}) {
    const std::string option = dir.empty() ? "" : "--output-dir " + dir + " ";
    const std::string base = dir.empty() ? "stdin" : dir + "/stdin";
    const Result result = decodeWith(option + "-", pass);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, writtenText(base, kAllTypes) + countText(std::vector<int>(11, 3)));
    for (const BeaconType type : kBeaconTypes) {
      EXPECT_EQ(readFile(folder_ / vornal::exports::csvFileName(base, type)),
                vornal::exports::csvText(imported.store, type, '.'))
          << base;
    }
  }
}

TEST_F(VornalDecodeTest, OutputDirTakesTheOutputsNamedAfterTheLastFile) {
  fs::create_directories(folder_ / "run.d");
  const auto pass = generate("run.d/pass.1.kss", "--count 1");
  const std::string out = (folder_ / "out.d").string();
  fs::create_directory(out);

  const Result result = decode("--output-dir " + quote(out + "/") + " " + quote(pass));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, writtenText(out + "/pass.1.kss", kAllTypes) + countText(std::vector<int>(11, 1)));
  EXPECT_EQ(entryNames(folder_ / "run.d"), (std::set<std::string>{"pass.1.kss"}));
  EXPECT_TRUE(fs::is_regular_file(folder_ / "out.d" / "pass_obc.csv"));
  EXPECT_TRUE(fs::is_regular_file(folder_ / "out.d" / "pass.tlm"));
}

// A folder or a device has no place for outputs next to it: nothing would be
// written but hidden files in the folder, or files in /dev.
TEST_F(VornalDecodeTest, ALastFileThatIsNoRegularFileNamesNoOutputs) {
  const auto pass = generate("pass.kss", "--count 1");
  fs::create_directory(folder_ / "d");
  const struct {
    std::string last;
    std::string error;
  } cases[] = {
      {"d/", "vornal-decode: no output name can be formed from d/\n"},
      {"d", "vornal-decode: d is not a regular file; no output is written next to it (see --output-dir)\n"},
      {"/dev/null", "vornal-decode: /dev/null is not a regular file; no output is written next to it (see "
                    "--output-dir)\n"},
  };
  for (const auto& c : cases) {
    const Result result = decode(quote(pass) + " " + quote(c.last));
    EXPECT_EQ(result.status, 1) << c.last;
    EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
    EXPECT_EQ(result.out, countText(std::vector<int>(11, 1))) << c.last;
  }
  EXPECT_EQ(entryNames(folder_), (std::set<std::string>{"d", "pass.kss"}));
  EXPECT_TRUE(entryNames(folder_ / "d").empty());
  std::vector<std::string> strays{"/dev/null.tlm"};
  for (const BeaconType type : kBeaconTypes) strays.push_back(vornal::exports::csvFileName("/dev/null", type));
  for (const std::string& stray : strays) {
    EXPECT_FALSE(fs::exists(stray)) << stray;
    if (fs::is_regular_file(fs::symlink_status(stray))) fs::remove(stray);
  }

  // With --output-dir the outputs have a place: named after the folder's name.
  fs::create_directory(folder_ / "out");
  const Result result = decode("--output-dir out " + quote(pass) + " d");
  EXPECT_EQ(result.status, 1);  // d itself cannot be read
  EXPECT_TRUE(fs::is_regular_file(folder_ / "out" / "d.tlm"));
}

TEST_F(VornalDecodeTest, AnOutputThatIsAnInputIsNotWrittenAndTheOthersAre) {
  const std::string frames = readFile(generate("pass.kss", "--count 1")).value_or("");
  writeFile(folder_ / "data.tlm", frames);  // its report would be data.tlm itself
  fs::create_symlink("pass.kss", folder_ / "alias.kss");
  const struct {
    std::string args;
    std::string input;
    std::string named;
  } cases[] = {
      {"data.tlm", "data.tlm", "data.tlm"},
      {"--log pass.kss pass.kss", "pass.kss", "pass.kss"},
      {"--log alias.kss pass.kss", "pass.kss", "alias.kss"},
      {"--log ./data.tlm pass.kss data.tlm", "data.tlm", "./data.tlm"},
  };
  for (const auto& c : cases) {
    const Result result = decode(c.args);
    EXPECT_EQ(result.status, 1) << c.args;
    EXPECT_NE(result.err.find("vornal-decode: " + c.named + " is an input of this run and was not replaced\n"),
              std::string::npos)
        << c.args << "\n" << result.err;
    EXPECT_EQ(readFile(folder_ / c.input), frames) << c.args;
    EXPECT_TRUE(fs::is_symlink(folder_ / "alias.kss"));
    if (c.args == "data.tlm") {  // the other outputs are written
      const Imported imported({(folder_ / "data.tlm").string()});
      EXPECT_EQ(readFile(folder_ / "data_obc.csv"), vornal::exports::csvText(imported.store, vornal::telemetry::BeaconType(1), '.'));
    }
  }
}

TEST_F(VornalDecodeTest, LogIntoAFifoADeviceOrStandardOutputIsWrittenThrough) {
  const auto pass = generate("pass.kss", "--count 2");
  const Imported imported({pass});
  vornal::telemetry::RecordStore store(vornal::telemetry::kRecordCapacity);
  vornal::input::KissImporter importer(store);
  ASSERT_EQ(importer.readKissFile(pass), std::nullopt);
  const std::string log = importer.debugLog();

  // "-": the log alone on standard output; the other lines on standard error.
  Result result = decode("--log - " + quote(pass));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, log);
  EXPECT_EQ(result.err, writtenText(pass, kAllTypes) + countText(std::vector<int>(11, 2)));

  // A link to /dev/null stands in for the device, so a regression replaces the
  // link and never the machine's /dev/null.
  fs::create_symlink("/dev/null", folder_ / "null");
  result = decode("--log null " + quote(pass));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(fs::is_symlink(folder_ / "null"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  // A FIFO with a reader gets the log; one without fails at once. The reader is
  // this test, open before the run starts (the log fits the pipe's buffer), so
  // that a slow machine cannot start the run before its reader.
  ASSERT_EQ(::mkfifo((folder_ / "fifo").c_str(), 0600), 0);
  {
    const int reader = ::open((folder_ / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    result = decode("--log fifo " + quote(pass));
    EXPECT_EQ(result.status, 0) << result.err;
    std::string received;
    char buffer[4096];
    for (ssize_t got; (got = ::read(reader, buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<std::size_t>(got));
    ::close(reader);
    EXPECT_EQ(received, log);
  }
  result = decode("--log fifo " + quote(pass));
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("vornal-decode: fifo could not be written: no program is reading from it\n"),
            std::string::npos)
      << result.err;
  EXPECT_TRUE(fs::is_fifo(folder_ / "fifo"));
}

// A path that names one of the program's own standard streams is written
// through that stream: a ">>" file keeps what it held and gets the log where
// the stream stands, followed by the lines the stream carries anyway; the file
// is never replaced by a new one (the stream would go on into the old one).
TEST_F(VornalDecodeTest, ALogNamingAStandardStreamIsWrittenThroughIt) {
  const auto pass = generate("pass.kss", "--count 2");
  vornal::telemetry::RecordStore store(vornal::telemetry::kRecordCapacity);
  vornal::input::KissImporter importer(store);
  ASSERT_EQ(importer.readKissFile(pass), std::nullopt);
  const std::string log = importer.debugLog();
  const std::string lines = writtenText(pass, kAllTypes) + countText(std::vector<int>(11, 2));
  const std::string earlier = "earlier run\n";

  struct Case {
    std::string log;       // --log PATH
    std::string redirect;  // the shell's redirection of the run
    std::string file;      // the file behind the stream
    std::string expected;  // what that file holds afterwards
  };
  const Case cases[] = {
      {"/dev/stdout", ">> acc.txt", "acc.txt", earlier + log + lines},
      {"/dev/fd/1", ">> acc.txt", "acc.txt", earlier + log + lines},
      {"/proc/self/fd/1", ">> acc.txt", "acc.txt", earlier + log + lines},
      {"acc.txt", ">> acc.txt", "acc.txt", earlier + log + lines},  // the same file by its own name
      {"/dev/stdout", "> out.txt", "out.txt", log + lines},
      {"/dev/stderr", "2>> cron.log", "cron.log", earlier + log},
      {"/dev/fd/2", "2>> cron.log", "cron.log", earlier + log},
  };
  for (const Case& c : cases) {
    const fs::path file = folder_ / c.file;
    writeFile(file, earlier);
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    // The stream that is not under test goes to a file of its own.
    const std::string other = c.redirect.starts_with("2") ? " > other.txt" : " 2> other.txt";
    const std::string command = "cd " + quote(folder_.string()) + " && LC_ALL=C " + quote(decode_) + " --log " +
                                quote(c.log) + " " + quote(pass) + " " + c.redirect + other + " < /dev/null";
    const int raw = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << command << "\n" << readFile(folder_ / "other.txt").value_or("");
    EXPECT_EQ(readFile(file), c.expected) << command;
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << command << ": the file was replaced";
    fs::remove(file);
    fs::remove(folder_ / "other.txt");
  }
}

// No output of a run takes the place of another: a log named as the report or
// a CSV file (by the same name, another spelling, a hard link or a link that
// leads to where the report will be made) is not written, and says why.
TEST_F(VornalDecodeTest, AnOutputThatIsAnotherOutputIsNotWritten) {
  const auto pass = generate("pass.kss", "--count 1");
  const Imported imported({pass});
  const std::string report = vornal::exports::tlmReportText(
      imported.store, vornal::exports::shownValuesAtPosition(imported.store, 1, '.'));
  const std::string obc = vornal::exports::csvText(imported.store, BeaconType(1), '.');
  struct Case {
    std::string log;
    std::string clash;     // the output that keeps the name
    std::string content;   // what it holds
    bool reportFirst;      // pass.tlm is there before the run
  };
  const Case cases[] = {
      {"pass.tlm", "pass.tlm", report, false},
      {"./pass.tlm", "pass.tlm", report, false},
      {"pass_obc.csv", "pass_obc.csv", obc, false},
      {"pass.tlm", "pass.tlm", report, true},
      {"hard.tlm", "pass.tlm", report, true},
      {"soon.tlm", "pass.tlm", report, false},  // a link to the report still to be made
  };
  for (const Case& c : cases) {
    for (const auto& entry : fs::directory_iterator(folder_)) {
      if (entry.path().filename() != "pass.kss") fs::remove(entry.path());
    }
    if (c.reportFirst) {
      writeFile(folder_ / "pass.tlm", "old report");
      ASSERT_EQ(::link((folder_ / "pass.tlm").c_str(), (folder_ / "hard.tlm").c_str()), 0);
    }
    fs::create_symlink("pass.tlm", folder_ / "soon.tlm");
    const Result result = decode("--log " + quote(c.log) + " pass.kss");
    EXPECT_EQ(result.status, 1) << c.log;
    EXPECT_NE(result.err.find("vornal-decode: " + c.log + " is the same file as " + c.clash +
                              ", another output of this run, and was not written\n"),
              std::string::npos)
        << c.log << "\n" << result.err;
    EXPECT_EQ(readFile(folder_ / c.clash), c.content) << c.log;
    EXPECT_EQ(readFile(folder_ / "pass.tlm"), report) << c.log;
    EXPECT_EQ(readFile(folder_ / "pass_obc.csv"), obc) << c.log;
  }
}

TEST_F(VornalDecodeTest, AFailedWriteToStandardOutputFailsTheCommand) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const auto pass = generate("pass.kss", "--count 1");
  for (const std::string& args : std::vector<std::string>{quote(pass), "--help", "--version", "--log - " + quote(pass)}) {
    const Result result = decodeWith(args, "/dev/null", "/dev/full");
    EXPECT_EQ(result.status, 1) << args;
    EXPECT_NE(result.err.find("vornal-decode: standard output could not be written: No space left on device\n"),
              std::string::npos)
        << args << "\n" << result.err;
  }
}

// SIGKILL at random moments of a run on a large pass: whatever moment it hits,
// every output is the earlier file or the complete new one. A kill between a
// file's temporary name and its rename can leave that name behind (nothing
// can prevent that); no other file is left, and the next run removes it.
TEST_F(VornalDecodeTest, AKilledRunLeavesEveryOutputOldOrCompleteAndNoStrayFile) {
  const auto pass = generate("pass.kss", "--count 1000");
  std::set<std::string> outputs{"pass.tlm", "pass.log"};
  for (const BeaconType type : kBeaconTypes) outputs.insert("pass" + std::string(vornal::exports::csvSuffix(type)));

  // The complete outputs, from a run that is not killed, and how long it takes.
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(decode("--log pass.log pass.kss").status, 0);
  const auto runTime = std::chrono::steady_clock::now() - started;
  std::map<std::string, std::string> complete;
  for (const auto& name : outputs) complete[name] = readFile(folder_ / name).value_or("");
  const std::string old = "from an earlier run\r\n";
  for (const auto& name : outputs) writeFile(folder_ / name, old);

  std::mt19937 random(20240501);
  const auto maxMicros = std::chrono::duration_cast<std::chrono::microseconds>(runTime).count();
  std::uniform_int_distribution<long long> moment(0, std::max<long long>(maxMicros, 1));
  for (int run = 0; run < 30; ++run) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::chdir(folder_.c_str()) != 0) ::_exit(126);
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::setenv("LC_ALL", "C", 1);
      ::execl(decode_.c_str(), decode_.c_str(), "--log", "pass.log", "pass.kss", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);

    for (const auto& entry : entryNames(folder_)) {
      if (entry == "pass.kss" || outputs.contains(entry)) continue;
      const bool temporary = std::any_of(outputs.begin(), outputs.end(), [&](const std::string& name) {
        return entry.starts_with("." + name + ".tmp-");
      });
      EXPECT_TRUE(temporary) << "run " << run << ": stray file " << entry;
    }
    for (const auto& name : outputs) {
      ASSERT_TRUE(fs::exists(folder_ / name)) << "run " << run << ": " << name << " is gone";
      const std::string now = readFile(folder_ / name).value_or("<unreadable>");
      EXPECT_TRUE(now == old || now == complete[name]) << "run " << run << ": " << name << " is neither";
    }
  }

  ASSERT_EQ(decode("--log pass.log pass.kss").status, 0);
  std::set<std::string> expected = outputs;
  expected.insert("pass.kss");
  EXPECT_EQ(entryNames(folder_), expected);
  for (const auto& name : outputs) EXPECT_EQ(readFile(folder_ / name), complete[name]) << name;
}

TEST_F(VornalDecodeTest, ALocaleThatIsNotInstalledGivesThePoint) {
  const auto pass = generate("pass.kss", "--count 2");
  // An empty locale folder: no locale of that name exists, whatever its name says.
  fs::create_directory(capture_.path() / "no-locales");
  const Result result =
      decode(quote(pass), "LOCPATH=" + quote((capture_.path() / "no-locales").string()) + " LC_ALL=de_DE.UTF-8");
  ASSERT_EQ(result.status, 0) << result.err;
  const Imported imported({pass});
  EXPECT_EQ(readFile(folder_ / "pass_obc.csv"), vornal::exports::csvText(imported.store, vornal::telemetry::BeaconType(1), '.'));
}

TEST(DecimalSeparatorTest, OneByteSeparatorIsTakenOtherwiseAPoint) {
  const struct {
    const char* decimalPoint;
    char separator;
  } cases[] = {
      {".", '.'},
      {",", ','},
      {"", '.'},
      {nullptr, '.'},
      {"\xD9\xAB", '.'},  // ARABIC DECIMAL SEPARATOR: two bytes in UTF-8
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vornal::exports::decimalSeparatorOf(c.decimalPoint), c.separator)
        << (c.decimalPoint ? c.decimalPoint : "(null)");
  }
}

}  // namespace
