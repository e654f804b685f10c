#include "reception/capture_journal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "input/kiss_codec.h"
#include "input/kiss_import.h"

namespace vornal::reception {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

std::int64_t dayOf(std::int64_t seconds) {
  return seconds >= 0 ? seconds / kSecondsPerDay : (seconds - kSecondsPerDay + 1) / kSecondsPerDay;
}

// The frame's command byte and as much of the rest as a timestamp reader takes.
constexpr std::size_t kKeptStamp = 1 + 19;

}  // namespace

std::string captureFileName(const std::string& station, std::int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  ::gmtime_r(&time, &parts);
  char date[16] = {};
  std::strftime(date, sizeof date, "%Y%m%d", &parts);
  return station + "-" + date + ".kss";
}

CaptureJournal::CaptureJournal(std::string folder, std::string station, Clock clock)
    : folder_(std::move(folder)), station_(std::move(station)), clock_(std::move(clock)) {}

std::optional<std::string> CaptureJournal::prepare() {
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  if (ec) return folder_ + " could not be written: " + ec.message();
  // A file made and removed again: the folder's mode alone does not tell
  // (a read-only mount, an access control list).
  const std::string probe = (std::filesystem::path(folder_) / (".probe-" + std::to_string(::getpid()))).string();
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return folder_ + " could not be written: " + std::strerror(errno);
  ::close(fd);
  ::unlink(probe.c_str());
  return std::nullopt;
}

void CaptureJournal::remember(std::span<const std::uint8_t> piece) {
  if (piece.empty() || piece.front() != input::kTimestampCommand) return;
  std::uint8_t room[kKeptStamp];
  const input::UnescapedFrame frame = input::unescape(piece, room);
  const std::size_t kept = std::min(frame.length, kKeptStamp);
  inForce_.clear();
  input::appendEscaped(inForce_, frame.bytes.first(std::min(kept, frame.bytes.size())));
}

std::optional<std::string> CaptureJournal::ready(bool pieceIsTimestamp) {
  const std::int64_t now = clock_();
  const std::int64_t day = dayOf(now);
  if (capture_.isOpen() && day == day_) return std::nullopt;
  if (!capture_.isOpen() && steadyMilliseconds() < nextOpenMs_) {
    return failure_;  // the reason it was given up, until it is tried again
  }
  close();
  day_ = day;
  path_ = (std::filesystem::path(folder_) / captureFileName(station_, now)).string();
  struct stat info {};
  created_ = ::stat(path_.c_str(), &info) != 0;
  if (auto error = capture_.open(path_)) return failed(*error);
  framesAfterOpening_ = false;
  if (fileOpened_) fileOpened_(path_);
  if (pieceIsTimestamp) return std::nullopt;
  if (inForce_.empty()) {
    const std::string text = clockText(now);
    inForce_.push_back(input::kTimestampCommand);
    input::appendEscaped(inForce_, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                                                 text.size()));
  }
  if (auto error = capture_.appendFrame(inForce_)) return failed(*error);
  return std::nullopt;
}

std::string CaptureJournal::failed(const std::string& error) {
  nextOpenMs_ = steadyMilliseconds() + kReopenIntervalMs;
  failure_ = error;
  return error;
}

std::optional<std::string> CaptureJournal::appendFrame(std::span<const std::uint8_t> piece) {
  const bool stamp = !piece.empty() && piece.front() == input::kTimestampCommand;
  // Also while the file cannot be written: the file reopened after it begins
  // with the time the stream had come to, not one from before the failure.
  remember(piece);
  if (auto error = ready(stamp)) return error;
  if (!stamp) ++dataFrames_;
  if (auto error = capture_.appendFrame(piece)) return failed(*error);
  framesAfterOpening_ = true;
  return std::nullopt;
}

std::optional<std::string> CaptureJournal::beginFrame(std::span<const std::uint8_t> head) {
  const bool stamp = !head.empty() && head.front() == input::kTimestampCommand;
  inLongFrame_ = false;
  remember(head);
  if (auto error = ready(stamp)) return error;
  framesAfterOpening_ = true;
  inLongFrame_ = true;
  if (!stamp) ++dataFrames_;
  if (auto error = capture_.beginFrame(head)) return failed(*error);
  return std::nullopt;
}

std::optional<std::string> CaptureJournal::continueFrame(std::span<const std::uint8_t> part) {
  // A piece whose head found no file is not written in halves.
  if (!inLongFrame_) return std::nullopt;
  if (auto error = capture_.continueFrame(part)) return failed(*error);
  return std::nullopt;
}

std::optional<std::string> CaptureJournal::endFrame() {
  if (!inLongFrame_) return std::nullopt;
  inLongFrame_ = false;
  if (auto error = capture_.endFrame()) return failed(*error);
  return std::nullopt;
}

std::optional<std::string> CaptureJournal::sync() { return capture_.sync(); }

void CaptureJournal::close() {
  if (capture_.isOpen()) {
    capture_.sync();
    capture_.close();
  }
  // Also after a failed write closed it: nothing but the opening frame is no capture.
  if (created_ && !framesAfterOpening_) ::unlink(path_.c_str());
  created_ = false;
}

}  // namespace vornal::reception
