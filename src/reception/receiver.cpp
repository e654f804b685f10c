/*
 * Runs one station's reception. The ServerLink's turns call back into the Receiver as its
 * Listener, and received bytes go through the KISS stream reader into the capture journal. When
 * there is an archive, each capture file the journal opens is handed to the archive feeder. run
 * alternates a link turn with housekeeping until the stop flag turns true, then closes the link,
 * syncs and closes the capture and stops the feeder.
 */
#include "reception/receiver.h"


namespace vornal::reception {

namespace {

// 2000 ms gives "2", 2500 ms gives "2.5".
std::string retryText(int ms) {
  const std::string seconds = ms % 1000 == 0 ? std::to_string(ms / 1000) : std::to_string(ms / 1000.0).substr(0, 3);
  return "; trying again in " + seconds + " s";
}

// "hour", "2 h", "10 min", "3 s".
std::string spanText(std::int64_t ms) {
  if (ms == 3600000) return "hour";
  if (ms % 3600000 == 0) return std::to_string(ms / 3600000) + " h";
  if (ms % 60000 == 0) return std::to_string(ms / 60000) + " min";
  return std::to_string(ms / 1000) + " s";
}

}  // namespace

// journal_ and reader_ are built after settings_ and clock_ by declaration order; the reader's
// time function holds its own copy of the clock.
Receiver::Receiver(ReceiverSettings settings, Report report, Clock clock)
    : settings_(std::move(settings)),
      report_(std::move(report)),
      clock_(std::move(clock)),
      journal_(settings_.captureFolder, settings_.station, clock_),
      reader_([clock = clock_] { return clockText(clock()); }),
      link_(settings_.server, settings_.retryMs, kReadSize) {
  reader_.setCapture(&journal_);
  if (!settings_.archive.empty()) {
    feeder_ = std::make_unique<ArchiveFeeder>(settings_.archive, settings_.station, report_);
    // feeder_ is set just above, so the callback finds it for every file the journal opens.
    journal_.setFileOpened([this](const std::string& path) { feeder_->follow(path); });
  }
}

Receiver::~Receiver() = default;

std::optional<std::string> Receiver::prepare() { return journal_.prepare(); }

void Receiver::run(const std::atomic<bool>& stop) {
  // Kept for attemptFailed, which stays silent when the stop cut an attempt short.
  stop_ = &stop;
  std::string intro = "receiving from " + serverAddressText(settings_.server) + " as station " + settings_.station +
                      ", capture files in " + settings_.captureFolder;
  intro += feeder_ ? ", adding to " + feeder_->describe() : ", no archive";
  report_(intro);
  if (feeder_) {
    feeder_->catchUp(settings_.captureFolder);
    feeder_->start();
  }
  const std::int64_t now = steadyMilliseconds();
  // Deadlines on the steady clock, so a changed wall clock neither delays nor repeats a sync or
  // summary.
  nextSyncMs_ = now + kSyncIntervalMs;
  nextSummaryMs_ = now + settings_.summaryIntervalMs;
  while (!stop.load()) {
    link_.turn(*this);
    housekeeping();
  }
  link_.close();
  if (auto error = journal_.sync()) report_(*error);
  journal_.close();
  if (feeder_) feeder_->stop(kDrainLimitMs);
  report_("stopped: " + std::to_string(framesReceived()) + " frames received" +
          (feeder_ ? ", " + std::to_string(framesAdded()) + " receptions added to the archive" : std::string()) +
          (feeder_ && !feeder_->caughtUp() ? "; the rest is added from the capture at the next start" : ""));
}

void Receiver::attemptFailed(const std::string& reason) {
  if (stop_ != nullptr && stop_->load()) return;  // interrupted by the stop
  // A server that stays away is named once, not every few seconds all night.
  if (reason != waitingReason_) {
    report_("waiting for " + serverAddressText(settings_.server) + ": " + reason + retryText(settings_.retryMs));
  }
  waitingReason_ = reason;
}

void Receiver::connected() {
  // Cleared on connect and on loss, so the first failure after either is reported again.
  waitingReason_.clear();
  // A new stream: half a frame from before never joins it, and its reception
  // times start again from the clock until it carries its own.
  reader_.reset();
  report_("connected to " + serverAddressText(settings_.server));
}

// Every feed passes its outcome on, so a successful write after failures reports the recovery.
void Receiver::received(std::span<const std::uint8_t> bytes) { captureFailed(reader_.feed(bytes)); }

void Receiver::lost(const std::string& reason) {
  // Drops any half frame of the broken stream before the next connection.
  reader_.reset();
  waitingReason_.clear();
  report_("connection to " + serverAddressText(settings_.server) + " lost: " + reason + retryText(settings_.retryMs));
}

void Receiver::captureFailed(const std::optional<std::string>& error) {
  if (error) {
    // The archive is filled from the capture only, so that the two never
    // disagree: what the capture cannot keep, the archive does not get either.
    if (!captureFailing_) {
      report_(*error + (feeder_ ? "; frames received from now on are lost, neither captured nor added to the archive,"
                                : "; frames received from now on are lost, not captured,") +
              " until it can be written again");
    }
    captureFailing_ = true;
  } else if (captureFailing_) {
    captureFailing_ = false;
    report_("capture written again: " + journal_.currentPath());
  }
}

void Receiver::housekeeping() {
  const std::int64_t now = steadyMilliseconds();
  if (now >= nextSyncMs_) {
    // The next deadline counts from now, not from the missed one, so a turn that held the loop
    // through a 5 s connect gives one sync, not a burst.
    nextSyncMs_ = now + kSyncIntervalMs;
    if (auto error = journal_.sync()) captureFailed(error);
  }
  if (now >= nextSummaryMs_) {
    nextSummaryMs_ = now + settings_.summaryIntervalMs;
    const std::int64_t frames = framesReceived();
    const std::int64_t added = framesAdded();
    // Counts since the last summary: 1200 frames now and 1000 then give "200 frames received in
    // the last hour".
    std::string line = "summary: " + std::to_string(frames - summaryFrames_) + " frames received";
    if (feeder_) line += ", " + std::to_string(added - summaryAdded_) + " receptions added to the archive";
    line += " in the last " + spanText(settings_.summaryIntervalMs);
    report_(line);
    summaryFrames_ = frames;
    summaryAdded_ = added;
  }
}

}  // namespace vornal::reception
