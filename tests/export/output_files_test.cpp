#include "export/output_files.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_files.h"
#include "support/unprivileged.h"

namespace vornal::exports {
namespace {

using test_support::handOver;
using test_support::readFile;
using test_support::runUnprivileged;
using test_support::TempFolder;
using test_support::writeFile;

TEST(OutputNames, CutAtTheFirstDotOfTheFileName) {
  struct Case {
    const char* input;
    const char* obcCsv;
    const char* tlm;
  };
  const Case cases[] = {
      {"/data/pass1.kss", "/data/pass1_obc.csv", "/data/pass1.tlm"},
      {"/home/jane.doe/pass.1.kss", "/home/jane.doe/pass_obc.csv", "/home/jane.doe/pass.tlm"},
      {"/pass.old/data.kss", "/pass.old/data_obc.csv", "/pass.old/data.tlm"},
      {"/data/pass", "/data/pass_obc.csv", "/data/pass.tlm"},
      {"/a.b/c.d/pass", "/a.b/c.d/pass_obc.csv", "/a.b/c.d/pass.tlm"},
      {"pass.kss", "pass_obc.csv", "pass.tlm"},
      {"pass", "pass_obc.csv", "pass.tlm"},
      {"./pass.kss", "./pass_obc.csv", "./pass.tlm"},
      {"../runs.old/pass.kss", "../runs.old/pass_obc.csv", "../runs.old/pass.tlm"},
      // Leading dots are part of the name, not its cut.
      {"/d/.kss", "/d/.kss_obc.csv", "/d/.kss.tlm"},
      {"/d/.pass.kss", "/d/.pass_obc.csv", "/d/.pass.tlm"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(csvFileName(c.input, telemetry::BeaconType(1)), c.obcCsv) << c.input;
    EXPECT_EQ(tlmFileName(c.input), c.tlm) << c.input;
  }
}

TEST(OutputNames, EveryTypeHasItsSuffix) {
  struct Case {
    telemetry::BeaconType type;
    const char* name;
  };
  const Case cases[] = {
      {telemetry::BeaconType(1), "/x/p_obc.csv"},    {telemetry::BeaconType(2), "/x/p_eps.csv"},    {telemetry::BeaconType(5), "/x/p_ax100.csv"},
      {telemetry::BeaconType(6), "/x/p_cam.csv"},    {telemetry::BeaconType(20), "/x/p_adcs0.csv"}, {telemetry::BeaconType(21), "/x/p_adcs_sensor.csv"},
      {telemetry::BeaconType(22), "/x/p_adcs2.csv"}, {telemetry::BeaconType(23), "/x/p_adcs3.csv"}, {telemetry::BeaconType(24), "/x/p_adcs4.csv"},
      {telemetry::BeaconType(25), "/x/p_adcs5.csv"}, {telemetry::BeaconType(26), "/x/p_adcs6.csv"},
      // Types the system does not know get no file name at all.
      {telemetry::BeaconType(0), ""},                {telemetry::BeaconType(3), ""},                {telemetry::BeaconType(27), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(csvFileName("/x/p.kss", c.type), c.name) << c.type;
}

TEST(WriteFileAtomically, WritesEveryByteAsGivenAndLeavesNoTemporaryFile) {
  TempFolder folder;
  const std::string content("a;\xE9\xFF;\r\n\0end\r\n", 13);
  const std::string path = folder.file("out.csv");

  EXPECT_EQ(writeFileAtomically(path, content), std::nullopt);
  EXPECT_EQ(readFile(path), content);
  EXPECT_EQ(folder.entries(), (std::set<std::string>{"out.csv"}));
}

TEST(WriteFileAtomically, ReplacesALongerFileWholeAndKeepsItsPermissions) {
  TempFolder folder;
  const std::string path = folder.file("out.tlm");
  writeFile(path, std::string(5000, 'x'));
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);

  EXPECT_EQ(writeFileAtomically(path, "new\r\n"), std::nullopt);

  EXPECT_EQ(readFile(path), "new\r\n");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640U);
  EXPECT_EQ(folder.entries(), (std::set<std::string>{"out.tlm"}));
}

TEST(WriteFileAtomically, FailureNamesTheFileAndItsReasonAndChangesNothing) {
  TempFolder folder;
  // A folder where the target is: rename cannot put a file over it.
  ASSERT_TRUE(std::filesystem::create_directory(folder.path() / "taken.csv"));
  writeFile(folder.file("taken.csv/inside"), "kept");

  struct Case {
    std::string path;
    const char* reason;
  };
  const Case cases[] = {
      {folder.file("missing/out.csv"), "No such file or directory"},
      {folder.file("taken.csv"), "Is a directory"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(writeFileAtomically(c.path, "data\r\n"),
              c.path + " could not be written: " + c.reason);
  }
  EXPECT_EQ(folder.entries(), (std::set<std::string>{"taken.csv"}));
  EXPECT_EQ(readFile(folder.file("taken.csv/inside")), "kept");
}

TEST(WriteFileAtomically, ReadOnlyFolderKeepsTheOldFile) {
  TempFolder folder;
  const std::string path = folder.file("pass.tlm");
  writeFile(path, "old report\r\n");
  ASSERT_TRUE(handOver(folder.path()));
  ASSERT_EQ(::chmod(folder.path().c_str(), 0555), 0);

  const auto run = runUnprivileged(folder.path(), [&]() -> std::vector<std::string> {
    if (auto failure = writeFileAtomically(path, "new report\r\n")) return {*failure};
    return {};
  });
  if (run.unavailable) GTEST_SKIP() << *run.unavailable;

  EXPECT_EQ(run.lines, (std::vector<std::string>{path + " could not be written: Permission denied"}));
  EXPECT_EQ(readFile(path), "old report\r\n");
  EXPECT_EQ(folder.entries(), (std::set<std::string>{"pass.tlm"}));
}

// A write that fails after the temporary file exists (here: the file size limit,
// which binds root too) must remove it and leave the old file alone.
TEST(WriteFileAtomically, FailedWriteRemovesTheTemporaryFile) {
  TempFolder folder;
  const std::string path = folder.file("pass_obc.csv");
  writeFile(path, "old\r\n");

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

  const std::optional<std::string> failure = writeFileAtomically(path, std::string(1000, 'v'));

  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, savedSignal);

  EXPECT_EQ(failure, path + " could not be written: File too large");
  EXPECT_EQ(readFile(path), "old\r\n");
  EXPECT_EQ(folder.entries(), (std::set<std::string>{"pass_obc.csv"}));
}

}  // namespace
}  // namespace vornal::exports
