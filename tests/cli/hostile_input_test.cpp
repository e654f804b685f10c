// Hostile and large inputs through the built vornal-decode: random bytes, huge
// pieces, files of nothing but special bytes, inputs that cannot be read and an
// output folder that cannot be written. Nothing may crash; every failure is
// named; a file that stood there before stays as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "export/output_files.h"
#include "input/kiss_import.h"
#include "support/address_sanitizer.h"
#include "support/kiss_frames.h"
#include "support/temp_files.h"
#include "support/unprivileged.h"
#include "telemetry/beacon_definitions.h"
#include "telemetry/record_store.h"
#include "tools/pass_generator.h"

namespace {

namespace fs = std::filesystem;
using vornal::input::kFend;
using vornal::input::kFesc;
using vornal::input::kTfend;
using vornal::test_support::Bytes;
using vornal::test_support::concat;
using vornal::test_support::dataFrame;
using vornal::test_support::dump;
using vornal::test_support::entryNames;
using vornal::test_support::readFile;
using vornal::test_support::TempFolder;
using vornal::test_support::writeFile;

constexpr bool kSanitized = vornal::support::kAddressSanitizer;

// Under AddressSanitizer the command runs about ten times slower and its memory
// is the sanitizer's, so the random input is smaller there and its peak is not
// compared with the store.
constexpr std::size_t kRandomBytes = kSanitized ? (std::size_t{16} << 20) : 100'000'000;
constexpr long kStoreKib = 32 * 1024;  // eleven lists of 1000 records of 364 doubles
constexpr long kSlackKib = 64 * 1024;  // program, C++ runtime, CSV texts, report

// Root is not stopped by permission bits, so as root the cases that need a
// refusal run the command as test_support::kUnprivilegedUser instead.
constexpr int kCouldNotDrop = 125;
constexpr int kCouldNotExec = 127;

Bytes withFend(Bytes frame) {
  frame.push_back(kFend);
  return frame;
}

std::string countText(const std::map<int, int>& counts) {
  std::string text;
  for (auto type : vornal::telemetry::kBeaconTypes) {
    const auto it = counts.find(type.number);
    text += "type " + std::to_string(type.number) + ": " + std::to_string(it == counts.end() ? 0 : it->second) + "\n";
  }
  return text;
}

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    out.push_back(text.substr(start, nl - start));
  }
  return out;
}

std::string decodePath() {
  const char* value = std::getenv("VORNAL_DECODE");
  return value != nullptr && *value != '\0' ? value : VORNAL_DECODE_PATH;
}

struct Outcome {
  int status = -1;  // exit status; -1 when ended by a signal
  int signal = 0;
  long peakKib = 0;
  std::string out;
  std::string err;
};

class HostileInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::is_regular_file(decodePath())) << decodePath();
    fs::create_directories(folder_ / "io");
    // The unprivileged user writes the outputs beside the inputs.
    if (isRoot()) fs::permissions(folder_, fs::perms::all);
  }

  static bool isRoot() { return ::geteuid() == 0; }

  // Runs the command with stdin from /dev/null; the peak is the child's own
  // (wait4), which for a forked child also covers what this process held at the
  // fork, so callers keep their large buffers out of that moment.
  Outcome decode(const std::vector<std::string>& args, bool asNobody = false) {
    const std::string program = decodePath();
    const std::string outPath = (folder_ / "io" / "stdout").string();
    const std::string errPath = (folder_ / "io" / "stderr").string();
    std::vector<std::string> argvText{program};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : argvText) argv.push_back(arg.data());
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
      const int in = ::open("/dev/null", O_RDONLY);
      const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0 || err < 0) ::_exit(kCouldNotExec);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      if (asNobody && !vornal::test_support::dropRoot()) {
        constexpr char kMessage[] = "could not switch to user 65534\n";
        static_cast<void>(::write(2, kMessage, sizeof kMessage - 1));
        ::_exit(kCouldNotDrop);
      }
      ::execv(program.c_str(), argv.data());
      constexpr char kMessage[] = "could not start the command\n";
      static_cast<void>(::write(2, kMessage, sizeof kMessage - 1));
      ::_exit(kCouldNotExec);
    }
    Outcome run;
    if (pid < 0) {
      ADD_FAILURE() << "fork: " << std::strerror(errno);
      return run;
    }
    int raw = 0;
    rusage usage{};
    while (::wait4(pid, &raw, 0, &usage) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) run.signal = WTERMSIG(raw);
    run.peakKib = usage.ru_maxrss;
    run.out = readFile(outPath).value_or("");
    run.err = readFile(errPath).value_or("");
    return run;
  }

  // As decode, as the unprivileged user when this process is root. False (and
  // the test skipped) when that user cannot be had here.
  bool decodeRefused(const std::vector<std::string>& args, Outcome& run) {
    run = decode(args, isRoot());
    if (isRoot() && (run.status == kCouldNotDrop || run.status == kCouldNotExec)) {
      return false;
    }
    return true;
  }

  std::string goodPass(const std::string& name, int countPerType) {
    vornal::tools::PassOptions options;
    options.countPerType = countPerType;
    const fs::path path = folder_ / name;
    writeFile(path, vornal::tools::generatePass(options));
    return path.string();
  }

  TempFolder temp_;
  const fs::path folder_ = temp_.path();
};

TEST_F(HostileInputTest, RandomBytesImportWithinTheStoreWhateverTheFileSize) {
  const fs::path input = folder_ / "random.bin";
  {
    // Written in slices, so this process stays small when the command is forked.
    std::mt19937_64 random(20260417);
    std::ofstream out(input, std::ios::binary);
    std::vector<std::uint64_t> slice(1 << 17);
    for (std::size_t written = 0; written < kRandomBytes;) {
      for (auto& word : slice) word = random();
      const std::size_t size = std::min(slice.size() * sizeof slice[0], kRandomBytes - written);
      out.write(reinterpret_cast<const char*>(slice.data()), static_cast<std::streamsize>(size));
      written += size;
    }
  }
  ASSERT_EQ(fs::file_size(input), kRandomBytes);

  // With the log, which for such a file is about three times the file.
  const fs::path log = folder_ / "random.log";
  const Outcome run = decode({"--log", log.string(), input.string()});
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_GT(fs::file_size(log), kRandomBytes);

  // The command's counts, and the types it names as past the record limit,
  // are those of the same import in this process.
  std::string expected;
  std::string limits;
  {
    vornal::telemetry::RecordStore store{vornal::telemetry::kRecordCapacity};
    vornal::input::KissImporter importer(store);
    importer.setDebugLogKept(false);
    ASSERT_EQ(importer.readKissFile(input.string()), std::nullopt);
    for (const auto& line : vornal::input::countLines(store)) expected += line + "\n";
    for (const auto& line : vornal::input::recordLimitLines(store)) limits += "vornal-decode: " + line + "\n";
  }
  EXPECT_TRUE(endsWith(run.out, expected)) << run.out;
  EXPECT_EQ(run.err, limits);

  // The input is read in chunks and the log written as it is made: neither the
  // file nor its log is ever held whole.
  const long fileKib = static_cast<long>(kRandomBytes / 1024);
  RecordProperty("peak_kib", static_cast<int>(run.peakKib));
  if (!kSanitized) {
    EXPECT_LE(run.peakKib, kStoreKib + kSlackKib)
        << "peak " << run.peakKib / 1024 << " MiB for a " << fileKib / 1024 << " MiB file";
  }
}

// The largest input the store holds, with every output. In the sanitizer build
// this is the LeakSanitizer run of the command on it.
TEST_F(HostileInputTest, FullPassWithEveryOutputWithinTheStoreFileAndLog) {
  const std::string pass = goodPass("full.kss", vornal::telemetry::kRecordCapacity);
  const fs::path log = folder_ / "full.log";

  const Outcome run = decode({"--log", log.string(), pass});
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::map<int, int> counts;
  for (auto type : vornal::telemetry::kBeaconTypes) counts[type.number] = vornal::telemetry::kRecordCapacity;
  EXPECT_TRUE(endsWith(run.out, countText(counts))) << run.out;

  if (!kSanitized) {
    const auto kib = [](const fs::path& path) { return static_cast<long>(fs::file_size(path) / 1024); };
    EXPECT_LE(run.peakKib, kStoreKib + kib(pass) + kib(log) + kSlackKib) << "peak " << run.peakKib << " KiB";
  }
}

TEST_F(HostileInputTest, DegenerateFilesGiveExactlyTheirFrames) {
  const Bytes longFrame = dataFrame(1, 69'900);
  const Bytes fescs(100'000, kFesc);
  Bytes longPiece = longFrame;
  for (int i = 0; i < 50; ++i) longPiece.insert(longPiece.end(), {kFesc, kTfend});
  const Bytes stamp = {9, '2', '0', '2', '6', '-', '0', '4', '-', '1', '7', ' ', '1', '3', ':', '5', '2',
                       ':', '0', '8', '.', '1', '2', '3', '4', '5', '6', ' ', 'U', 'T', 'C'};
  const Bytes type5 = dataFrame(5, 60);
  const Bytes type1 = dataFrame(1, 40);

  const struct {
    const char* name;
    Bytes content;
    std::string log;
    std::map<int, int> counts;
    int status = 0;  // 1: a file that is not empty but holds no frame
  } cases[] = {
      {"empty file", {}, "", {}},
      {"nothing but FEND", Bytes(1 << 20, kFend), "", {}, 1},
      {"nothing but FESC", Bytes(1 << 20, kFesc), "", {}, 1},
      // Every FESC stands for itself; the type byte is then 0xDB, no known type.
      {"a run of FESC ended by FEND", withFend(fescs), " | 99999 | " + dump(fescs, 513) + "\r\n", {}},
      // 70000 bytes: more than a 16-bit length could count.
      {"piece longer than 32768 bytes", concat({{kFend}, withFend(longPiece)}),
       " | 69949 | " + dump(longFrame, 513) + "\r\n", {{1, 1}}},
      {"last piece without FEND", concat({withFend(type1), dataFrame(2, 120)}),
       " | 039 | " + dump(type1, 40) + "\r\n", {{1, 1}}},
      {"timestamp frame longer than 19 characters", concat({withFend(stamp), withFend(type5)}),
       "2026-04-17 13:52:08 | 059 | " + dump(type5, 60) + "\r\n", {{5, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path input = folder_ / "input.kss";
    const fs::path log = folder_ / "debug.log";
    writeFile(input, c.content);
    fs::remove(log);

    const Outcome run = decode({"--log", log.string(), input.string()});
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_TRUE(endsWith(run.out, countText(c.counts))) << run.out;
    EXPECT_TRUE(fs::is_regular_file(log));
    EXPECT_EQ(readFile(log), c.log);
  }
}

TEST_F(HostileInputTest, InputsThatCannotBeReadAreNamedAndTheOthersRead) {
  const std::string good = goodPass("good.kss", 3);
  const struct {
    const char* name;
    std::string path;
    const char* reason;
    bool needsRefusal;  // only permission bits stop it
  } cases[] = {
      {"a directory", (folder_ / "folder.kss").string(), "Is a directory", false},
      {"a dangling symbolic link", (folder_ / "dangling.kss").string(), "No such file or directory", false},
      {"a file without read permission", (folder_ / "secret.kss").string(), "Permission denied", true},
  };
  fs::create_directory(cases[0].path);
  fs::create_symlink(folder_ / "nowhere.kss", cases[1].path);
  fs::copy_file(good, cases[2].path);
  fs::permissions(cases[2].path, fs::perms::none);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The good file last: the outputs are named after it and must all be written.
    Outcome run;
    if (c.needsRefusal) {
      if (!decodeRefused({c.path, good}, run)) {
        GTEST_SKIP() << "running as root, and the command cannot be run as user 65534 here, "
                        "so a file without read permission cannot be shown: "
                     << run.err;
      }
    } else {
      run = decode({c.path, good});
    }
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "vornal-decode: " + c.path + " could not be read: " + c.reason + "\n");
    std::map<int, int> counts;
    for (auto type : vornal::telemetry::kBeaconTypes) counts[type.number] = 3;
    EXPECT_TRUE(endsWith(run.out, countText(counts))) << run.out;
    EXPECT_NE(run.out.find(vornal::exports::tlmFileName(good) + " has been written"), std::string::npos)
        << run.out;
  }
}

TEST_F(HostileInputTest, OutputFolderWithoutWritePermissionIsReportedAndEarlierFilesKept) {
  const fs::path locked = folder_ / "locked";
  fs::create_directory(locked);
  const std::string pass = goodPass("locked/pass.kss", 2);
  const std::string log = (locked / "debug.log").string();
  const std::map<std::string, std::string> earlier = {
      {vornal::exports::csvFileName(pass, vornal::telemetry::BeaconType(1)), "earlier obc table\r\n"},
      {vornal::exports::tlmFileName(pass), "earlier report\r\n"},
      {log, "earlier log\r\n"},
  };
  for (const auto& [path, content] : earlier) {
    std::ofstream(path, std::ios::binary) << content;
  }
  const auto before = entryNames(locked);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);

  Outcome run;
  if (!decodeRefused({"--log", log, pass}, run)) {
    GTEST_SKIP() << "running as root, and the command cannot be run as user 65534 here, "
                    "so a folder without write permission cannot be shown: "
                 << run.err;
  }
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.status, 1);

  // Every output is named with the reason, and nothing else fails.
  std::vector<std::string> expectedErr;
  for (auto type : vornal::telemetry::kBeaconTypes) expectedErr.push_back(vornal::exports::csvFileName(pass, type));
  expectedErr.push_back(vornal::exports::tlmFileName(pass));
  expectedErr.push_back(log);
  for (auto& path : expectedErr) path = "vornal-decode: " + path + " could not be written: Permission denied";
  EXPECT_EQ(lines(run.err), expectedErr);
  std::map<int, int> counts;
  for (auto type : vornal::telemetry::kBeaconTypes) counts[type.number] = 2;
  EXPECT_TRUE(endsWith(run.out, countText(counts))) << run.out;

  for (const auto& [path, content] : earlier) EXPECT_EQ(readFile(path), content) << path;
  EXPECT_EQ(entryNames(locked), before);
}

}  // namespace
