#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive.h"

// Fills the archive from capture files, on a thread of its own: whatever a
// reception has put into its capture reaches the archive, whether the archive
// was there at the time or came back later (a server restarted, a lock
// released, a disk freed), and whether the receiver ran on or was killed and
// started again. Adding is idempotent, so a stretch added twice is harmless;
// memory is one batch of capture bytes, however long the archive was away.
namespace vornal::reception {

class ArchiveFeeder {
 public:
  // What the feeder has to say, one event a line; called on the feeder's thread.
  using Report = std::function<void(const std::string&)>;

  ArchiveFeeder(std::string location, std::string station, Report report);
  ArchiveFeeder(const ArchiveFeeder&) = delete;
  ArchiveFeeder& operator=(const ArchiveFeeder&) = delete;
  ~ArchiveFeeder();

  // Where progress is kept beside each capture file (".NAME.added"): off, a
  // capture is added from where follow() says only while this feeder runs.
  void setProgressKept(bool kept) { progressKept_ = kept; }
  void setLockWait(std::chrono::milliseconds wait) { lockWait_ = wait; }

  // Before start(): queues the station's capture files in the folder whose end
  // the archive has not seen ("STATION-YYYYMMDD.kss", by their progress files),
  // oldest first.
  void catchUp(const std::string& folder);
  // The capture file a reception writes now, added from `offset` on (where the
  // reception time in force is `rxTimestamp`) unless the feeder already knows
  // it; files followed before it are finished first.
  void follow(const std::string& path, std::int64_t offset = 0, const std::string& rxTimestamp = {});

  // Where the archive's part of a capture file ends.
  struct Position {
    std::string path;
    std::int64_t offset = 0;
    std::string rxTimestamp;
  };
  // After stop(): the captures whose end the archive has not got, in order, for
  // another feeder to go on from.
  std::vector<Position> remaining() const;
  // Before start(): captures no longer written whose rest is to be added, before
  // any followed later; "archive caught up" is said once they are.
  void resume(const std::vector<Position>& positions);

  void start();
  // Finishes the transaction under way, then adds what the captures hold
  // beyond it for at most `drainLimitMs` while the archive answers.
  void stop(int drainLimitMs);

  // Receptions added to the archive since start.
  std::int64_t added() const { return added_.load(); }
  // Whether everything the captures held at the last look is in the archive.
  bool caughtUp() const { return caughtUp_.load(); }
  // Whether the last attempt to reach the archive failed, and why.
  bool unavailable() const { return unavailable_.load(); }
  std::string lastFailure() const;
  // The archive as named in messages, password masked.
  const std::string& describe() const { return described_; }

  // How often the captures are looked at; a transaction while frames wait at
  // most this far apart.
  static constexpr int kIntervalMs = 500;
  // How long a transaction takes in capture bytes at most, so that a long
  // backlog is added in commits a second apart, not one that holds the lock.
  static constexpr int kTransactionMs = 1000;
  // ... and at most this much of it: a PostgreSQL ingest stages its rows in
  // memory until the commit (2 MiB of capture is about 30,000 frames).
  static constexpr std::int64_t kTransactionBytes = std::int64_t{1} << 21;
  static constexpr std::size_t kReadSize = std::size_t{1} << 18;
  // An archive that failed is tried again this often.
  static constexpr int kRetryMs = 2000;

 private:
  struct File;
  struct Decoder;

  void run();
  // One transaction at most; true when more waits at once.
  bool step();
  bool openArchive();
  void failed(const std::string& reason);
  // Everything the captures hold is in the archive.
  void reachedEnd();
  void loadProgress(File& file);
  void saveProgress(const File& file);

  std::string location_;
  std::string described_;
  std::string station_;
  Report report_;
  bool progressKept_ = true;
  std::chrono::milliseconds lockWait_{500};

  mutable std::mutex mutex_;
  std::string lastFailure_;  // under mutex_
  std::condition_variable wake_;
  std::deque<File> files_;  // under mutex_: only appended to by follow()
  std::string current_;     // under mutex_
  bool stopping_ = false;   // under mutex_
  int drainLimitMs_ = 0;    // under mutex_

  // The feeder thread's own.
  std::unique_ptr<archive::Archive> archive_;
  std::unique_ptr<Decoder> decoder_;
  std::int64_t nextOpenMs_ = 0;
  bool backlog_ = false;  // something to report once caught up

  std::atomic<std::int64_t> added_{0};
  std::atomic<bool> caughtUp_{true};
  std::atomic<bool> unavailable_{false};
  std::thread thread_;
};

}  // namespace vornal::reception
