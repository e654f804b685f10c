// vornal-decode --limits: the file of values out of limits and the summary
// lines, for a pass with values placed on and beyond its limits.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/batch_command.h"
#include "cli/limits_report.h"
#include "support/limits_pass.h"
#include "support/temp_files.h"

namespace {

using vornal::test_support::readFile;
using vornal::test_support::TempFolder;
using vornal::test_support::writeFile;

// What one in-process run of the command left behind: its exit status and everything it wrote to
// standard output and standard error.
struct Outcome {
  // Stays minus one until runCommand returns, so an Outcome that was never filled in cannot pass
  // for a successful run.
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the command in this process, not as a child program. decimalSeparator takes the place of
// the locale's separator, so a test can ask for ',' without building a locale. Standard input is
// an empty stream.
Outcome decode(const std::vector<std::string>& args, char decimalSeparator = '.') {
  // The views point into args, which outlives the call, so they stay valid for all of runCommand.
  std::vector<std::string_view> views(args.begin(), args.end());
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  Outcome run;
  run.status = vornal::cli::runCommand(views, decimalSeparator, in, out, err);
  run.out = out.str();
  run.err = err.str();
  return run;
}

class LimitsReportTest : public ::testing::Test {
 protected:
  // Every test starts from the same pass and limits file. A test that needs other limits
  // overwrites limits_ before it runs the command.
  void SetUp() override {
    writeFile(pass_, vornal::test_support::limitsPassBytes());
    writeFile(limits_, vornal::test_support::kLimitsPassLimits);
  }
  TempFolder folder_;
  // Members are initialised in declaration order, so folder_ exists before these paths are formed
  // from it.
  const std::string pass_ = (folder_.path() / "pass.kss").string();
  const std::string limits_ = (folder_.path() / "limits.ini").string();
  const std::string output_ = (folder_.path() / "pass_limits.csv").string();
};

TEST_F(LimitsReportTest, EveryValueOutOfLimitsIsARowAndEveryTypeASummaryLine) {
  const Outcome run = decode({"--limits", limits_, pass_});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // value_or("missing") turns an absent file into text that cannot equal the expected CSV, so a
  // missing output fails the comparison instead of throwing.
  EXPECT_EQ(readFile(output_).value_or("missing"), vornal::test_support::limitsPassCsv());
  // After the written lines and the count lines, in the fixed type order.
  EXPECT_NE(run.out.find(output_ + " has been written\n"), std::string::npos) << run.out;
  // The limits summary follows the count lines, one line per type that has values out of limits.
  // Types with none, here all but 1, 2 and 20, get no summary line.
  EXPECT_TRUE(run.out.ends_with("type 26: 5\n"
                                "type 1: 3 values out of limits (1 red)\n"
                                "type 2: 3 values out of limits (1 red)\n"
                                "type 20: 4 values out of limits (3 red)\n"))
      << run.out;
}

TEST_F(LimitsReportTest, WithoutLimitsNothingChanges) {
  const Outcome run = decode({pass_});
  EXPECT_EQ(run.status, 0);
  // Without --limits no limits file is made, so readFile gives an empty optional.
  EXPECT_FALSE(readFile(output_));
  EXPECT_TRUE(run.out.ends_with("type 26: 5\n")) << run.out;
}

TEST_F(LimitsReportTest, NoValueOutOfLimitsGivesTheHeaderAndNoSummary) {
  // These limits lie far outside every value of the pass, so the file holds only its header and
  // nothing follows the type 26 count line.
  writeFile(limits_, "obc.temperatue_a = -1000 -1000 1000 1000\n");
  const Outcome run = decode({"--quiet", "--limits=" + limits_, pass_});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(readFile(output_).value_or("missing"), "time;obc_time;type;position;field;value;level;limit;\r\n");
  EXPECT_TRUE(run.out.ends_with("type 26: 5\n")) << run.out;
}

TEST_F(LimitsReportTest, BadLinesAreNamedAndTheRestHolds) {
  writeFile(limits_, std::string(vornal::test_support::kLimitsPassLimits) + "obc.nothing = 1 2 3 4\n");
  const Outcome run = decode({"--quiet", "--limits", limits_, pass_});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "vornal-decode: " + limits_ + ": line 5: no field is named \"obc.nothing\"; skipped\n");
  EXPECT_EQ(readFile(output_).value_or("missing"), vornal::test_support::limitsPassCsv());
}

TEST_F(LimitsReportTest, AnUnreadableLimitsFileFailsButTheOtherOutputsAreWritten) {
  const std::string missing = (folder_.path() / "none.ini").string();
  const Outcome run = decode({"--quiet", "--limits", missing, pass_});
  // An unreadable limits file fails the run with the file error status, yet the other outputs,
  // such as the OBC CSV, are still written beside the pass.
  EXPECT_EQ(run.status, vornal::cli::kExitFileError);
  EXPECT_EQ(run.err, "vornal-decode: " + missing + " could not be read: No such file or directory\n");
  EXPECT_FALSE(readFile(output_));
  EXPECT_TRUE(readFile((folder_.path() / "pass_obc.csv").string()));
  // --limits without a value, and --limits= with an empty value, are usage errors.
  EXPECT_EQ(decode({"--limits"}).status, vornal::cli::kExitUsage);
  EXPECT_EQ(decode({"--limits=", pass_}).status, vornal::cli::kExitUsage);
}

TEST_F(LimitsReportTest, ValuesAndLimitsTakeTheDecimalSeparator) {
  // "-" leaves a limit unset, so only the third value is given; the expected row reports crossing
  // it as yellow_high.
  writeFile(limits_, "adcs0.ext_mag_temp = - - 2.5 -\n");
  ASSERT_EQ(decode({"--limits", limits_, pass_}, ',').status, 0);
  const std::string text = readFile(output_).value_or("");
  // In 10,5 and 2,5 both the value and the limit take the separator passed to runCommand.
  EXPECT_NE(text.find(";adcs0.ext_mag_temp;10,5;yellow;yellow_high 2,5;\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("2.5"), std::string::npos) << text;
}

TEST(LimitsRow, TimesAreNeutralisedAsInTheCsvFiles) {
  std::string text;
  const vornal::limits::Finding finding{vornal::telemetry::FieldIndex(1), 70,
                                        {vornal::limits::Level::Red, vornal::limits::Crossed::RedHigh, 60}};
  // "=cmd;x" is written as "'=cmd x": a quote goes before the leading '=' and the ';' becomes a
  // space. With 70 above the red limit 60 the row reads red and red_high 60.
  vornal::cli::appendLimitsRow(text, "=cmd;x", "2026-04-17 13:52:08", vornal::telemetry::BeaconType(1), 7, finding,
                               '.');
  EXPECT_EQ(text, "'=cmd x;2026-04-17 13:52:08;1;7;obc.temperatue_a;70;red;red_high 60;\r\n");
}

}  // namespace
