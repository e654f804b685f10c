#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "input/kiss_stream.h"
#include "reception/archive_feeder.h"
#include "reception/capture_journal.h"
#include "reception/clock.h"
#include "reception/connection.h"
#include "reception/server_link.h"

// An unattended station's reception: frames from a KISS TCP server into the
// station's daily capture files, and from them into the archive. Front ends
// (the service command) only start it, stop it and print what it reports.
namespace vornal::reception {

struct ReceiverSettings {
  ServerAddress server;
  std::string station;
  std::string captureFolder;
  std::string archive;  // location; empty: capture only
  int retryMs = 3000;   // a refused, unreachable or lost server is tried again this often
  std::int64_t summaryIntervalMs = std::int64_t{3600} * 1000;  // the summary of frames received and added
};

class Receiver : private ServerLink::Listener {
 public:
  // One line per event (connected, lost, waiting, archive unavailable and
  // back, the hourly summary); called on the receiver's thread or, for the
  // archive's events, on the archive's.
  using Report = std::function<void(const std::string&)>;

  Receiver(ReceiverSettings settings, Report report, Clock clock = systemSeconds);
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() override;

  // Makes the capture folder and checks it can be written; the reason when
  // not: nothing received could be kept, so the reception must not start.
  std::optional<std::string> prepare();

  // Receives until `stop` turns true, then finishes the archive's transaction,
  // adds what is left for at most kDrainLimitMs, and syncs the capture.
  void run(const std::atomic<bool>& stop);

  // Data frames received, receptions added to the archive since the start.
  std::int64_t framesReceived() const { return journal_.dataFrames(); }
  std::int64_t framesAdded() const { return feeder_ ? feeder_->added() : 0; }
  bool archiveCaughtUp() const { return !feeder_ || feeder_->caughtUp(); }

  // How the capture files are written to (a full disk can be made to happen).
  void setCaptureWriteFunction(input::KissCapture::WriteFunction write) { journal_.setWriteFunction(std::move(write)); }

  static constexpr int kSyncIntervalMs = 1000;
  static constexpr int kDrainLimitMs = 5000;
  static constexpr std::size_t kReadSize = std::size_t{1} << 16;

 private:
  void connected() override;
  void received(std::span<const std::uint8_t> bytes) override;
  void attemptFailed(const std::string& reason) override;
  void lost(const std::string& reason) override;
  void captureFailed(const std::optional<std::string>& error);
  void housekeeping();

  ReceiverSettings settings_;
  Report report_;
  Clock clock_;
  CaptureJournal journal_;
  input::KissStreamReader reader_;
  std::unique_ptr<ArchiveFeeder> feeder_;
  ServerLink link_;
  std::int64_t nextSyncMs_ = 0;
  std::int64_t nextSummaryMs_ = 0;
  std::int64_t summaryFrames_ = 0;
  std::int64_t summaryAdded_ = 0;
  std::string waitingReason_;  // the last reason reported for a failed attempt
  const std::atomic<bool>* stop_ = nullptr;  // run()'s
  bool captureFailing_ = false;
};

}  // namespace vornal::reception
