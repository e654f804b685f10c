#include "input/kiss_import.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "input/hex_dump.h"
#include "support/page_population.h"
#include "support/short_copy.h"
#include "telemetry/beacon_definitions.h"

namespace vornal::input {
namespace {

using telemetry::BeaconType;

using telemetry::FrameBuffer;
using telemetry::RecordStore;

constexpr std::size_t kMaxTimestampLength = 19;

// Calls fn for every piece between FEND bytes, in order; bytes after the last
// FEND form no piece.
template <typename Fn>
void forEachPiece(std::span<const std::uint8_t> bytes, Fn&& fn) {
  const std::uint8_t* begin = bytes.data();
  const std::uint8_t* const end = begin + bytes.size();
  while (begin != end) {
    const auto* fend = static_cast<const std::uint8_t*>(
        std::memchr(begin, kFend, static_cast<std::size_t>(end - begin)));
    if (fend == nullptr) break;
    fn(std::span<const std::uint8_t>(begin, fend));
    begin = fend + 1;
  }
}

// What `size` input bytes add to the debug log, read from the size alone: three
// characters per byte and a reception time and length per frame of a hundred
// bytes or so. Not a bound: a line that finds no room still grows the log, which
// only costs a copy of it (frames of a few bytes give longer logs). At most
// 32 MiB, so that a large input that gives few lines (one endless piece) does
// not reserve and populate memory it never uses; past that the log grows by
// doubling, chunk by chunk.
std::size_t logGrowthEstimate(std::size_t size) {
  constexpr std::size_t kLimit = std::size_t{32} << 20;
  return size >= kLimit / 4 ? kLimit : size * 3 + size / 2;
}

// Whether the last whole page of [first, first + size) is in memory already.
// Memory that the allocator hands out again (the log of an earlier import) is,
// and asking the kernel to provide it would only walk its pages once more;
// fresh memory has none of its pages yet, not even the last.
bool lastPageResident(const char* first, std::size_t size) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto address = reinterpret_cast<std::uintptr_t>(first);
  // The last whole page starts this far into the range (pointer arithmetic
  // from the range itself, only the offset from the address).
  const std::uintptr_t lastPage = (address + size) / page * page;
  if (lastPage < address + page) return false;
  char* const start = const_cast<char*>(first) + (lastPage - page - address);
  unsigned char resident = 0;
  // Only asks; the page is not touched.
  return ::mincore(start, page, &resident) == 0 && (resident & 1U) != 0;
}

std::string readError(const std::string& path, int error) {
  return path + " could not be read: " + std::strerror(error);
}

}  // namespace

FileChunks::~FileChunks() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> FileChunks::open(const std::string& path) {
  if (fd_ >= 0) ::close(fd_);
  path_ = path;
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return readError(path, errno);
  // A folder opens for reading; say so plainly instead of relying on the first
  // read to fail.
  struct stat info {};
  if (::fstat(fd_, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    return readError(path, EISDIR);
  }
  return std::nullopt;
}

std::optional<std::size_t> FileChunks::size() const {
  struct stat info {};
  if (fd_ < 0 || ::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<std::size_t>(info.st_size);
}

std::optional<std::string> FileChunks::read(std::span<const std::uint8_t>& chunk) {
  chunk = {};
  if (fd_ < 0) return readError(path_, EBADF);
  if (!buffer_) {
    try {
      buffer_ = support::allocateZeroedPages<std::uint8_t>(kChunkSize);
    } catch (const std::bad_alloc&) {
      return readError(path_, ENOMEM);
    }
  }
  // A pipe or a terminal gives less than asked before its end: the chunk is
  // filled, so that the pieces are cut in as few runs as from a file.
  std::size_t got = 0;
  while (got < kChunkSize) {
    const ssize_t n = ::read(fd_, buffer_.get() + got, kChunkSize - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return readError(path_, errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  chunk = std::span<const std::uint8_t>(buffer_.get(), got);
  return std::nullopt;
}

std::string byteToHex(std::uint8_t byte) {
  std::array<char, 3 + kHexDumpSlack> cell{};
  writeHexDumpPlain(std::span<const std::uint8_t>(&byte, 1), cell.data());
  return std::string(cell.data(), 2);
}

std::vector<std::span<const std::uint8_t>> cutAtFend(std::span<const std::uint8_t> bytes) {
  std::vector<std::span<const std::uint8_t>> pieces;
  forEachPiece(bytes, [&pieces](std::span<const std::uint8_t> piece) { pieces.push_back(piece); });
  return pieces;
}

KissImporter::KissImporter(telemetry::RecordStore& store) : store_(store) {}

std::optional<std::string> KissImporter::readKissFile(const std::string& path) {
  inputPath_ = path;
  FileChunks file;
  if (auto error = file.open(path)) return error;
  // The whole file's log at once: reserving chunk by chunk would copy the log
  // at every doubling.
  if (const auto size = file.size()) reserveLogFor(*size, false);
  std::span<const std::uint8_t> chunk;
  std::optional<std::string> error;
  for (;;) {
    error = file.read(chunk);
    if (error || chunk.empty()) break;
    readKissChunk(chunk);
  }
  endKissChunks();
  return error;
}

void KissImporter::reserveLogFor(std::size_t inputSize, bool growGeometrically) {
  if (!debugLogKept_) return;
  // Reserving the log's growth at once spares the copies and fresh pages of
  // repeated doubling, otherwise the largest cost of an import. If the room
  // cannot be had, the log grows as usual.
  try {
    const std::size_t used = debugLog_.size();
    std::size_t wanted = 0;
    if (debugLogSink_) {
      // Never more than one piece is held, and one frame's lines past it.
      wanted = kLogPieceSize + std::size_t{4} * FrameBuffer::kSize * 3;
    } else {
      wanted = used + logGrowthEstimate(inputSize);
      if (growGeometrically && wanted > debugLog_.capacity()) {
        wanted = std::max(wanted, 2 * debugLog_.capacity());
      }
    }
    if (wanted <= debugLog_.capacity()) return;
    debugLog_.reserve(wanted);
    if (!lastPageResident(debugLog_.data() + used, debugLog_.capacity() - used)) {
      support::populateForWrite(debugLog_.data() + used, debugLog_.capacity() - used);
    }
  } catch (const std::exception&) {
  }
}

void KissImporter::readKissBytes(std::span<const std::uint8_t> bytes) {
  reserveLogFor(bytes.size(), false);
  forEachPiece(bytes, [this](std::span<const std::uint8_t> piece) { readPiece(piece); });
}

void KissImporter::readKissChunk(std::span<const std::uint8_t> chunk) {
  // Chunks follow each other, so the log grows by doubling rather than by the
  // exact bound of each chunk, which would copy it once per chunk.
  reserveLogFor(chunk.size(), true);
  const std::uint8_t* in = chunk.data();
  const std::uint8_t* const end = in + chunk.size();
  while (in != end) {
    const auto* fend =
        static_cast<const std::uint8_t*>(std::memchr(in, kFend, static_cast<std::size_t>(end - in)));
    const std::uint8_t* const runEnd = fend != nullptr ? fend : end;
    if (heldPiece_.empty() && !heldPieceLong_) {
      if (fend == nullptr) {
        // The piece goes on in the next chunk.
        const std::size_t keep = std::min(static_cast<std::size_t>(end - in), kHeldPieceSize);
        heldPiece_.assign(in, in + keep);
        if (keep < static_cast<std::size_t>(end - in)) {
          heldPieceLong_ = true;
          heldPieceLength_ = UnescapedLength();
          heldPieceLength_.add(std::span<const std::uint8_t>(in, end));
        }
        break;
      }
      // The usual case: the whole piece lies in this chunk and is read in place.
      readPiece(std::span<const std::uint8_t>(in, fend));
      in = fend + 1;
      continue;
    }
    const std::span<const std::uint8_t> run(in, runEnd);
    if (!heldPieceLong_ && heldPiece_.size() + run.size() > kHeldPieceSize) {
      heldPieceLong_ = true;
      heldPieceLength_ = UnescapedLength();
      heldPieceLength_.add(heldPiece_);
      const std::size_t fill = kHeldPieceSize - heldPiece_.size();
      heldPiece_.insert(heldPiece_.end(), in, in + fill);
    } else if (!heldPieceLong_) {
      heldPiece_.insert(heldPiece_.end(), in, runEnd);
    }
    if (heldPieceLong_) heldPieceLength_.add(run);
    if (fend == nullptr) break;
    heldPieceEnds();
    in = fend + 1;
  }
}

void KissImporter::heldPieceEnds() {
  if (heldPieceLong_) {
    readPieceHead(heldPiece_, heldPieceLength_.length());
  } else {
    readPiece(heldPiece_);
  }
  heldPiece_.clear();
  heldPieceLong_ = false;
}

void KissImporter::endKissChunks() {
  heldPiece_.clear();
  heldPieceLong_ = false;
}

void KissImporter::setDebugLogSink(DebugLogSink sink) {
  flushDebugLog();
  debugLogSink_ = std::move(sink);
}

void KissImporter::flushDebugLog() {
  if (!debugLogSink_ || debugLog_.empty()) return;
  debugLogSink_(debugLog_);
  debugLog_.clear();
}

std::string KissImporter::takeDebugLog() {
  std::string taken;
  taken.swap(debugLog_);
  return taken;
}

void KissImporter::reuseDebugLogRoom(std::string room) {
  if (!debugLog_.empty() || room.capacity() <= debugLog_.capacity()) return;
  room.clear();
  // Its pages are there already: a log that fits is neither reserved nor
  // populated again.
  debugLog_.swap(room);
}

void KissImporter::readPiece(std::span<const std::uint8_t> piece) {
  if (piece.empty()) return;
  // Only the bytes the frame buffer keeps are written (on the stack, no
  // allocation however long the piece).
  std::array<std::uint8_t, FrameBuffer::kSize> room;
  readFrame(unescape(piece, room));
}

void KissImporter::readPieceHead(std::span<const std::uint8_t> head, std::size_t unescapedLength) {
  std::array<std::uint8_t, FrameBuffer::kSize> room;
  readFrame({unescape(head, room).bytes, unescapedLength});
}

void KissImporter::readFrame(const UnescapedFrame& frame) {
  if (frame.length == 0) return;
  ++framesRead_;
  // Indices past the frame keep what earlier frames left there.
  frameBuffer_.load(frame.bytes.first(std::min(frame.bytes.size(), static_cast<std::size_t>(FrameBuffer::kSize))));
  frameBuffer_.setLastIndex(frame.length - 1);
  hexDumpStale_ = true;
  if (frameBuffer_.byteAt(0) == kTimestampCommand) {
    readTimestampFrame();
  } else {
    dispatchFrame();
    if (debugLogSink_ && debugLog_.size() >= kLogPieceSize) flushDebugLog();
  }
}

const std::string& KissImporter::hexDumpLine() const {
  if (hexDumpStale_) {
    const auto stored = frameBuffer_.storedFrame();
    hexDumpLine_.resize(stored.size() * 3 + kHexDumpSlack);
    writeHexDump(stored, hexDumpLine_.data());
    hexDumpLine_.resize(stored.size() * 3);
    hexDumpStale_ = false;
  }
  return hexDumpLine_;
}

namespace {

// Ground-station software writes the reception time either as text or as eight
// bytes: milliseconds since 1970-01-01 00:00:00 UTC (no leap seconds), big-endian.
// Such a count always holds a zero byte before year 10000, so a part of eight
// printable characters (e.g. "12:34:56") is text. A count past 9999-12-31 has no
// text form; the part is then taken as text like any other, which keeps every
// frame that is not a readable count as it always was.
constexpr std::size_t kBinaryTimestampLength = 8;

std::optional<std::string> binaryTimestampText(std::span<const std::uint8_t> part) {
  if (part.size() != kBinaryTimestampLength) return std::nullopt;
  const bool printable = std::all_of(part.begin(), part.end(),
                                     [](std::uint8_t byte) { return byte >= 0x20 && byte <= 0x7E; });
  if (printable) return std::nullopt;
  std::uint64_t milliseconds = 0;
  for (std::uint8_t byte : part) milliseconds = milliseconds << 8 | byte;
  const std::uint64_t wholeSeconds = milliseconds / 1000;  // milliseconds are dropped
  std::string text = telemetry::unixTimeToText(static_cast<double>(wholeSeconds));
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

void KissImporter::readTimestampFrame() {
  const auto stored = frameBuffer_.storedFrame();
  if (frameBuffer_.lastIndex() == kBinaryTimestampLength) {
    if (auto text = binaryTimestampText(stored.subspan(1))) {
      rxTimestamp_ = std::move(*text);
      return;
    }
  }
  const std::size_t textLength =
      stored.empty() ? 0 : std::min(stored.size() - 1, kMaxTimestampLength);
  // One character per byte, the byte's value as its code, unchecked.
  rxTimestamp_.assign(reinterpret_cast<const char*>(stored.data()) + 1, textLength);
}

void KissImporter::dispatchFrame() {
  const telemetry::BeaconType type(frameBuffer_.byteAt(5));
  if (decodeFilter_ && !debugLogKept_ && telemetry::beaconDefinition(type) != nullptr) {
    const DispatchedFrame frame{type, decodedBytes(type), frameBuffer_.lastIndex() + 1, rxTimestamp_,
                                std::nullopt};
    if (!decodeFilter_(frame)) {
      if (dispatchHook_) dispatchHook_(frame);
      return;
    }
  }
  const int countBefore = dispatchHook_ ? store_.recordCount(type) : 0;
  if (debugLogKept_) {
    const std::size_t lineStart = debugLog_.size();
    appendLogLine();
    const std::string_view line(debugLog_.data() + lineStart, debugLog_.size() - lineStart);
    // A beacon that logs twice appends its second line through the dispatch.
    telemetry::dispatchBeacon(frameBuffer_, rxTimestamp_, store_, secondLine_, line);
    if (!secondLine_.empty()) {
      debugLog_ += secondLine_;
      secondLine_.clear();
    }
  } else {
    telemetry::dispatchBeacon(frameBuffer_, rxTimestamp_, store_, droppedLog_, {});
  }
  if (dispatchHook_) callDispatchHook(type, countBefore);
}

void KissImporter::appendLogLine() {
  // "<rxTimestamp> | <lastIndex, at least 3 digits> | <hex dump>\r\n", written in
  // place at the log's end: its length is known before a character is written.
  char digits[24];
  const auto [digitsEnd, ec] =
      std::to_chars(std::begin(digits), std::end(digits), frameBuffer_.lastIndex());
  (void)ec;  // 24 characters hold any size_t
  const auto digitCount = static_cast<std::size_t>(digitsEnd - digits);
  const std::size_t padding = digitCount < 3 ? 3 - digitCount : 0;
  const auto stored = frameBuffer_.storedFrame();
  const std::size_t lineLength = rxTimestamp_.size() + 3 + padding + digitCount + 3 + stored.size() * 3 + 2;

  const std::size_t start = debugLog_.size();
  // The dump's spare characters fall on the line's CR LF, written after it.
  static_assert(kHexDumpSlack <= 2);
  debugLog_.resize(start + lineLength);
  char* out = debugLog_.data() + start;
  // Copies of fixed size where they can be: a library call for each of a line's
  // few short pieces costs more than the piece.
  support::copyShort(out, rxTimestamp_.data(), rxTimestamp_.size());
  out += rxTimestamp_.size();
  // The separator and the zeros that pad the length (those that stay).
  constexpr std::array<char, 6> kPaddedSeparator = {' ', '|', ' ', '0', '0', '0'};
  std::memcpy(out, kPaddedSeparator.data(), kPaddedSeparator.size());
  out += 3 + padding;
  support::copyShort(out, digits, digitCount);
  out += digitCount;
  std::memcpy(out, kPaddedSeparator.data(), 3);
  out += 3;
  out = writeHexDump(stored, out);
  out[0] = '\r';
  out[1] = '\n';
}

std::span<const std::uint8_t> KissImporter::decodedBytes(BeaconType type) {
  // With its frame ending at the type's last byte, the buffer's stored frame
  // is exactly what the decoder reads, the bytes an earlier frame left past
  // this one's end included; they stay put until the next frame is loaded.
  const std::size_t lastIndex = frameBuffer_.lastIndex();
  frameBuffer_.setLastIndex(static_cast<std::size_t>(telemetry::endByte(type)));
  const std::span<const std::uint8_t> bytes = frameBuffer_.storedFrame();
  frameBuffer_.setLastIndex(lastIndex);
  return bytes;
}

void KissImporter::callDispatchHook(BeaconType type, int countBefore) {
  if (telemetry::beaconDefinition(type) == nullptr) return;
  const std::span<const std::uint8_t> bytes = decodedBytes(type);
  const int count = store_.recordCount(type);
  const DispatchedFrame frame{type, bytes, frameBuffer_.lastIndex() + 1, rxTimestamp_,
                              count > countBefore ? store_.recordAt(type, telemetry::RecordPosition(count))
                                                  : std::nullopt};
  dispatchHook_(frame);
}

std::vector<std::string> countLines(const telemetry::RecordStore& store) {
  std::vector<std::string> lines;
  lines.reserve(telemetry::kBeaconTypes.size());
  for (BeaconType type : telemetry::kBeaconTypes) {
    lines.push_back("type " + std::to_string(type.number) + ": " + std::to_string(store.recordCount(type)));
  }
  return lines;
}

std::vector<std::string> recordLimitLines(const telemetry::RecordStore& store) {
  std::vector<std::string> lines;
  for (BeaconType type : telemetry::kBeaconTypes) {
    const std::int64_t offered = store.beaconsOffered(type);
    if (offered <= store.recordCount(type)) continue;
    lines.push_back("type " + std::to_string(type.number) + ": " + std::to_string(store.recordCount(type)) + " of " +
                    std::to_string(offered) + " beacons kept (record limit " + std::to_string(store.capacity()) +
                    "; the archive keeps all)");
  }
  return lines;
}

}  // namespace vornal::input
