// vornal-archive limits on both back ends: the rows of a pass with values
// placed beyond its limits are those of vornal-decode --limits.
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive_test_support.h"
#include "cli/archive_command.h"
#include "cli/batch_command.h"
#include "support/limits_pass.h"
#include "support/temp_files.h"

namespace {

namespace fs = std::filesystem;
using vornal::test_support::Backend;
using vornal::test_support::readFile;
using vornal::test_support::ScratchArchive;
using vornal::test_support::writeFile;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

class ArchiveLimitsTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (!scratch_.skipReason().empty()) GTEST_SKIP() << scratch_.skipReason();
    writeFile(pass_, vornal::test_support::limitsPassBytes());
    writeFile(limits_, vornal::test_support::kLimitsPassLimits);
  }

  Outcome archive(std::vector<std::string> args) {
    args.insert(args.begin() + 1, {"--archive", scratch_.location()});
    const std::vector<std::string_view> views(args.begin(), args.end());
    std::ostringstream out;
    std::ostringstream err;
    Outcome outcome;
    outcome.status = vornal::cli::runArchiveCommand(views, '.', out, err);
    outcome.out = out.str();
    outcome.err = err.str();
    return outcome;
  }

  ScratchArchive scratch_{GetParam()};
  const fs::path folder_ = scratch_.folder().path();
  const std::string pass_ = (folder_ / "pass.kss").string();
  const std::string limits_ = (folder_ / "limits.ini").string();
};

TEST_P(ArchiveLimitsTest, RowsOfAPassAreThoseOfTheBatchCommand) {
  // A second station's copy of the pass: each beacon still counts once.
  ASSERT_EQ(archive({"ingest", "--station", "alpha", pass_}).status, 0);
  ASSERT_EQ(archive({"ingest", "--station", "bravo", pass_}).status, 0);
  const std::string out = (folder_ / "out").string();
  const Outcome checked = archive({"limits", "--limits", limits_, "--out", out});
  ASSERT_EQ(checked.status, 0) << checked.err;
  const std::string file = out + "/archive_limits.csv";
  EXPECT_EQ(checked.out, file + " has been written\n"
                                "type 1: 3 values out of limits (1 red)\n"
                                "type 2: 3 values out of limits (1 red)\n"
                                "type 20: 4 values out of limits (3 red)\n");
  EXPECT_EQ(readFile(file).value_or("missing"), vornal::test_support::limitsPassCsv());

  // The batch command's file of the same pass, byte for byte.
  const std::vector<std::string_view> decodeArgs = {"--quiet", "--limits", limits_, pass_};
  std::istringstream in;
  std::ostringstream decodeOut;
  std::ostringstream decodeErr;
  ASSERT_EQ(vornal::cli::runCommand(decodeArgs, '.', in, decodeOut, decodeErr), 0) << decodeErr.str();
  EXPECT_EQ(readFile(file), readFile(folder_ / "pass_limits.csv"));
}

TEST_P(ArchiveLimitsTest, TheWindowAndTheStationChooseTheBeacons) {
  ASSERT_EQ(archive({"ingest", "--station", "alpha", pass_}).status, 0);
  // The pass starts 13:52:08; the first ten beacons share that reception time.
  const Outcome early = archive({"limits", "--limits", limits_, "--to", "2026-04-17 13:52:08", "--name", "early",
                                 "--out", folder_.string()});
  ASSERT_EQ(early.status, 0) << early.err;
  EXPECT_EQ(early.out, (folder_ / "early_limits.csv").string() + " has been written\n"
                                                                   "type 20: 1 value out of limits (1 red)\n");
  const Outcome elsewhere = archive({"limits", "--limits", limits_, "--station", "beta", "--name", "beta",
                                     "--out", folder_.string()});
  ASSERT_EQ(elsewhere.status, 0) << elsewhere.err;
  EXPECT_EQ(readFile(folder_ / "beta_limits.csv"), "time;obc_time;type;position;field;value;level;limit;\r\n");
}

TEST_P(ArchiveLimitsTest, LineProtocolCarriesEveryRowWithItsReceptionTime) {
  ASSERT_EQ(archive({"ingest", "--station", "alpha", pass_}).status, 0);
  const Outcome checked = archive({"limits", "--limits", limits_, "--format", "influx", "--out", folder_.string()});
  ASSERT_EQ(checked.status, 0) << checked.err;
  const std::string lines = readFile(folder_ / "archive_limits.lp").value_or("");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 10);
  EXPECT_NE(lines.find("limits,type=20,field=adcs0.ext_mag_temp,level=red position=1i,limit=\"not a number\","
                       "obc_time=\"2026-04-17 13:52:50\" 1776433928000000000\n"),
            std::string::npos)
      << lines;
  EXPECT_NE(lines.find("limits,type=1,field=obc.temperatue_a,level=red position=4i,value=-25,limit=\"red_low -20\","),
            std::string::npos)
      << lines;
}

TEST_P(ArchiveLimitsTest, AMissingLimitsFileOrOptionIsNamed) {
  ASSERT_EQ(archive({"ingest", "--station", "alpha", pass_}).status, 0);
  const Outcome missing = archive({"limits", "--limits", (folder_ / "none.ini").string(), "--out", folder_.string()});
  EXPECT_EQ(missing.status, vornal::cli::kExitFileError);
  EXPECT_NE(missing.err.find("none.ini could not be read: No such file or directory"), std::string::npos)
      << missing.err;
  EXPECT_EQ(archive({"limits", "--out", folder_.string()}).status, vornal::cli::kExitUsage);
  EXPECT_EQ(archive({"limits", "--limits", limits_}).status, vornal::cli::kExitUsage);
  EXPECT_EQ(archive({"limits", "--limits", limits_, "--type", "1", "--out", "x"}).status, vornal::cli::kExitUsage);
  EXPECT_EQ(archive({"export", "--limits", limits_, "--out", "x"}).status, vornal::cli::kExitUsage);
}

INSTANTIATE_TEST_SUITE_P(Backends, ArchiveLimitsTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         vornal::test_support::backendName);

}  // namespace
