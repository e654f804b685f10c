/*
 * Tests the output-file layer: file names derived from an input path, writeFileAtomically for one
 * file, writeFilesAtomically for a set of OutputJobs, StagedFile, RunInputs and the fixed failure
 * texts. Each test builds files in a TempFolder, runs a writer, then checks content, permission
 * bits and the folder's entries, the last proving that no temporary file stays behind. Some cases
 * depend on the process: a FileSizeLimit block makes writes fail on purpose, runUnprivileged
 * repeats a case as another user and the test is skipped when that is unavailable, and cases with
 * a file owned by someone else run only as root.
 */
#include "export/output_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/file_size_limit.h"
#include "support/temp_files.h"
#include "support/unprivileged.h"

namespace vornal::exports {
namespace {

using test_support::FileSizeLimit;
using test_support::handOver;
using test_support::kUnprivilegedUser;
using test_support::readFile;
using test_support::runUnprivileged;
using test_support::TempFolder;
using test_support::writeFile;

// Only the last path component is cut, at its first dot that is not leading:
// "/home/jane.doe/pass.1.kss" keeps the folder's dot and cuts "pass.1.kss" to "pass". A name with
// no dot gets the suffix appended whole, and a relative path stays relative.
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

// Only the eleven known types map to a suffix; type 3, which lies between known numbers, and 27,
// one past the last, both expect an empty name, as does 0.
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
  // The explicit length of 13 keeps the embedded NUL and what follows it, which the C-string
  // constructor would drop; the bytes above 0x7F check that nothing is re-encoded.
  const std::string content("a;\xE9\xFF;\r\n\0end\r\n", 13);
  const std::string path = folder.file("out.csv");

  EXPECT_EQ(writeFileAtomically(path, content), std::nullopt);
  EXPECT_EQ(readFile(path), content);
  EXPECT_EQ(folder.entries(), (std::set<std::string>{"out.csv"}));
}

// Three pieces of 70000 bytes each, 210000 in all, must come back joined in the order they were
// put.
TEST(WriteFileAtomically, ASourceIsWrittenPieceByPieceAndAFailureStopsIt) {
  TempFolder folder;
  const std::string path = folder.file("out.log");
  const ContentSource source = [](const ContentSink& put) {
    for (int piece = 0; piece < 3; ++piece) put(std::string(70000, static_cast<char>('a' + piece)));
  };
  EXPECT_EQ(writeFileAtomically(path, source), std::nullopt);
  EXPECT_EQ(readFile(path), std::string(70000, 'a') + std::string(70000, 'b') + std::string(70000, 'c'));
  EXPECT_EQ(folder.entries(), (std::set<std::string>{"out.log"}));

  // /dev/full takes nothing: the first piece fails and the source hears of it.
  std::vector<bool> answers;
  const ContentSource counted = [&answers](const ContentSink& put) {
    for (int piece = 0; piece < 3; ++piece) answers.push_back(put("x"));
  };
  // /dev/full is a character device, so it is written straight through and every write fails with
  // ENOSPC. Each of the three puts still returns false, so once the sink has failed it keeps
  // answering false rather than resuming.
  EXPECT_EQ(writeFileAtomically("/dev/full", counted), couldNotBeWritten("/dev/full", ENOSPC));
  EXPECT_EQ(answers, (std::vector<bool>{false, false, false}));
}

// Writes to a StagedFile go to a hidden file: neither dropping it without place nor a sync changes
// the target or leaves an extra entry. Only place() swaps in the new content.
TEST(StagedFile, NothingIsSeenBeforePlaceAndADroppedFileLeavesTheOldOne) {
  TempFolder folder;
  const std::string path = folder.file("pass.log");
  writeFile(path, "old\r\n");
  {
    StagedFile dropped;
    ASSERT_EQ(dropped.open(path), std::nullopt);
    EXPECT_TRUE(dropped.write("never placed\r\n"));
  }
  EXPECT_EQ(readFile(path), "old\r\n");
  EXPECT_EQ(folder.entries(), (std::set<std::string>{"pass.log"}));

  StagedFile staged;
  ASSERT_EQ(staged.open(path), std::nullopt);
  EXPECT_TRUE(staged.write("first\r\n"));
  EXPECT_TRUE(staged.write("second\r\n"));
  staged.sync();
  EXPECT_EQ(readFile(path), "old\r\n");
  EXPECT_EQ(folder.entries(), (std::set<std::string>{"pass.log"}));
  EXPECT_EQ(staged.place(), std::nullopt);
  EXPECT_EQ(readFile(path), "first\r\nsecond\r\n");
  EXPECT_EQ(folder.entries(), (std::set<std::string>{"pass.log"}));
}

// The first job for a path wins and the third, spelled identically, is refused with
// isAnotherOutputMessage naming the earlier path. A job in a missing folder fails with ENOENT, and
// the entries check shows that no temporary file is left for any of them.
TEST(WriteFilesAtomically, FilesMadeSideBySideAreNamedInJobOrder) {
  // Two jobs for one path: the first is written, the later one never replaces it.
  TempFolder folder;
  const std::string a = folder.file("a.csv");
  const std::string b = folder.file("b.csv");
  std::vector<OutputJob> jobs;
  for (const auto& [path, text] : {std::pair{a, "first"}, std::pair{b, "b"}, std::pair{a, "last"}}) {
    // The init-capture copies each text into the lambda, so every job owns its content once the
    // loop ends.
    jobs.push_back({path, [text = std::string(text)](const ContentSink& put) { put(text); }});
  }
  jobs.push_back({folder.file("no such folder/c.csv"), [](const ContentSink& put) { put("c"); }});
  const std::vector<FileResult> results = writeFilesAtomically(jobs);
  ASSERT_EQ(results.size(), 4U);
  for (std::size_t index = 0; index < 2; ++index) EXPECT_EQ(results[index].failure, std::nullopt) << index;
  EXPECT_EQ(results[2].failure, isAnotherOutputMessage(a, a));
  EXPECT_EQ(results[3].failure, couldNotBeWritten(folder.file("no such folder/c.csv"), ENOENT));
  EXPECT_EQ(readFile(a), "first");
  EXPECT_EQ(readFile(b), "b");
  EXPECT_EQ(folder.entries(), (std::set<std::string>{"a.csv", "b.csv"}));
}

// The set is written by several threads (contents side by side, each flush on
// a thread of its own, the log staged before): a file that fails on the way
// (here: past the file size limit, which binds root too) is reported for itself
// and keeps its old content, every other file of the set is written, and
// nothing waits for the failed one.
TEST(WriteFilesAtomically, AFileThatFailsIsReportedForItselfAndTheRestIsWritten) {
  TempFolder folder;
  const std::string big = folder.file("pass_eps.csv");
  writeFile(big, "old\r\n");
  std::vector<OutputJob> jobs;
  for (int index = 0; index < 6; ++index) {
    const std::string text = "row " + std::to_string(index) + "\r\n";
    jobs.push_back({folder.file("pass_" + std::to_string(index) + ".csv"),
                    [text](const ContentSink& put) { put(text); }});
  }
  jobs.insert(jobs.begin() + 3, {big, [](const ContentSink& put) {
                                   // The loop stops at the first put that returns false, so the
                                   // source ends soon after the limit is crossed instead of
                                   // pushing all eight pieces.
                                   for (int piece = 0; piece < 8 && put(std::string(100, 'v')); ++piece) {
                                   }
                                 }});
  StagedFile log;
  ASSERT_EQ(log.open(folder.file("pass.log")), std::nullopt);
  ASSERT_TRUE(log.write("line\r\n"));
  // A job with an empty source and a StagedFile pointer asks the set to place the already staged
  // log, not to produce new content.
  jobs.push_back({folder.file("pass.log"), {}, &log});

  std::vector<FileResult> results;
  {
    const FileSizeLimit limit(256);
    // Without an active limit the big file would simply be written and the failure check below
    // would fail for the wrong reason.
    ASSERT_TRUE(limit.active());
    results = writeFilesAtomically(jobs);
  }

  ASSERT_EQ(results.size(), jobs.size());
  for (std::size_t index = 0; index < jobs.size(); ++index) {
    EXPECT_EQ(results[index].path, jobs[index].path);
    if (jobs[index].path == big) {
      EXPECT_EQ(results[index].failure, big + " could not be written: File too large");
    } else {
      EXPECT_EQ(results[index].failure, std::nullopt) << jobs[index].path;
    }
  }
  EXPECT_EQ(readFile(big), "old\r\n");
  EXPECT_EQ(readFile(folder.file("pass_4.csv")), "row 4\r\n");
  EXPECT_EQ(readFile(folder.file("pass.log")), "line\r\n");
  // Eight entries: the six pass_N.csv files, the kept pass_eps.csv and pass.log. Any temporary
  // file left by the failed job would raise the count.
  EXPECT_EQ(folder.entries().size(), 8U);
}

// A 5000-byte file replaced by 5 bytes must hold exactly the new bytes with no leftover tail, and
// its 0640 mode must be carried over.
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

// Two failure causes, a missing parent folder and a directory sitting at the target name, each
// expect the path, " could not be written: " and the system's reason. Afterwards the folder holds
// only the directory and its inner file is untouched.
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

// handOver and chmod 0555 make the folder read-only for the user runUnprivileged switches to, so
// the temporary file cannot be created and the old report must survive.
TEST(WriteFileAtomically, ReadOnlyFolderKeepsTheOldFile) {
  TempFolder folder;
  const std::string path = folder.file("pass.tlm");
  writeFile(path, "old report\r\n");
  ASSERT_TRUE(handOver(folder.path()));
  ASSERT_EQ(::chmod(folder.path().c_str(), 0555), 0);

  const auto run = runUnprivileged(folder.path(), [&]() -> std::vector<std::string> {
    // The failure text is returned as a line so the parent can compare it; an empty vector means
    // the write succeeded.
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

  std::optional<std::string> failure;
  {
    const FileSizeLimit limit(64);
    ASSERT_TRUE(limit.active());
    failure = writeFileAtomically(path, std::string(1000, 'v'));
  }

  EXPECT_EQ(failure, path + " could not be written: File too large");
  EXPECT_EQ(readFile(path), "old\r\n");
  EXPECT_EQ(folder.entries(), (std::set<std::string>{"pass_obc.csv"}));
}

// A run killed between naming its temporary file and renaming it leaves the
// name behind; the next write of that file removes such leftovers, and only
// them: not a name a live writer holds, not a look-alike, not another output's.
TEST(WriteFileAtomically, TemporaryFilesLeftByAKilledRunAreRemovedByTheNextWrite) {
  // The two removed names have exactly three dash-separated numeric parts after ".pass.tlm.tmp-".
  // The kept names each break one rule: two or four parts, a non-digit part, an empty part,
  // another output's prefix, or no leading dot.
  TempFolder folder;
  const std::string path = folder.file("pass.tlm");
  const std::vector<std::string> leftovers{".pass.tlm.tmp-4194304-0-123", ".pass.tlm.tmp-1-22-333"};
  const std::vector<std::string> kept{".pass.tlm.tmp-1-2", ".pass.tlm.tmp-1-2-3-4", ".pass.tlm.tmp-x-2-3",
                                      ".pass.tlm.tmp-1--3", ".pass_obc.csv.tmp-1-2-3", "pass.tlm.tmp-1-2-3"};
  for (const auto& name : leftovers) writeFile(folder.file(name), "complete content\r\n");
  for (const auto& name : kept) writeFile(folder.file(name), "x");
  // As a live writer holds its temporary file.
  const std::string held = ".pass.tlm.tmp-7-8-9";
  writeFile(folder.file(held), "being written");
  const int holder = ::open(folder.file(held).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  // An exclusive flock is how the test simulates a live writer: the cleanup must leave a locked
  // name alone. The lock is released only after the write returns.
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);

  ASSERT_EQ(writeFileAtomically(path, "new\r\n"), std::nullopt);
  ::close(holder);

  std::set<std::string> expected(kept.begin(), kept.end());
  expected.insert(held);
  expected.insert("pass.tlm");
  EXPECT_EQ(folder.entries(), expected);
  EXPECT_EQ(readFile(path), "new\r\n");
}

// lstat reports the link itself rather than its target, which the link tests need. On failure the
// zero-initialised mode is returned, so any S_IS* check then fails as well.
mode_t modeOf(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) ADD_FAILURE() << "no " << path;
  return info.st_mode;
}

// Both links are relative, resolved from the link's folder. The existing target is replaced and
// the missing one is created under real/, while each link stays a link; real/ ends up with just
// the two files, so no temporary file is left there either.
TEST(WriteFileAtomically, ThroughASymbolicLinkTheFileItLeadsToIsReplacedAndTheLinkStays) {
  TempFolder folder;
  std::filesystem::create_directory(folder.path() / "real");
  writeFile(folder.file("real/pass.log"), "old\r\n");
  std::filesystem::create_symlink("real/pass.log", folder.path() / "pass.log");
  // A link to a file that is not there yet: the file is made, the link stays.
  std::filesystem::create_symlink("real/new.log", folder.path() / "new.log");

  EXPECT_EQ(writeFileAtomically(folder.file("pass.log"), "new\r\n"), std::nullopt);
  EXPECT_EQ(writeFileAtomically(folder.file("new.log"), "made\r\n"), std::nullopt);

  for (const char* link : {"pass.log", "new.log"}) {
    EXPECT_TRUE(S_ISLNK(modeOf(folder.file(link)))) << link;
  }
  EXPECT_EQ(readFile(folder.file("real/pass.log")), "new\r\n");
  EXPECT_EQ(readFile(folder.file("real/new.log")), "made\r\n");
  EXPECT_EQ(test_support::entryNames(folder.path() / "real"),
            (std::set<std::string>{"pass.log", "new.log"}));
}

// A device or FIFO is a stream to write into, not a file to replace. A link to
// /dev/null stands in for the device, so that a regression replaces the link
// and never the machine's /dev/null.
TEST(WriteFileAtomically, DevicesAndFifosAreWrittenStraightThrough) {
  TempFolder folder;
  const std::string null = folder.file("null");
  std::filesystem::create_symlink("/dev/null", null);
  EXPECT_EQ(writeFileAtomically(null, "discarded\r\n"), std::nullopt);
  EXPECT_TRUE(S_ISLNK(modeOf(null)));
  EXPECT_TRUE(S_ISCHR(modeOf("/dev/null")));

  // The reader runs on its own thread because a FIFO write blocks until someone opens it for
  // reading.
  const std::string fifo = folder.file("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto received = std::async(std::launch::async, [&fifo] { return readFile(fifo); });
  // The writer may open before the reader is there: try until it is.
  const std::string content(200000, 'f');  // more than a pipe holds at once
  std::optional<std::string> failure;
  // Up to 500 attempts 10 ms apart, about five seconds in all, wait for the reader to open its
  // end.
  for (int attempt = 0; attempt < 500; ++attempt) {
    failure = writeFileAtomically(fifo, content);
    if (!failure) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(failure, std::nullopt);
  EXPECT_EQ(received.get(), content);
  EXPECT_TRUE(S_ISFIFO(modeOf(fifo)));
  EXPECT_EQ(folder.entries(), (std::set<std::string>{"null", "pipe"}));
}

// With no reader the write returns the program's own wording at once instead of blocking, and the
// FIFO is neither replaced nor accompanied by a temporary file.
TEST(WriteFileAtomically, AFifoThatNobodyReadsFailsAtOnce) {
  TempFolder folder;
  const std::string fifo = folder.file("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  EXPECT_EQ(writeFileAtomically(fifo, "log\r\n"),
            fifo + " could not be written: no program is reading from it");
  EXPECT_TRUE(S_ISFIFO(modeOf(fifo)));
  EXPECT_EQ(folder.entries(), (std::set<std::string>{"pipe"}));
}

// umask 022 is set so the fallback mode for a stranger's file, expected to be 0644, is
// predictable; the old mask is restored at the end.
TEST(WriteFileAtomically, OnlyTheOwnersPermissionBitsAreKept) {
  const mode_t mask = ::umask(022);
  struct Case {
    mode_t before;
    bool stranger;  // owned by another user (needs root to arrange)
    mode_t after;
  };
  // The owner's ordinary bits are copied, including 0666, but setuid and setgid are dropped. When
  // the old file belongs to another user, none of its mode is copied.
  const Case cases[] = {
      {0640, false, 0640},
      {0666, false, 0666},
      {04755, false, 0755},   // never setuid
      {02770, false, 0770},   // never setgid
      {04777, true, 0644},    // a stranger's mode is not copied at all
      {0600, true, 0644},
  };
  for (const Case& c : cases) {
    // Handing a file to another user needs root, so those cases are skipped for other users.
    if (c.stranger && ::geteuid() != 0) {
      continue;
    }
    TempFolder folder;
    const std::string path = folder.file("pass.tlm");
    writeFile(path, "old\r\n");
    if (c.stranger) {
      ASSERT_EQ(::chown(path.c_str(), kUnprivilegedUser, kUnprivilegedUser), 0);
    }
    ASSERT_EQ(::chmod(path.c_str(), c.before), 0);

    EXPECT_EQ(writeFileAtomically(path, "new\r\n"), std::nullopt);

    EXPECT_EQ(modeOf(path) & 07777, c.after) << std::oct << c.before;
    EXPECT_EQ(readFile(path), "new\r\n");
  }
  ::umask(mask);
}

// An input must be recognised under any name for the same file: the hard link, the symbolic link,
// "./" and a "../" round trip. A missing input is matched by its name, even when spelled with
// "/./", and the entries check shows that it is never created.
TEST(RunInputs, AnInputIsNotReplacedUnderAnyOfItsNames) {
  TempFolder folder;
  const std::string input = folder.file("pass.kss");
  writeFile(input, "frames");
  ASSERT_EQ(::link(input.c_str(), folder.file("hard.kss").c_str()), 0);
  std::filesystem::create_symlink("pass.kss", folder.path() / "soft.kss");
  RunInputs inputs;
  inputs.add(folder.file("soft.kss"));
  inputs.add(folder.file("missing.kss"));  // not there: its name is kept from outputs

  for (const std::string& name : {input, folder.file("hard.kss"), folder.file("soft.kss"),
                                  folder.file("./pass.kss"), folder.file("../") +
                                      folder.path().filename().string() + "/pass.kss"}) {
    EXPECT_TRUE(inputs.contains(name)) << name;
    EXPECT_EQ(writeFileAtomically(name, "report", inputs),
              name + " is an input of this run and was not replaced");
  }
  EXPECT_EQ(readFile(input), "frames");
  const std::string missing = folder.path().string() + "/./missing.kss";
  EXPECT_EQ(writeFileAtomically(missing, "report", inputs), missing + " is an input of this run and was not replaced");
  EXPECT_EQ(writeFileAtomically(folder.file("pass.tlm"), "report", inputs), std::nullopt);
  EXPECT_EQ(folder.entries(), (std::set<std::string>{"pass.kss", "hard.kss", "soft.kss", "pass.tlm"}));
}

// Of two jobs of a set that would make or replace one file, the first is
// written and the later named; however the two are spelt.
TEST(WriteFilesAtomically, AJobThatWouldReplaceAnEarlierJobsFileIsNotWritten) {
  TempFolder folder;
  std::filesystem::create_directory(folder.path() / "sub");
  std::filesystem::create_symlink("sub", folder.path() / "alias");
  std::filesystem::create_symlink("later.txt", folder.path() / "link.txt");
  const auto content = [](std::string text) {
    return [text](const ContentSink& put) { put(text); };
  };
  const std::vector<OutputJob> jobs = {
      {folder.file("a.txt"), content("a")},
      {folder.file("sub/../a.txt"), content("a again")},
      {folder.file("sub/b.txt"), content("b")},
      {folder.file("alias/b.txt"), content("b again")},
      {folder.file("later.txt"), content("later")},
      {folder.file("link.txt"), content("through the link")},
      {"/dev/null", content("")},
      {"/dev/null", content("")},  // a stream is written through, never replaced
  };
  const std::vector<FileResult> results = writeFilesAtomically(jobs);
  ASSERT_EQ(results.size(), jobs.size());
  // isAnotherOutputMessage takes the refused job's path first and the earlier job's path second.
  const std::optional<std::string> expected[] = {
      std::nullopt,
      isAnotherOutputMessage(jobs[1].path, jobs[0].path),
      std::nullopt,
      isAnotherOutputMessage(jobs[3].path, jobs[2].path),
      std::nullopt,
      isAnotherOutputMessage(jobs[5].path, jobs[4].path),
      std::nullopt,
      std::nullopt,
  };
  for (std::size_t i = 0; i < jobs.size(); ++i) EXPECT_EQ(results[i].failure, expected[i]) << jobs[i].path;
  EXPECT_EQ(readFile(folder.file("a.txt")), "a");
  EXPECT_EQ(readFile(folder.file("sub/b.txt")), "b");
  EXPECT_EQ(readFile(folder.file("later.txt")), "later");
  EXPECT_TRUE(std::filesystem::is_symlink(folder.path() / "link.txt"));
}

// couldNotBeRead takes a ready reason text, while couldNotBeWritten takes an errno and words it
// itself (ENOSPC becomes "No space left on device").
TEST(FileTexts, ReadAndWriteFailuresAreWordedOnce) {
  EXPECT_EQ(couldNotBeRead("/d/p.kss", "Permission denied"), "/d/p.kss could not be read: Permission denied");
  EXPECT_EQ(couldNotBeWritten("/d/p.tlm", ENOSPC), "/d/p.tlm could not be written: No space left on device");
  EXPECT_EQ(writtenMessage("/d/p.tlm"), "/d/p.tlm has been written");
}

}  // namespace
}  // namespace vornal::exports
