// Runs the built vornal-decode on passes written by the built vornal-genpass,
// each test in a folder of its own.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "input/kiss_import.h"
#include "telemetry/record_store.h"

namespace {

namespace fs = std::filesystem;

std::string quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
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
    folder_ = fs::path(::testing::TempDir()) /
              ("vornal_decode_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    if (!folder_.empty()) fs::remove_all(folder_);
  }

  Result runProgram(const std::string& program, const std::string& args) {
    const fs::path out = folder_ / "stdout.txt";
    const fs::path err = folder_ / "stderr.txt";
    // From inside the test's folder, so relative names can be tried too.
    const std::string command = "cd " + quote(folder_.string()) + " && " + quote(program) + " " + args +
                                " >" + quote(out.string()) + " 2>" + quote(err.string()) + " </dev/null";
    const int raw = std::system(command.c_str());
    Result result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = readFile(out);
    result.err = readFile(err);
    fs::remove(out);
    fs::remove(err);
    return result;
  }

  Result decode(const std::string& args) { return runProgram(decode_, args); }

  std::string generate(const std::string& name, const std::string& options) {
    const std::string path = (folder_ / name).string();
    const Result result = runProgram(genpass_, options + " " + quote(path));
    EXPECT_EQ(result.status, 0) << result.err;
    return path;
  }

  std::string decode_;
  std::string genpass_;
  fs::path folder_;
};

TEST_F(VornalDecodeTest, FilesAreOneImportAndTheLogIsTheImportersLog) {
  const auto first = generate("first.kss", "--count 3 --every 4");
  const auto second = generate("second.kss", "--count 2 --every 0 --seed 7");
  const auto log = (folder_ / "debug.log").string();

  const Result result = decode("--log " + quote(log) + " " + quote(first) + " " + quote(second));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, countText(std::vector<int>(11, 5)));
  EXPECT_EQ(result.err, "");

  vornal::telemetry::RecordStore store;
  vornal::input::KissImporter importer(store);
  ASSERT_EQ(importer.readKissFile(first), std::nullopt);
  ASSERT_EQ(importer.readKissFile(second), std::nullopt);
  EXPECT_EQ(readFile(log), importer.debugLog());
}

TEST_F(VornalDecodeTest, UnreadableFileIsNamedAndTheOthersAreRead) {
  const auto good = generate("good.kss", "--count 4");
  const auto missing = (folder_ / "missing.kss").string();

  const Result result = decode(quote(missing) + " " + quote(good));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, countText(std::vector<int>(11, 4)));
  EXPECT_NE(result.err.find(missing), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("No such file or directory"), std::string::npos) << result.err;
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
  const std::string written = readFile(log);
  EXPECT_EQ(written.find('x'), std::string::npos);
  EXPECT_EQ(written.substr(written.size() - 2), "\r\n");

  const auto unwritable = (folder_ / "no such folder" / "debug.log").string();
  result = decode("--log " + quote(unwritable) + " " + quote(pass));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, countText(std::vector<int>(11, 1)));
  EXPECT_NE(result.err.find(unwritable), std::string::npos) << result.err;

  // A log path that is a folder: the folder stays, nothing is left beside it.
  result = decode("--log " + quote(folder_.string()) + " " + quote(pass));
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(fs::is_directory(folder_));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"debug.log", "pass.kss"}));
}

TEST_F(VornalDecodeTest, UsageErrorsExitWithTwo) {
  const auto pass = quote(generate("pass.kss", "--count 1"));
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
      EXPECT_EQ(result.out, countText(std::vector<int>(11, 1))) << c.args;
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
  EXPECT_EQ(result.out, countText(std::vector<int>(11, 2)));
}

}  // namespace
