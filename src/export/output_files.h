#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "telemetry/beacon_definitions.h"

// Where the exports write and how: file names made from the input path, the
// texts that name a file that failed, and a write that never leaves a half file
// where a good one stood and never replaces what is not an output.
namespace vornal::exports {

inline constexpr std::string_view kNoInputFile = "no input file";

// "<path> could not be read: <reason>" and "<path> could not be written: <reason>",
// the one wording of a failed file for every front end.
std::string couldNotBeRead(std::string_view path, std::string_view reason);
std::string couldNotBeWritten(std::string_view path, std::string_view reason);
// The same with the C library's text for an errno value.
std::string couldNotBeWritten(std::string_view path, int error);

// "<path> has been written".
std::string writtenMessage(std::string_view path);

// "<path> is an input of this run and was not replaced".
std::string isAnInputMessage(std::string_view path);

// "<path> is the same file as <other>, another output of this run, and was not
// written".
std::string isAnotherOutputMessage(std::string_view path, std::string_view other);

// What makes two paths one file: its device and inode where it exists, else
// the path it would be created at (links followed, the folder resolved, "."
// and ".." gone), so that two names of a file still to be made are one too.
struct FileIdentity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string path;
  bool operator==(const FileIdentity&) const = default;
};
FileIdentity fileIdentity(const std::string& path);

// The program's own standard stream (0, 1 or 2; standard input only when it
// is open for writing) whose open file path names (/dev/stdout, /dev/fd/2,
// /proc/self/fd/1, or any other name of the file or pipe the stream is), if any. Such a path is written through the stream,
// never replaced: replacing would leave the stream writing to a file that no
// longer has a name.
std::optional<int> standardStreamNamed(const std::string& path);

// What became of one output file: its path, and the failure text (one of the
// texts above) when it was not written. Front ends word success themselves.
struct FileResult {
  std::string path;
  std::optional<std::string> failure;
};

// The files a run reads, known by their fileIdentity, so that no output
// replaces one of them however it is named (another spelling, a link), nor
// takes the name of one that is missing.
class RunInputs {
 public:
  void add(const std::string& path);
  // True when path names the same file as one of the inputs.
  bool contains(const std::string& path) const;

 private:
  std::vector<FileIdentity> files_;
};

// The input path cut at the first "." of its file name (the part after the last
// '/'); folder names may hold dots. A file name without a dot is kept whole.
// Leading dots belong to the name, so a hidden file such as "/d/.kss" also counts
// as having no dot and keeps its whole name, while "/d/.pass.kss" gives "/d/.pass".
std::string outputBase(std::string_view inputPath);

// "_obc.csv" ... "_adcs6.csv"; empty for an unknown type.
std::string_view csvSuffix(telemetry::BeaconType type);

// outputBase + csvSuffix; empty for an unknown type.
std::string csvFileName(std::string_view inputPath, telemetry::BeaconType type);

// outputBase + ".tlm".
std::string tlmFileName(std::string_view inputPath);

// Whether path is a character device, a FIFO (links followed) or one of the
// program's standard streams: such a target is written straight through, as a
// stream, once the rest of a set is done.
bool isStreamTarget(const std::string& path);

// Writes content to path; gives nothing on success, the failure text otherwise.
// - A regular file, or no file yet: the content goes to an unnamed file in the
//   target's folder that is given the target's name only once it is complete and
//   on disk, so a failed or killed run leaves the earlier file as it was. A
//   kill in the moment between naming the temporary file and the rename can
//   leave that temporary file; the next write of the same output removes it. A replaced file keeps its permission bits (never setuid, setgid
//   or sticky) when it belongs to the same user; otherwise the new file gets the
//   default mode. The folder must be writable: a writable file in a read-only
//   folder is not overwritten in place, since that could leave it truncated.
// - A symbolic link keeps being the link; the file it leads to is replaced.
// - A path that names one of the program's standard streams
//   (standardStreamNamed) is written through that stream, where it stands
//   (appended when the stream appends).
// - A character device or a FIFO is written straight through; a FIFO that no
//   program reads fails at once instead of waiting.
// - Anything else (a folder, a block device, a socket) is refused.
// - A path in `inputs` is not touched: isAnInputMessage.
std::optional<std::string> writeFileAtomically(const std::string& path, std::string_view content,
                                               const RunInputs& inputs = {});

// Content made piece by piece, so that a large file never has to be held whole:
// the source hands every piece, in order, to `put`, which returns false once the
// file has failed (the source may stop then). A source may be called more than
// once for one write (a filesystem without unnamed files is written again
// through a named file) and must give the same content every time.
using ContentSink = std::function<bool(std::string_view piece)>;
using ContentSource = std::function<void(const ContentSink& put)>;

// writeFileAtomically with the content of a source; the same rules.
std::optional<std::string> writeFileAtomically(const std::string& path, const ContentSource& source,
                                               const RunInputs& inputs = {});

// writeFileAtomically in steps, for content that is made while other work goes
// on (a log written during an import): open, write any number of pieces, sync
// (which may run on another thread), then place. The same rules; until place,
// the content is in an unnamed file (or, where the filesystem has none, a
// temporary one removed on failure, SIGINT and SIGTERM), so a failed or killed
// run leaves the earlier file as it was. A file dropped before place (the
// object destroyed) leaves nothing either.
class StagedFile {
 public:
  StagedFile() = default;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile();

  // The failure text when the path cannot be written at all; write and place
  // then do nothing.
  std::optional<std::string> open(const std::string& path, const RunInputs& inputs = {});
  // Appends a piece; false once the file has failed (place gives the reason).
  bool write(std::string_view piece);
  // The content could not be made: the file fails with this errno value.
  void fail(int error);
  // Has the kernel start putting what was written on the disk, without
  // waiting; a later sync then has less to wait for.
  void startWriteback();
  // Puts what was written on the disk.
  void sync();
  // Syncs if that has not been done, then gives the file its name; nothing on
  // success, the failure text otherwise.
  std::optional<std::string> place();
  // Lets go of the file that place replaced. Until then it is held open, so the
  // rename does not wait for its blocks to be freed (which on this kind of disk
  // costs more than the rename); freeing several side by side is quicker than
  // one after another. The destructor does it too.
  void releaseReplaced();

 private:
  enum class Kind { kNone, kThrough, kUnnamed, kNamed };
  int copyToNamedTemp();
  void drop();

  Kind kind_ = Kind::kNone;
  int fd_ = -1;
  int error_ = 0;
  bool synced_ = false;
  std::string shownPath_;  // the path as given, for messages
  std::string target_;     // the regular file that is replaced
  std::string folder_;
  std::string stem_;
  std::optional<mode_t> mode_;
  std::string temp_;  // the named temporary file, if any
  int slot_ = -1;
  int replaced_ = -1;  // the file that was replaced, held open
};

// One file of a set written together.
struct OutputJob {
  std::string path;
  ContentSource source;
  // A file already opened for path and written by the caller (a log made while
  // the import ran): it is put on disk and named with the others, in its place
  // in the set; source is not used. Not owned.
  StagedFile* staged = nullptr;
};

// Writes every job with writeFileAtomically; one result per job. A job that
// would replace the file of an earlier job of the set (the same fileIdentity)
// is not written: isAnotherOutputMessage. Streams are not replaced and may be
// shared. The contents are made side by side and put on disk together, then the
// files are named one after another in job order. A source may run on a helper
// thread with a 256 KiB stack: it keeps large buffers on the heap.
std::vector<FileResult> writeFilesAtomically(std::span<const OutputJob> jobs,
                                             const RunInputs& inputs = {});

}  // namespace vornal::exports
