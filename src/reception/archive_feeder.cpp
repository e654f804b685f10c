/*
 * Moves capture bytes into the archive on a thread of its own, one transaction per step. Each step
 * takes the front of the file queue, reads from its offset in chunks cut just after the last FEND,
 * and feeds them to a KISS importer whose hooks add every frame to the transaction's ingest
 * session. After the commit, the new offset and its reception time are saved beside the capture. A
 * failure drops the archive and decoder and keeps the offset, so the same stretch is read again
 * once the archive opens after kRetryMs. The queue, current_, stopping_ and lastFailure_ are
 * shared under mutex_; archive_, decoder_ and backlog_ belong to the thread.
 */
#include "reception/archive_feeder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "input/kiss_codec.h"
#include "input/kiss_import.h"
#include "reception/clock.h"
#include "telemetry/record_store.h"

namespace vornal::reception {

// One queued capture; fd is opened by step on first use and closed when a file no longer written
// is finished, or in the destructor.
struct ArchiveFeeder::File {
  std::string path;
  std::int64_t offset = 0;   // just after a FEND: where the archive's part ends
  std::string rxTimestamp;   // the reception time in force at offset
  int fd = -1;
};

// One import of the captures whose every data frame goes into the session of
// the transaction under way; its reception time and frame buffer carry on from
// one transaction (and one file) to the next, as they do for a file read whole.
struct ArchiveFeeder::Decoder {
  // The decode filter hands each frame to addKnown and gives the importer its negation; frames
  // that come out with a record reach the dispatch hook, which adds them with their OBC time and
  // values.
  explicit Decoder(const std::string& rxTimestamp) : importer(scratch) {
    importer.setDebugLogKept(false);
    importer.setRxTimestamp(rxTimestamp);
    importer.setDecodeFilter([this](const input::DispatchedFrame& frame) {
      return !session->addKnown(archive::FrameRow{frame.type, frame.decodedBytes,
                                                  static_cast<std::int64_t>(frame.length), frame.rxTimestamp,
                                                  rxInstant(frame.rxTimestamp), {}, {}});
    });
    importer.setDispatchHook([this](const input::DispatchedFrame& frame) {
      if (!frame.record) return;
      session->add(archive::FrameRow{frame.type, frame.decodedBytes, static_cast<std::int64_t>(frame.length),
                                     frame.rxTimestamp, rxInstant(frame.rxTimestamp), frame.record->obcTime(),
                                     frame.record->values()});
      // The scratch store holds one record per type and is emptied once full, so its memory does
      // not grow; the records go to the session, not to it.
      if (scratch.recordCount(frame.type) == scratch.capacity()) scratch.resetStore();
    });
  }

  // Consecutive frames mostly share one reception text, so it is parsed again only when it
  // changes.
  std::optional<std::int64_t> rxInstant(const std::string& text) {
    if (text != rxText) {
      rxText = text;
      rxParsed = archive::parseUtcTime(rxText);
    }
    return rxParsed;
  }

  // Declared before importer, which is built with a reference to it in the constructor's
  // initializer.
  telemetry::RecordStore scratch{1};
  input::KissImporter importer;
  // Set by step when a transaction begins and cleared after it is committed.
  archive::IngestSession* session = nullptr;
  std::string rxText;
  std::optional<std::int64_t> rxParsed;
};

namespace {

// "dir/x.kss" gives "dir/.x.kss.added".
std::string progressPath(const std::string& capture) {
  const std::filesystem::path path(capture);
  return (path.parent_path() / ("." + path.filename().string() + ".added")).string();
}

// A failed fstat counts as an empty file, so step treats the file as being at its end.
std::int64_t fileSize(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 ? static_cast<std::int64_t>(info.st_size) : 0;
}

}  // namespace

ArchiveFeeder::ArchiveFeeder(std::string location, std::string station, Report report)
    : location_(std::move(location)),
      described_(archive::maskedLocation(location_)),
      station_(std::move(station)),
      report_(std::move(report)) {}

// A drain limit of 0 makes the deadline already past, so nothing beyond the transaction under way
// is added.
ArchiveFeeder::~ArchiveFeeder() {
  stop(0);
  for (File& file : files_) {
    if (file.fd >= 0) ::close(file.fd);
  }
}

// Three lines: the archive as described, the offset, the reception time; fewer than two leaves the
// given offset; an unreadable number sets it to 0 and keeps the given reception time.
void ArchiveFeeder::loadProgress(File& file) {
  if (!progressKept_) return;
  std::ifstream in(progressPath(file.path));
  std::string archiveLine, offsetLine, rxLine;
  if (!std::getline(in, archiveLine) || !std::getline(in, offsetLine)) return;
  std::getline(in, rxLine);
  // Progress into another archive says nothing about this one.
  if (archiveLine != described_) return;
  try {
    file.offset = std::stoll(offsetLine);
    file.rxTimestamp = rxLine;
  } catch (const std::exception&) {
    file.offset = 0;
  }
}

void ArchiveFeeder::saveProgress(const File& file) {
  if (!progressKept_) return;
  // Written beside and renamed over: a kill leaves the old progress or the new,
  // and one that lags only makes the next start add a stretch again.
  const std::string path = progressPath(file.path);
  const std::string staged = path + ".new";
  {
    std::ofstream out(staged, std::ios::trunc);
    out << described_ << '\n' << file.offset << '\n' << file.rxTimestamp << '\n';
    if (!out) return;
  }
  std::rename(staged.c_str(), path.c_str());
}

// Names are the station, a dash, eight digits and ".kss", so with one prefix and fixed-length
// digits a name sort is oldest day first.
void ArchiveFeeder::catchUp(const std::string& folder) {
  // "STATION-YYYYMMDD.kss" of this station only.
  const auto ours = [this](const std::string& name) {
    const std::string prefix = station_ + "-";
    // For station "AB" only names of 3 + 8 + 4 = 15 characters pass.
    constexpr std::size_t kDateLength = 8;
    if (name.size() != prefix.size() + kDateLength + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - 4, 4, ".kss") != 0) {
      return false;
    }
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end() - 4,
                       [](char c) { return c >= '0' && c <= '9'; });
  };
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (entry.is_regular_file(ec) && ours(entry.path().filename().string())) {
      found.push_back(entry.path().string());
    }
  }
  std::sort(found.begin(), found.end());
  std::lock_guard lock(mutex_);
  for (const std::string& path : found) {
    File file{path, 0, {}, -1};
    loadProgress(file);
    // A file whose end is already in its progress is not queued at all.
    if (static_cast<std::int64_t>(std::filesystem::file_size(path, ec)) > file.offset) {
      files_.push_back(std::move(file));
    }
  }
  // backlog_ makes reachedEnd say "archive caught up" once these are done.
  if (!files_.empty()) {
    backlog_ = true;
    caughtUp_ = false;
  }
}

std::vector<ArchiveFeeder::Position> ArchiveFeeder::remaining() const {
  std::lock_guard lock(mutex_);
  std::vector<Position> left;
  for (const File& file : files_) left.push_back({file.path, file.offset, file.rxTimestamp});
  return left;
}

// Positions are taken as given; no progress file is read for them.
void ArchiveFeeder::resume(const std::vector<Position>& positions) {
  std::lock_guard lock(mutex_);
  for (const Position& position : positions) files_.push_back(File{position.path, position.offset, position.rxTimestamp, -1});
  if (!positions.empty()) {
    backlog_ = true;
    caughtUp_ = false;
  }
}

std::string ArchiveFeeder::lastFailure() const {
  std::lock_guard lock(mutex_);
  return lastFailure_;
}

// current_ marks the file step waits on at its end instead of dropping; a file not yet queued
// starts at the later of its saved progress and `offset`.
void ArchiveFeeder::follow(const std::string& path, std::int64_t offset, const std::string& rxTimestamp) {
  {
    std::lock_guard lock(mutex_);
    current_ = path;
    const bool known = std::any_of(files_.begin(), files_.end(), [&](const File& file) { return file.path == path; });
    if (!known) {
      File file{path, offset, rxTimestamp, -1};
      loadProgress(file);
      if (file.offset < offset) {
        file.offset = offset;
        file.rxTimestamp = rxTimestamp;
      }
      files_.push_back(std::move(file));
    }
    caughtUp_ = false;
  }
  wake_.notify_one();
}

// A second call while the thread exists does nothing.
void ArchiveFeeder::start() {
  if (thread_.joinable()) return;
  thread_ = std::thread([this] { run(); });
}

// run checks stopping_ only between steps, so the transaction under way is finished before the
// drain begins.
void ArchiveFeeder::stop(int drainLimitMs) {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    drainLimitMs_ = drainLimitMs;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

// Without more to do, it sleeps up to kIntervalMs; follow and stop wake it early.
void ArchiveFeeder::run() {
  for (;;) {
    const bool more = step();
    std::unique_lock lock(mutex_);
    if (stopping_) break;
    if (!more) wake_.wait_for(lock, std::chrono::milliseconds(kIntervalMs), [this] { return stopping_; });
    if (stopping_) break;
  }
  int limit = 0;
  {
    std::lock_guard lock(mutex_);
    limit = drainLimitMs_;
  }
  // What the captures hold beyond the last transaction, while time allows; the
  // rest waits in the captures for the next start.
  const std::int64_t deadline = steadyMilliseconds() + limit;
  while (steadyMilliseconds() < deadline && step()) {
  }
  archive_.reset();
}

// Gated by nextOpenMs_, so a failing archive is tried at most once every kRetryMs.
bool ArchiveFeeder::openArchive() {
  if (steadyMilliseconds() < nextOpenMs_) return false;
  try {
    archive_ = archive::openArchive(location_);
    archive_->setLockWait(lockWait_);
  } catch (const std::exception& error) {
    archive_.reset();
    failed(error.what());
    return false;
  }
  return true;
}

// Only the change to unavailable is reported, so a long outage gives one message; the decoder goes
// because its held partial frame belonged to the rolled-back transaction.
void ArchiveFeeder::failed(const std::string& reason) {
  archive_.reset();
  decoder_.reset();
  nextOpenMs_ = steadyMilliseconds() + kRetryMs;
  caughtUp_ = false;
  backlog_ = true;
  {
    std::lock_guard lock(mutex_);
    lastFailure_ = reason;
  }
  if (!unavailable_.exchange(true) && report_) {
    report_("archive unavailable: " + reason +
            "; reception goes on, frames are kept in the capture and added once the archive is back");
  }
}

// The pointer to the front entry is used outside the lock: push_back on a deque keeps references
// to its elements valid, and only this thread pops.
bool ArchiveFeeder::step() {
  File* file = nullptr;
  bool isCurrent = false;
  {
    std::lock_guard lock(mutex_);
    if (!files_.empty()) {
      file = &files_.front();
      isCurrent = file->path == current_;
    }
  }
  if (file == nullptr) {
    reachedEnd();
    return false;
  }
  if (file->fd < 0) {
    file->fd = ::open(file->path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file->fd < 0) {
      // The journal makes the current file only with its first frame, so a missing one is waited
      // for.
      if (isCurrent && errno == ENOENT) return false;  // not made yet
      if (report_) report_(file->path + " could not be read: " + std::strerror(errno));
      std::lock_guard lock(mutex_);
      files_.pop_front();
      return true;
    }
  }
  // At the end of what the file holds: a file no longer written is done with,
  // the one being written is waited on.
  const auto atEnd = [&] {
    if (!isCurrent) {
      ::close(file->fd);
      std::lock_guard lock(mutex_);
      files_.pop_front();
      return true;
    }
    reachedEnd();
    return false;
  };
  const std::int64_t size = fileSize(file->fd);
  if (size <= file->offset) return atEnd();
  if (!archive_ && !openArchive()) return false;

  std::vector<std::uint8_t> buffer(kReadSize);
  std::unique_ptr<archive::IngestSession> session;
  std::int64_t position = file->offset;
  std::int64_t settled = file->offset;  // just after the last FEND read
  std::string settledRx = file->rxTimestamp;
  const std::int64_t began = steadyMilliseconds();
  try {
    if (!decoder_) decoder_ = std::make_unique<Decoder>(file->rxTimestamp);
    // With 256 KiB reads and 2 MiB per transaction, at most eight reads, fewer if a second passes
    // first.
    while (steadyMilliseconds() - began < kTransactionMs && position - file->offset < kTransactionBytes) {
      const ssize_t n = ::pread(file->fd, buffer.data(), buffer.size(), position);
      if (n <= 0) break;
      const auto end = buffer.begin() + n;
      // Only bytes up to and including the last FEND are given, so every frame ends inside them:
      // with n = 1000 and the last FEND at index 899, take is 900; a short read without a FEND
      // takes nothing and waits for the rest.
      const auto lastFend = std::find(std::make_reverse_iterator(end), buffer.rend(), input::kFend);
      std::size_t take = 0;
      if (lastFend != buffer.rend()) {
        take = static_cast<std::size_t>(lastFend.base() - buffer.begin());
      } else if (static_cast<std::size_t>(n) == buffer.size()) {
        take = buffer.size();  // inside a piece longer than a read: held by the importer
      }
      if (take == 0) break;
      // Begun only once there are bytes to give, so an idle step opens no transaction.
      if (!session) {
        session = archive_->beginIngest(station_);
        session->setSource(file->path);
        decoder_->session = session.get();
      }
      decoder_->importer.readKissChunk(std::span<const std::uint8_t>(buffer.data(), take));
      position += static_cast<std::int64_t>(take);
      if (lastFend != buffer.rend()) {
        settled = position;
        // The reception time is taken only at a frame boundary, matching what settled records.
        settledRx = decoder_->importer.rxTimestamp();
      }
      // A short read means the file's end was reached.
      if (static_cast<std::size_t>(n) < buffer.size()) break;
    }
    if (!session) {
      // Only part of a frame beyond the archive's end: the rest is on its way,
      // or, in a file no longer written, a remnant no reader takes.
      return atEnd();
    }
    // If commit throws, the catch below rolls back and the offset stays where it was.
    const archive::IngestCounts counts = session->commit();
    added_ += counts.receptionsAdded;
    if (unavailable_.exchange(false) && report_) {
      report_("archive back: " + described_ + "; adding the frames the capture kept meanwhile");
    }
  } catch (const std::exception& error) {
    session.reset();  // rolled back
    failed(error.what());
    return false;
  }
  decoder_->session = nullptr;
  if (settled != position) {
    // A piece longer than the reads was cut: it is read again whole next time.
    decoder_.reset();
  }
  // A fresh decoder built from this rxTimestamp starts the next step at settled.
  file->offset = settled;
  file->rxTimestamp = settledRx;
  saveProgress(*file);
  // A file no longer written goes on so the next step reaches atEnd and dequeues it.
  const bool more = fileSize(file->fd) > position || !isCurrent;
  if (!more) reachedEnd();
  return more;
}

// The caught-up message needs an open archive, so it is not given while the archive is away.
void ArchiveFeeder::reachedEnd() {
  caughtUp_ = true;
  if (backlog_ && archive_) {
    backlog_ = false;
    if (report_) report_("archive caught up: every frame of the capture is in " + described_);
  }
}

}  // namespace vornal::reception
