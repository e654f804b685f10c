// vornal-archive as a process and in-process: exit statuses, the CSV export
// against vornal-decode's, concurrent ingests, ingests killed midway and
// archives that cannot be used.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include "version.h"

#include "archive/archive.h"
#include "archive/archive_test_support.h"
#include "cli/archive_command.h"
#include "export/output_files.h"
#include "telemetry/beacon_definitions.h"
#include "support/gr_satellites_print.h"
#include "support/temp_files.h"
#include "support/unprivileged.h"

namespace {

namespace fs = std::filesystem;
using vornal::test_support::Backend;
using vornal::test_support::ScratchArchive;
using vornal::test_support::TempFolder;
using vornal::test_support::readFile;

std::string programPath(const char* variable, const char* builtIn) {
  const char* overridden = std::getenv(variable);
  return overridden != nullptr && *overridden != '\0' ? overridden : builtIn;
}

const std::string kArchive = programPath("VORNAL_ARCHIVE", VORNAL_ARCHIVE_PATH);
const std::string kDecode = programPath("VORNAL_DECODE", VORNAL_DECODE_PATH);
const std::string kSamplePass = fs::absolute("examples/sample-pass.kss").string();

// Starts the program with the arguments (no shell), in the C locale, its output
// in files of the folder named by tag.
pid_t spawn(const std::string& program, const std::vector<std::string>& args, const fs::path& folder,
            const std::string& tag, const fs::path& input = {}) {
  const std::string out = (folder / (tag + ".out")).string();
  const std::string err = (folder / (tag + ".err")).string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(outFd, 1);
    ::dup2(errFd, 2);
    if (!input.empty()) ::dup2(::open(input.c_str(), O_RDONLY), 0);
    ::chdir(folder.c_str());
    ::setenv("LC_ALL", "C", 1);
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

Result finish(pid_t pid, const fs::path& folder, const std::string& tag) {
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readFile(folder / (tag + ".out")).value_or(""),
          readFile(folder / (tag + ".err")).value_or("")};
}

Result run(const std::string& program, const std::vector<std::string>& args, const fs::path& folder,
           const fs::path& input = {}) {
  return finish(spawn(program, args, folder, "run", input), folder, "run");
}

std::string generate(const fs::path& folder, const std::string& name, const std::vector<std::string>& options) {
  const std::string path = (folder / name).string();
  std::vector<std::string> args = options;
  args.push_back(path);
  const fs::path genpass = fs::path(kArchive).parent_path() / "vornal-genpass";
  EXPECT_EQ(run(genpass.string(), args, folder).status, 0);
  return path;
}

Result inProcess(const std::vector<std::string>& args) {
  const std::vector<std::string_view> views(args.begin(), args.end());
  std::ostringstream out;
  std::ostringstream err;
  Result result;
  result.status = vornal::cli::runArchiveCommand(views, '.', out, err);
  result.out = out.str();
  result.err = err.str();
  return result;
}

class VornalArchiveTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (!scratch_.skipReason().empty()) GTEST_SKIP() << scratch_.skipReason();
    ASSERT_TRUE(fs::is_regular_file(kArchive)) << kArchive;
  }
  Result archive(std::vector<std::string> args, const fs::path& input = {}) {
    args.insert(args.begin() + 1, {"--archive", scratch_.location()});
    return run(kArchive, args, folder_, input);
  }
  std::int64_t count(const std::string& table) { return std::stoll(scratch_.value("SELECT count(*) FROM " + table)); }

  ScratchArchive scratch_{GetParam()};
  const fs::path folder_ = scratch_.folder().path();
};

TEST_P(VornalArchiveTest, StandardInputIsReadAsAFile) {
  const Result piped = archive({"ingest", "--station", "alpha", "-"}, kSamplePass);
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_NE(piped.out.find("type 1 (OBC Beacon): 20 added, 0 already present\n"), std::string::npos);
  const Result again = archive({"ingest", "--station", "alpha", kSamplePass});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("type 1 (OBC Beacon): 0 added, 20 already present\n"), std::string::npos);
  EXPECT_NE(again.out.find("receptions added: 0\n"), std::string::npos);
}

TEST_P(VornalArchiveTest, CsvExportOfAPassIsByteIdenticalToVornalDecodes) {
  const fs::path pass = folder_ / "pass.kss";
  fs::copy_file(kSamplePass, pass);
  const Result ingested = archive({"ingest", "--station", "alpha", pass.string()});
  ASSERT_EQ(ingested.status, 0) << ingested.err;
  EXPECT_NE(ingested.out.find("type 1 (OBC Beacon): 20 added, 0 already present\n"), std::string::npos);
  // A second station's copy of the pass: every beacon is still one row.
  const Result copy = archive({"ingest", "--station", "beta", pass.string()});
  ASSERT_EQ(copy.status, 0) << copy.err;
  EXPECT_NE(copy.out.find("receptions added: 220\n"), std::string::npos) << copy.out;
  ASSERT_EQ(run(kDecode, {pass.string()}, folder_).status, 0);
  const Result exported = archive({"export", "--out", (folder_ / "out").string()});
  ASSERT_EQ(exported.status, 0) << exported.err;

  int compared = 0;
  for (const auto& entry : fs::directory_iterator(folder_)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("pass_") || !name.ends_with(".csv")) continue;
    const auto expected = readFile(entry.path());
    const auto actual = readFile(folder_ / "out" / ("archive" + name.substr(4)));
    ASSERT_TRUE(actual) << name;
    EXPECT_EQ(*actual, *expected) << name;
    ++compared;
  }
  EXPECT_EQ(compared, 11);

  // Line protocol: one line per beacon, tagged with the station of the
  // reception that counts (the first ingested of two at one time), named
  // after --name.
  const Result influx = archive({"export", "--format", "influx", "--name", "pass", "--type", "26", "--out", "lp"});
  ASSERT_EQ(influx.status, 0) << influx.err;
  const auto lines = readFile(folder_ / "lp" / "pass.lp");
  ASSERT_TRUE(lines);
  EXPECT_EQ(std::count(lines->begin(), lines->end(), '\n'), 20);
  EXPECT_TRUE(lines->starts_with("ADCS\\ Beacon\\ 6,station=alpha obc_time=\"")) << lines->substr(0, 80);
  EXPECT_EQ(lines->find("station=beta"), std::string::npos);

  // Each reception: both stations' rows, the earlier ingested first at each time.
  const Result each = archive({"export", "--each-reception", "--type", "1", "--out", (folder_ / "each").string()});
  ASSERT_EQ(each.status, 0) << each.err;
  const auto once = readFile(folder_ / "out" / "archive_obc.csv");
  const auto twice = readFile(folder_ / "each" / "archive_obc.csv");
  ASSERT_TRUE(once && twice);
  std::istringstream onceLines(*once);
  std::string header;
  std::getline(onceLines, header);
  std::string expected = header + "\n";
  for (std::string line; std::getline(onceLines, line);) expected += line + "\n" + line + "\n";
  EXPECT_EQ(*twice, expected);
  const Result eachInflux =
      archive({"export", "--each-reception", "--format", "influx", "--type", "26", "--out", "lp2"});
  ASSERT_EQ(eachInflux.status, 0) << eachInflux.err;
  const auto both = readFile(folder_ / "lp2" / "archive.lp");
  ASSERT_TRUE(both);
  EXPECT_EQ(std::count(both->begin(), both->end(), '\n'), 40);
}

// Every line of a CSV file without its first column, the reception time.
std::string withoutTimeColumn(const std::string& csv) {
  std::string rest;
  std::size_t start = 0;
  while (start < csv.size()) {
    std::size_t end = csv.find('\n', start);
    if (end == std::string::npos) end = csv.size();
    const std::size_t from = std::min(csv.find(';', start), end);
    rest += csv.substr(from, end + 1 - from);
    start = end + 1;
  }
  return rest;
}

TEST_P(VornalArchiveTest, AGrSatellitesPrintIsArchivedAsTheKissFileItCameFromButForTheTime) {
  const std::string pass = generate(folder_, "pass.kss", {"--count", "6", "--seed", "3"});
  const std::string bytes = readFile(pass).value();
  std::ofstream(folder_ / "print.txt") << vornal::test_support::grSatellitesHexdump(
      std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  const Result ingested = archive({"ingest", "--station", "alpha", "print.txt"});
  ASSERT_EQ(ingested.status, 0) << ingested.err;
  EXPECT_EQ(ingested.err, "");
  EXPECT_NE(ingested.out.find("receptions added: 66\n"), std::string::npos) << ingested.out;
  ASSERT_EQ(run(kDecode, {pass}, folder_).status, 0);
  ASSERT_EQ(archive({"export", "--out", (folder_ / "out").string()}).status, 0);
  int compared = 0;
  for (const auto& entry : fs::directory_iterator(folder_)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("pass_") || !name.ends_with(".csv")) continue;
    const auto actual = readFile(folder_ / "out" / ("archive" + name.substr(4)));
    ASSERT_TRUE(actual) << name;
    EXPECT_EQ(withoutTimeColumn(*actual), withoutTimeColumn(readFile(entry.path()).value())) << name;
    ++compared;
  }
  EXPECT_EQ(compared, 11);
}

TEST_P(VornalArchiveTest, AFileWithoutFramesIsNamedAndFailsTheIngestThatAddsNothing) {
  std::ofstream(folder_ / "notes.txt") << "station log\nno frames today\n";
  std::ofstream(folder_ / "empty.kss");
  const std::string pass = generate(folder_, "pass.kss", {"--count", "2"});
  struct Case {
    const char* name;
    std::vector<std::string> files;
    int status;
    std::string err;
  };
  const std::string named = "vornal-archive: notes.txt: no frames found (read as kiss)\n";
  for (const Case& c : {Case{"alone", {"notes.txt"}, 1, named},
                        Case{"with a pass that adds", {"notes.txt", pass}, 0, named},
                        Case{"with a pass already there", {"notes.txt", pass}, 1, named},
                        Case{"an empty file", {"empty.kss"}, 0, ""}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"ingest", "--station", "alpha"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    const Result result = archive(args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.err);
  }
}

// Exports are written a piece at a time as the records come: a file of many
// pieces is the same as one made whole.
TEST_P(VornalArchiveTest, AnExportOfManyPiecesIsWhole) {
  const std::string pass = generate(folder_, "big.kss", {"--count", "400"});
  ASSERT_EQ(archive({"ingest", "--station", "alpha", pass}).status, 0);
  ASSERT_EQ(run(kDecode, {pass}, folder_).status, 0);
  const Result exported = archive({"export", "--out", (folder_ / "out").string()});
  ASSERT_EQ(exported.status, 0) << exported.err;
  std::size_t largest = 0;
  for (const vornal::telemetry::BeaconType type : vornal::telemetry::kBeaconTypes) {
    const std::string suffix(vornal::exports::csvSuffix(type));
    const auto expected = readFile(folder_ / ("big" + suffix));
    ASSERT_TRUE(expected) << suffix;
    largest = std::max(largest, expected->size());
    EXPECT_EQ(readFile(folder_ / "out" / ("archive" + suffix)), expected) << suffix;
  }
  EXPECT_GT(largest, std::size_t{4} << 16);  // several pieces

  const Result influx = archive({"export", "--format", "influx", "--out", (folder_ / "lp").string()});
  ASSERT_EQ(influx.status, 0) << influx.err;
  const auto lines = readFile(folder_ / "lp" / "archive.lp");
  ASSERT_TRUE(lines);
  EXPECT_EQ(std::count(lines->begin(), lines->end(), '\n'), 400 * 11);
  EXPECT_TRUE(lines->ends_with("\n"));
}

TEST_P(VornalArchiveTest, ConcurrentIngestsLoseAndDoubleNothing) {
  // Overlapping inputs: b repeats a's beacons (same seed) and adds its own.
  const std::string a = generate(folder_, "a.kss", {"--count", "150"});
  const std::string b = generate(folder_, "b.kss", {"--count", "300"});
  const std::string c = generate(folder_, "c.kss", {"--count", "150", "--seed", "2"});
  struct Job {
    std::string station;
    std::vector<std::string> files;
  };
  std::vector<Job> jobs = {{"alpha", {a, b}}, {"beta", {b}}};
  if (GetParam() == Backend::Postgres) jobs.insert(jobs.end(), {{"alpha", {b, c}}, {"gamma", {c, a}}});

  // What the same ingests give one after the other.
  ScratchArchive sequential(GetParam());
  for (const Job& job : jobs) {
    std::vector<std::string> args = {"ingest", "--archive", sequential.location(), "--station", job.station};
    args.insert(args.end(), job.files.begin(), job.files.end());
    ASSERT_EQ(run(kArchive, args, folder_).status, 0);
  }

  // Created before the race (by a writer: looking creates nothing), so that
  // the race is about the frames.
  ASSERT_NE(vornal::archive::openArchive(scratch_.location()), nullptr);
  std::vector<pid_t> pids;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    std::vector<std::string> args = {"ingest", "--archive", scratch_.location(), "--station", jobs[i].station};
    args.insert(args.end(), jobs[i].files.begin(), jobs[i].files.end());
    pids.push_back(spawn(kArchive, args, folder_, "job" + std::to_string(i)));
  }
  for (std::size_t i = 0; i < pids.size(); ++i) {
    const Result result = finish(pids[i], folder_, "job" + std::to_string(i));
    EXPECT_EQ(result.status, 0) << result.err;
  }
  for (const char* table : {"frames", "receptions", "beacon_obc", "beacon_adcs6"}) {
    EXPECT_EQ(count(table), std::stoll(sequential.value(std::string("SELECT count(*) FROM ") + table))) << table;
  }
  EXPECT_EQ(scratch_.value("SELECT count(*) FROM (SELECT frame_id, station, rx_time FROM receptions "
                           "GROUP BY frame_id, station, rx_time HAVING count(*) > 1) d"),
            "0");
}

TEST_P(VornalArchiveTest, AnIngestKilledAtAnyMomentLeavesTheArchiveAsBeforeOrAfter) {
  const std::string pass = generate(folder_, "pass.kss", {"--count", "800"});
  ASSERT_NE(vornal::archive::openArchive(scratch_.location()), nullptr);
  // How long one ingest takes here, to spread the kills over it.
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(archive({"ingest", "--station", "timing", pass}).status, 0);
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  const std::int64_t frames = count("frames");
  const std::int64_t perIngest = count("receptions");
  ASSERT_GT(perIngest, 0);

  std::mt19937 random(12345);
  std::uniform_int_distribution<std::int64_t> delay(0, took.count() * 5 / 4);
  int killedMidway = 0;
  for (int round = 0; round < 24; ++round) {
    const std::int64_t before = count("receptions");
    const pid_t pid = spawn(kArchive, {"ingest", "--archive", scratch_.location(), "--station",
                                       "station" + std::to_string(round), pass},
                            folder_, "kill");
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    ::kill(pid, SIGKILL);
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    if (WIFSIGNALED(raw)) ++killedMidway;
    const std::int64_t after = count("receptions");
    EXPECT_TRUE(after == before || after == before + perIngest) << "round " << round << ": " << before << " -> " << after;
    EXPECT_EQ(count("frames"), frames);
    if (GetParam() == Backend::Sqlite) {
      EXPECT_EQ(scratch_.value("PRAGMA integrity_check"), "ok");
    }
  }
  EXPECT_GT(killedMidway, 0);
  // Still a working archive.
  EXPECT_EQ(archive({"ingest", "--station", "last", pass}).status, 0);
  EXPECT_EQ(scratch_.value("SELECT count(*) FROM receptions WHERE station = 'last'"), std::to_string(perIngest));
}

TEST_P(VornalArchiveTest, CheckFindsASoundArchiveSoundOrLeavesItToTheServer) {
  ASSERT_EQ(archive({"ingest", "--station", "alpha", kSamplePass}).status, 0);
  const Result check = archive({"check"});
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_NE(check.out.find(GetParam() == Backend::Sqlite ? ": no damage found\n" : ": the server checks its own pages"),
            std::string::npos)
      << check.out;
}

INSTANTIATE_TEST_SUITE_P(Backends, VornalArchiveTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         vornal::test_support::backendName);

TEST(VornalArchiveUsageTest, BadArgumentsExitWithTwoAndAreNamed) {
  struct Case {
    std::vector<std::string> args;
    const char* named;
  };
  const Case cases[] = {
      {{}, "no action"},
      {{"erase"}, "erase"},
      {{"ingest"}, "no FILE"},
      {{"ingest", "--type", "1", "a.kss"}, "--type"},
      {{"ingest", "--station", "a\nb", "a.kss"}, "--station"},
      {{"export"}, "--out"},
      {{"export", "--out", "d", "--from", "2026-04-31"}, "2026-04-31"},
      {{"export", "--out", "d", "--to", "yesterday"}, "yesterday"},
      {{"export", "--out", "d", "--type", "3"}, "--type"},
      {{"export", "--out", "d", "--format", "json"}, "json"},
      {{"export", "--out", "d", "--name", "../x"}, "../x"},
      {{"ingest", "--each-reception", "a.kss"}, "--each-reception"},
      {{"info", "--each-reception"}, "--each-reception"},
      {{"export", "--out"}, "--out needs a value"},
      {{"info", "extra"}, "extra"},
      {{"info", "--archive", ""}, "--archive"},
  };
  for (const Case& c : cases) {
    const Result result = inProcess(c.args);
    EXPECT_EQ(result.status, 2) << c.named;
    EXPECT_NE(result.err.find(c.named), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("Usage: vornal-archive"), std::string::npos);
  }
  const Result help = inProcess({"export", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: vornal-archive"));
  const Result version = inProcess({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "vornal-archive " + std::string(vornal::kVersion) + "\n");
}

TEST(VornalArchiveTimeTest, ADateCoversItsWholeDay) {
  const auto day = vornal::cli::parseTimeArgument("2026-04-17");
  ASSERT_TRUE(day);
  EXPECT_EQ(day->begin, 1776384000);
  EXPECT_EQ(day->end, 1776384000 + 86400);
  const auto second = vornal::cli::parseTimeArgument("2026-04-17 13:52:08");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->end - second->begin, 1);
}

TEST(VornalArchiveFailureTest, AFileOfGarbageIsNamedAndLeftAsItWas) {
  TempFolder folder;
  fs::create_directory(folder.path() / "db");
  const std::string path = folder.file("db/archive.sqlite");
  const std::string garbage(8192, 'x');
  vornal::test_support::writeFile(path, garbage);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"ingest", "--archive", path, kSamplePass}, {"info", "--archive", path}}) {
    const Result result = run(kArchive, args, folder.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(path), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("not a database"), std::string::npos) << result.err;
  }
  EXPECT_EQ(readFile(path), garbage);
  EXPECT_EQ(vornal::test_support::entryNames(folder.path() / "db"), std::set<std::string>{"archive.sqlite"});
}

TEST(VornalArchiveFailureTest, AReadOnlyArchiveIsNamedAndLeftAsItWas) {
  TempFolder folder;
  const std::string path = folder.file("archive.sqlite");
  ASSERT_EQ(inProcess({"ingest", "--archive", path, "--station", "a", kSamplePass}).status, 0);
  const auto before = readFile(path);
  ASSERT_TRUE(vornal::test_support::handOver(folder.path()));
  ::chmod(path.c_str(), 0444);
  const auto outcome = vornal::test_support::runUnprivileged(folder.path(), [&] {
    const Result result = inProcess({"ingest", "--archive", path, "--station", "b", kSamplePass});
    return std::vector<std::string>{std::to_string(result.status), result.err};
  });
  if (outcome.unavailable) GTEST_SKIP() << *outcome.unavailable;
  ASSERT_EQ(outcome.lines.size(), 2u);
  EXPECT_EQ(outcome.lines[0], "1");
  EXPECT_NE(outcome.lines[1].find(path), std::string::npos) << outcome.lines[1];
  EXPECT_NE(outcome.lines[1].find("readonly"), std::string::npos) << outcome.lines[1];
  EXPECT_EQ(readFile(path), before);
}

TEST(VornalArchiveFailureTest, AnUnreachableServerIsNamedWithoutItsPassword) {
  // Port 1 on the loopback: nothing listens there.
  const Result result =
      inProcess({"info", "--archive", "postgresql://station:hunter2@127.0.0.1:1/archive?connect_timeout=5"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("postgresql://station:***@127.0.0.1:1/archive"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("could not be reached"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("hunter2"), std::string::npos) << result.err;
}

// Passwords that libpq reads in unusual places, or that an unescaped "@" or "/"
// makes ambiguous: whatever the command says names the server without them.
// Nothing listens on port 1 of the loopback, so every connection fails at once.
TEST(VornalArchiveFailureTest, NoMessageHoldsThePassword) {
  struct Case {
    std::string location;
    std::vector<std::string> secret;  // no part of the output holds any of these
  };
  const std::vector<Case> cases = {
      {"postgresql://q1:pa?ss1@127.0.0.1:1/db", {"pa?ss1", "ss1"}},
      {"postgresql://q1:pa#ss2@127.0.0.1:1/db", {"pa#ss2", "ss2"}},
      {"postgresql://q1:pa%2Fss3@127.0.0.1:1/db", {"pa/ss3", "pa%2Fss3", "ss3"}},
      {"postgresql://q1:pa%40ss4@127.0.0.1:1/db", {"pa@ss4", "pa%40ss4", "ss4"}},
      {"postgresql://q1:left/right5@127.0.0.1:1/db", {"left", "right5"}},
      {"postgresql://q1:left@right6@127.0.0.1:1/db", {"left", "right6"}},
      {"postgresql://q1@127.0.0.1:1/db?pass%77ord=hidden7", {"hidden7"}},
      {"POSTGRESQL://q1:hidden8@127.0.0.1:1/db", {"hidden8"}},
      {"Postgres://q1:hidden9@127.0.0.1:1/db?sslmode=disable", {"hidden9"}},
      {"postgresql://q1@127.0.0.1:1/db?password=hidden10&sslpassword=hidden11", {"hidden10", "hidden11"}},
      {"postgresql://q1:hid%zzden12@127.0.0.1:1/db", {"hid%zz", "zzden12"}},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    const std::string shown = vornal::archive::maskedLocation(c.location);
    const std::string kept = vornal::archive::locationWithoutPassword(c.location);
    std::string said;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"info", "--archive", c.location}, {"check", "--archive", c.location},
          {"ingest", "--archive", c.location, "--station", "a", kSamplePass},
          {"export", "--archive", c.location, "--out", folder.path().string()}}) {
      const Result result = inProcess(args);
      EXPECT_EQ(result.status, 1) << args[0];
      said += result.out + result.err;
    }
    EXPECT_NE(said.find("postgresql://"), std::string::npos) << said;
    for (const std::string& secret : c.secret) {
      EXPECT_EQ(shown.find(secret), std::string::npos) << shown;
      EXPECT_EQ(kept.find(secret), std::string::npos) << kept;
      EXPECT_EQ(said.find(secret), std::string::npos) << said;
    }
  }
}

// Writers create, readers do not: looking at something that is not an archive
// names it and leaves it (and its folder) exactly as it was.
TEST(VornalArchiveReaderTest, WhatIsNotAnArchiveIsNamedAndLeftAlone) {
  TempFolder folder;
  const fs::path db = folder.path() / "db";
  fs::create_directory(db);
  // Another program's SQLite file, in the rollback-journal mode it chose.
  const std::string foreign = (db / "other.sqlite").string();
  sqlite3* handle = nullptr;
  ASSERT_EQ(sqlite3_open(foreign.c_str(), &handle), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(handle, "CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('mine')", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(handle);
  const auto foreignBytes = readFile(foreign);
  const std::string typo = (db / "typo.sqlite").string();
  struct Case {
    std::string path;
    std::string reason;
  };
  for (const Case& c : {Case{typo, "could not be opened"}, Case{foreign, "not an archive"}}) {
    SCOPED_TRACE(c.path);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"info", "--archive", c.path}, {"check", "--archive", c.path},
          {"export", "--archive", c.path, "--out", (folder.path() / "out").string()}}) {
      const Result result = run(kArchive, args, folder.path());
      EXPECT_EQ(result.status, 1) << args[0];
      EXPECT_NE(result.err.find(c.path), std::string::npos) << result.err;
      EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
    }
  }
  // Not even a writer turns another program's file into an archive.
  const Result ingest = run(kArchive, {"ingest", "--archive", foreign, kSamplePass}, folder.path());
  EXPECT_EQ(ingest.status, 1);
  EXPECT_NE(ingest.err.find("not an archive"), std::string::npos) << ingest.err;
  EXPECT_EQ(readFile(foreign), foreignBytes);
  EXPECT_EQ(vornal::test_support::entryNames(db), std::set<std::string>{"other.sqlite"});

  const bool journalBefore = fs::exists("/dev/null-journal");
  const Result null = run(kArchive, {"info", "--archive", "/dev/null"}, folder.path());
  EXPECT_EQ(null.status, 1);
  EXPECT_NE(null.err.find("/dev/null: not an archive"), std::string::npos) << null.err;
  if (!journalBefore) {
    EXPECT_FALSE(fs::exists("/dev/null-journal"));
  }
}

// An archive on read-only media, or another user's in a folder not ours, is
// read; read as unchanging only while no -wal file shows a writer at work.
TEST(VornalArchiveReaderTest, AReadOnlyArchiveCanBeRead) {
  TempFolder folder;
  const fs::path media = folder.path() / "media";
  fs::create_directory(media);
  const std::string path = (media / "archive.sqlite").string();
  ASSERT_EQ(inProcess({"ingest", "--archive", path, "--station", "a", kSamplePass}).status, 0);
  ASSERT_EQ(vornal::test_support::entryNames(media), std::set<std::string>{"archive.sqlite"});
  const auto before = readFile(path);
  ASSERT_TRUE(vornal::test_support::handOver(folder.path()));
  ::chmod(path.c_str(), 0444);
  ::chmod(media.c_str(), 0555);
  const auto look = [&] {
    return vornal::test_support::runUnprivileged(folder.path(), [&] {
      const Result info = inProcess({"info", "--archive", path});
      const Result check = inProcess({"check", "--archive", path});
      return std::vector<std::string>{std::to_string(info.status), info.out + info.err,
                                      std::to_string(check.status), check.out + check.err};
    });
  };
  const auto clean = look();
  if (clean.unavailable) GTEST_SKIP() << *clean.unavailable;
  ASSERT_EQ(clean.lines.size(), 4u);
  EXPECT_EQ(clean.lines[0], "0") << clean.lines[1];
  EXPECT_NE(clean.lines[1].find("type 1 (OBC Beacon): 20 frames"), std::string::npos) << clean.lines[1];
  EXPECT_EQ(clean.lines[2], "0") << clean.lines[3];
  EXPECT_EQ(readFile(path), before);

  // A writer's log beside it: what the file holds may not be all there is.
  ::chmod(media.c_str(), 0755);
  vornal::test_support::writeFile(path + "-wal", std::string());
  ::chmod(media.c_str(), 0555);
  const auto busy = look();
  ASSERT_EQ(busy.lines.size(), 4u);
  EXPECT_EQ(busy.lines[0], "1") << busy.lines[1];
  EXPECT_NE(busy.lines[1].find(path), std::string::npos) << busy.lines[1];
  ::chmod(media.c_str(), 0755);
}

TEST(VornalArchiveCheckTest, ADamagedPageIsNamed) {
  TempFolder folder;
  const std::string path = folder.file("archive.sqlite");
  ASSERT_EQ(inProcess({"ingest", "--archive", path, "--station", "a", kSamplePass}).status, 0);
  const Result sound = inProcess({"check", "--archive", path});
  EXPECT_EQ(sound.status, 0) << sound.err;
  EXPECT_EQ(sound.out, path + ": no damage found\n");

  // The last page's header overwritten: a page the ingest wrote, which an
  // ingest that does not touch it would never notice.
  std::string bytes = readFile(path).value_or("");
  ASSERT_GT(bytes.size(), 2u * 16384);
  const std::size_t last = bytes.size() - 16384;
  for (std::size_t i = 0; i < 12; ++i) bytes[last + i] = static_cast<char>(0xFF);
  vornal::test_support::writeFile(path, bytes);
  const Result damaged = inProcess({"check", "--archive", path});
  EXPECT_EQ(damaged.status, 1);
  EXPECT_NE(damaged.err.find(path + " is damaged: "), std::string::npos) << damaged.err;
  EXPECT_EQ(readFile(path), bytes);
}

// A station and a file whose names are not UTF-8: both back ends take them,
// export the same bytes, and info shows those bytes escaped.
TEST(VornalArchiveNamesTest, NamesThatAreNotUtf8GoInAndOutAlikeOnBothBackEnds) {
  ScratchArchive sqlite(Backend::Sqlite);
  ScratchArchive postgres(Backend::Postgres);
  if (!postgres.skipReason().empty()) GTEST_SKIP() << postgres.skipReason();
  const fs::path folder = sqlite.folder().path();
  const std::string pass = (folder / "pass-\xE9t\xE9.kss").string();
  fs::copy_file(kSamplePass, pass);
  const std::string station = "st\xE9tion";
  std::vector<std::string> exports;
  for (const ScratchArchive* scratch : {&sqlite, &postgres}) {
    SCOPED_TRACE(scratch->location());
    const Result ingest = run(kArchive, {"ingest", "--archive", scratch->location(), "--station", station, pass}, folder);
    ASSERT_EQ(ingest.status, 0) << ingest.err;
    const Result info = run(kArchive, {"info", "--archive", scratch->location()}, folder);
    EXPECT_NE(info.out.find("  station st\\xE9tion: 20 receptions"), std::string::npos) << info.out;
    const fs::path out = folder / ("out" + std::to_string(exports.size()));
    const Result exported = run(kArchive, {"export", "--archive", scratch->location(), "--station", station,
                                           "--format", "influx", "--out", out.string()}, folder);
    ASSERT_EQ(exported.status, 0) << exported.err;
    exports.push_back(readFile(out / "archive.lp").value_or(""));
    EXPECT_NE(exports.back().find(",station=" + station + " "), std::string::npos);
  }
  EXPECT_EQ(exports[0], exports[1]);
}

// An export file never takes the place of the archive it is read from (nor of
// the files SQLite keeps beside it), however the two are named.
TEST(VornalArchiveFailureTest, AnExportNeverReplacesTheArchive) {
  TempFolder folder;
  struct Case {
    std::string archive;  // the archive's file name, in the export folder
    std::vector<std::string> options;
    std::string clash;  // the export file that is not written
  };
  const Case cases[] = {
      {"archive_obc.csv", {}, "./archive_obc.csv"},
      {"archive.lp", {"--format", "influx"}, "./archive.lp"},
      {"pass_obc.csv", {"--name", "pass"}, "./pass_obc.csv"},
  };
  for (const Case& c : cases) {
    const std::string path = folder.file(c.archive);
    ASSERT_EQ(inProcess({"ingest", "--archive", path, "--station", "a", kSamplePass}).status, 0);
    const auto before = readFile(path);
    std::vector<std::string> args = {"export", "--archive", c.archive, "--out", "."};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Result result = run(kArchive, args, folder.path());
    EXPECT_EQ(result.status, 1) << c.archive;
    EXPECT_NE(result.err.find("vornal-archive: " + c.clash + " is an input of this run and was not replaced\n"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(readFile(path), before) << c.archive;
    const Result info = run(kArchive, {"info", "--archive", c.archive}, folder.path());
    EXPECT_EQ(info.status, 0) << info.err;
  }
  // The other types' files are written.
  EXPECT_TRUE(fs::is_regular_file(folder.path() / "archive_eps.csv"));
}

// Output that never arrived is no success: every action fails when standard
// output does (a full disk), and says so.
TEST(VornalArchiveFailureTest, AFailedWriteToStandardOutputFailsEveryAction) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempFolder folder;
  const std::string path = folder.file("archive.sqlite");
  ASSERT_EQ(inProcess({"ingest", "--archive", path, "--station", "a", kSamplePass}).status, 0);
  // spawn writes standard output to "<tag>.out": here that is the full device.
  fs::create_symlink("/dev/full", folder.path() / "full.out");
  const std::vector<std::string> cases[] = {
      {"--help"},
      {"--version"},
      {"export", "--help"},
      {"info", "--archive", path},
      {"ingest", "--archive", path, "--station", "b", kSamplePass},
      {"export", "--archive", path, "--out", folder.file("csv")},
      {"export", "--archive", path, "--format", "influx", "--out", folder.file("lp")},
  };
  for (const std::vector<std::string>& args : cases) {
    int raw = 0;
    ::waitpid(spawn(kArchive, args, folder.path(), "full"), &raw, 0);
    // Not finish(): reading the output back would read the endless device.
    const Result result{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, "", readFile(folder.path() / "full.err").value_or("")};
    EXPECT_EQ(result.status, 1) << args[0];
    EXPECT_NE(result.err.find("vornal-archive: standard output could not be written: No space left on device\n"),
              std::string::npos)
        << args[0] << "\n" << result.err;
  }
}

TEST(VornalArchiveDefaultTest, TheDefaultArchiveLivesInTheDataFolder) {
  TempFolder folder;
  const std::string data = folder.file("data");
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  // Looking creates nothing, not even the folder; an ingest creates both.
  const Result before = inProcess({"info"});
  const bool folderBefore = fs::exists(data);
  const Result ingest = inProcess({"ingest", "--station", "a", kSamplePass});
  const Result result = inProcess({"info"});
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(before.status, 1);
  EXPECT_NE(before.err.find(data + "/vornal/archive.sqlite could not be opened"), std::string::npos) << before.err;
  EXPECT_FALSE(folderBefore);
  EXPECT_EQ(ingest.status, 0) << ingest.err;
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("archive: " + data + "/vornal/archive.sqlite"), std::string::npos) << result.out;
  EXPECT_TRUE(fs::is_regular_file(data + "/vornal/archive.sqlite"));
}

}  // namespace
