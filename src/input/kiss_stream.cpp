#include "input/kiss_stream.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "input/kiss_codec.h"
#include "telemetry/frame_buffer.h"

namespace vornal::input {
namespace {

std::string writeError(const std::string& path, int error) {
  return path + " could not be written: " + std::strerror(error);
}

}  // namespace

std::string systemClockText() {
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch).count();
  return telemetry::unixTimeToText(static_cast<double>(seconds));
}

namespace {

// The capture file, written through its descriptor: nothing is buffered, so a
// failed write leaves nothing queued that a later one could still put out. A
// new file is only made with the first bytes to go into it.
class FileSink final : public CaptureSink {
 public:
  // write is the capture's, which owns this sink and so outlives it. fd is the
  // open file, or -1 while path is still to be made.
  FileSink(int fd, std::string path, const KissCapture::WriteFunction& write)
      : fd_(fd), path_(std::move(path)), write_(write) {}
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;
  ~FileSink() override {
    if (fd_ >= 0) ::close(fd_);
  }

  std::size_t write(std::span<const std::uint8_t> bytes, int& error) override {
    if (fd_ < 0 && !bytes.empty()) {
      fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
      if (fd_ < 0) {
        error = errno;
        return 0;
      }
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = write_(fd_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = n < 0 ? errno : EIO;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    return done;
  }

  bool dropLast(std::size_t count, int& error) override {
    if (fd_ < 0) return count == 0;
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
      error = errno;
      return false;
    }
    const auto keep = static_cast<off_t>(info.st_size) - static_cast<off_t>(count);
    if (keep < 0 || ::ftruncate(fd_, keep) != 0) {
      error = keep < 0 ? EIO : errno;
      return false;
    }
    return true;
  }

  bool sync(int& error) override {
    // A descriptor that cannot be synced (a pipe, a character device) has
    // nothing to put on a disk; a file not made yet holds nothing.
    if (fd_ < 0 || ::fsync(fd_) == 0 || errno == EINVAL) return true;
    error = errno;
    return false;
  }

 private:
  int fd_;
  std::string path_;
  const KissCapture::WriteFunction& write_;
};

}  // namespace

std::optional<std::string> KissCapture::open(const std::string& path) {
  close();
  // An existing capture is continued.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd >= 0) {
    open(std::make_unique<FileSink>(fd, path, writeFunction_), path);
    return std::nullopt;
  }
  if (errno != ENOENT) return writeError(path, errno);
  // A new one is made with the first frame, so that a reception that ends
  // before any, however it ends (a disconnect, SIGTERM, a kill), leaves no
  // empty file; whether it can be made there is known now.
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return writeError(path, errno);
  open(std::make_unique<FileSink>(-1, path, writeFunction_), path);
  return std::nullopt;
}

void KissCapture::open(std::unique_ptr<CaptureSink> sink, const std::string& name) {
  sink_ = std::move(sink);
  path_ = name;
}

void KissCapture::close() { sink_.reset(); }

std::optional<std::string> KissCapture::appendFrame(std::span<const std::uint8_t> piece) {
  if (!sink_) return std::nullopt;
  buffer_.clear();
  buffer_.push_back(kFend);
  buffer_.insert(buffer_.end(), piece.begin(), piece.end());
  buffer_.push_back(kFend);
  frameWritten_ = 0;
  std::optional<std::string> failed = write(buffer_);
  frameWritten_ = 0;
  return failed;
}

std::optional<std::string> KissCapture::beginFrame(std::span<const std::uint8_t> head) {
  if (!sink_) return std::nullopt;
  buffer_.assign(1, kFend);
  buffer_.insert(buffer_.end(), head.begin(), head.end());
  frameWritten_ = 0;
  return write(buffer_);
}

std::optional<std::string> KissCapture::continueFrame(std::span<const std::uint8_t> part) {
  return write(part);
}

std::optional<std::string> KissCapture::endFrame() {
  const std::uint8_t fend = kFend;
  std::optional<std::string> failed = write(std::span<const std::uint8_t>(&fend, 1));
  frameWritten_ = 0;
  return failed;
}

std::optional<std::string> KissCapture::write(std::span<const std::uint8_t> bytes) {
  if (!sink_) return std::nullopt;
  int error = 0;
  const std::size_t written = sink_->write(bytes, error);
  frameWritten_ += written;
  if (written > 0) unsynced_ = true;
  if (written == bytes.size()) return std::nullopt;

  std::string message = writeError(path_, error != 0 ? error : EIO);
  // A frame after the lost part would be joined to the half frame, or follow a
  // gap no reader could tell: the capture ends with the last whole frame.
  int cutError = 0;
  if (frameWritten_ > 0 && !sink_->dropLast(frameWritten_, cutError)) {
    message += "; its last " + std::to_string(frameWritten_) +
               " bytes (part of a frame) could not be removed: " + std::strerror(cutError);
  }
  close();
  return message;
}

std::optional<std::string> KissCapture::sync() {
  if (!sink_ || !unsynced_) return std::nullopt;
  unsynced_ = false;
  int error = 0;
  if (!sink_->sync(error)) return writeError(path_, error != 0 ? error : EIO);
  return std::nullopt;
}

KissStreamReader::KissStreamReader(KissImporter& importer, ClockText clock)
    : importer_(&importer), clock_(std::move(clock)) {}

KissStreamReader::KissStreamReader(ClockText clock) : clock_(std::move(clock)) {}

void KissStreamReader::reset() {
  pending_.clear();
  synchronised_ = false;
  stamped_ = false;
  longPiece_ = false;
}

std::optional<std::string> KissStreamReader::feed(std::span<const std::uint8_t> chunk) {
  std::optional<std::string> error;
  const std::uint8_t* in = chunk.data();
  const std::uint8_t* const end = in + chunk.size();
  while (in != end) {
    const auto* fend = static_cast<const std::uint8_t*>(
        std::memchr(in, kFend, static_cast<std::size_t>(end - in)));
    if (!synchronised_) {
      if (fend == nullptr) break;
      synchronised_ = true;
      in = fend + 1;
      continue;
    }

    const std::uint8_t* const runEnd = fend != nullptr ? fend : end;
    const auto run = static_cast<std::size_t>(runEnd - in);
    if (longPiece_ || pending_.size() + run > kMaxPieceSize) {
      continueLongPiece(std::span<const std::uint8_t>(in, runEnd), error);
      if (fend == nullptr) break;
      endLongPiece(error);
      in = fend + 1;
      continue;
    }
    if (fend == nullptr) {
      pending_.insert(pending_.end(), in, end);
      break;
    }
    if (pending_.empty()) {
      // The usual case: the whole frame lies in this chunk and is read in place.
      handlePiece(std::span<const std::uint8_t>(in, fend), error);
    } else {
      pending_.insert(pending_.end(), in, fend);
      handlePiece(pending_, error);
      pending_.clear();
    }
    in = fend + 1;
  }
  return error;
}

void KissStreamReader::handlePiece(std::span<const std::uint8_t> piece,
                                   std::optional<std::string>& error) {
  if (piece.empty()) return;

  stampIfUnstamped(piece.front(), error);
  if (capture_ != nullptr) {
    if (auto failed = capture_->appendFrame(piece)) error = std::move(failed);
  }
  if (importer_ != nullptr) importer_->readPiece(piece);
}

void KissStreamReader::stampIfUnstamped(std::uint8_t command, std::optional<std::string>& error) {
  // Byte 0 is never part of an escape pair that could turn into 9, so the
  // command byte can be read before unescaping.
  if (command == kTimestampCommand) {
    stamped_ = true;
    return;
  }
  if (stamped_) return;
  // Through the same path as a received timestamp frame, so the record and a
  // later import of the capture read the very same reception time.
  const std::string text = clock_ ? clock_() : std::string();
  std::vector<std::uint8_t> stamp;
  stamp.reserve(1 + 2 * text.size());  // every byte escaped, at worst
  stamp.push_back(kTimestampCommand);
  appendEscaped(stamp, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                                     text.size()));
  if (capture_ != nullptr) {
    if (auto failed = capture_->appendFrame(stamp)) error = std::move(failed);
  }
  if (importer_ != nullptr) importer_->readPiece(stamp);
}

void KissStreamReader::continueLongPiece(std::span<const std::uint8_t> part,
                                         std::optional<std::string>& error) {
  if (!longPiece_) {
    // The piece outgrows what is held: its head stays, the rest is counted.
    longPiece_ = true;
    longLength_ = UnescapedLength();
    const std::size_t fill = std::min(part.size(), kMaxPieceSize - pending_.size());
    pending_.insert(pending_.end(), part.begin(), part.begin() + static_cast<std::ptrdiff_t>(fill));
    longLength_.add(pending_);
    part = part.subspan(fill);
    const std::uint8_t command = pending_.front();
    stampIfUnstamped(command, error);
    if (capture_ != nullptr) {
      if (auto failed = capture_->beginFrame(pending_)) error = std::move(failed);
    }
  }
  longLength_.add(part);
  if (capture_ != nullptr && !part.empty()) {
    if (auto failed = capture_->continueFrame(part)) error = std::move(failed);
  }
}

void KissStreamReader::endLongPiece(std::optional<std::string>& error) {
  if (capture_ != nullptr) {
    if (auto failed = capture_->endFrame()) error = std::move(failed);
  }
  if (importer_ != nullptr) importer_->readPieceHead(pending_, longLength_.length());
  pending_.clear();
  longPiece_ = false;
}

}  // namespace vornal::input
