#include "input/kiss_import.h"

#include <algorithm>
#include <array>
#include <bit>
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

#include "telemetry/beacon_layouts.h"
#include "telemetry/field_catalogue.h"

namespace vornal::input {
namespace {

using telemetry::BeaconType;
using telemetry::FrameBuffer;
using telemetry::RecordStore;

// "00 " .. "FF ": the dump cell of every byte value, blank included (and padded
// to four characters), so a frame is dumped by copying one cell per byte.
constexpr std::array<std::array<char, 4>, 256> kHexCells = [] {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::array<std::array<char, 4>, 256> cells{};
  for (std::size_t value = 0; value < cells.size(); ++value) {
    cells[value] = {kDigits[value >> 4], kDigits[value & 0x0F], ' ', ' '};
  }
  return cells;
}();

// All decoders behind one signature; only the camera decoder writes to the log.
using Decoder = void (*)(const FrameBuffer& frame, const std::string& rxTimestamp,
                         RecordStore& store, std::string& debugLog, std::string_view logLine);

template <void (*Decode)(const FrameBuffer&, const std::string&, RecordStore&)>
void withoutLog(const FrameBuffer& frame, const std::string& rxTimestamp, RecordStore& store,
                std::string& /*debugLog*/, std::string_view /*logLine*/) {
  Decode(frame, rxTimestamp, store);
}

struct DispatchRow {
  BeaconType type;
  Decoder decoder;
};

constexpr std::array<DispatchRow, telemetry::kBeaconTypeCount> kDispatchTable = {{
    {1, &withoutLog<&telemetry::decodeObcBeacon>},
    {2, &withoutLog<&telemetry::decodeEpsBeacon>},
    {5, &withoutLog<&telemetry::decodeAx100Beacon>},
    {6, &telemetry::decodeCamBeacon},
    {20, &withoutLog<&telemetry::decodeAdcsBeacon0>},
    {21, &withoutLog<&telemetry::decodeAdcsSensorBeacon>},
    {22, &withoutLog<&telemetry::decodeAdcsBeacon2>},
    {23, &withoutLog<&telemetry::decodeAdcsBeacon3>},
    {24, &withoutLog<&telemetry::decodeAdcsBeacon4>},
    {25, &withoutLog<&telemetry::decodeAdcsBeacon5>},
    {26, &withoutLog<&telemetry::decodeAdcsBeacon6>},
}};

// The table lists the known types in the catalogue's order, none left out.
static_assert([] {
  for (std::size_t i = 0; i < kDispatchTable.size(); ++i) {
    if (kDispatchTable[i].type != telemetry::kBeaconTypes[i]) return false;
  }
  return true;
}());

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

// What the pieces can add to the debug log at most, the camera's second copy
// aside: every non-empty piece a line of reception time, separators, length,
// CR LF and three characters per stored byte (a piece is never shorter than
// its frame).
std::size_t logGrowthBound(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kLineOverhead = kMaxTimestampLength + 3 + 20 + 3 + 2;
  std::size_t bound = 0;
  forEachPiece(bytes, [&bound](std::span<const std::uint8_t> piece) {
    if (!piece.empty()) {
      bound += std::min(piece.size(), static_cast<std::size_t>(FrameBuffer::kSize)) * 3 + kLineOverhead;
    }
  });
  return bound;
}

std::string readError(const std::string& path, int error) {
  return path + " could not be read: " + std::strerror(error);
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// The whole file, or the reason it cannot be had.
std::optional<std::string> readWholeFile(const std::string& path,
                                         std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  // fopen accepts a directory on some systems and only the first read fails; say
  // so plainly instead of relying on that.
  if (!ec && std::filesystem::is_directory(status)) return readError(path, EISDIR);

  errno = 0;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return readError(path, errno != 0 ? errno : ENOENT);

  try {
    constexpr std::size_t kChunk = std::size_t{1} << 16;
    if (!ec && std::filesystem::is_regular_file(status)) {
      // Room for the last, short read too, so the buffer is allocated once.
      const auto size = std::filesystem::file_size(path, ec);
      if (!ec) bytes.reserve(static_cast<std::size_t>(size) + kChunk);
    }
    for (;;) {
      const std::size_t used = bytes.size();
      bytes.resize(used + kChunk);
      const std::size_t got = std::fread(bytes.data() + used, 1, kChunk, file.get());
      bytes.resize(used + got);
      if (got < kChunk) break;
    }
  } catch (const std::bad_alloc&) {
    bytes = {};
    return readError(path, ENOMEM);
  }
  if (std::ferror(file.get())) {
    const int error = errno != 0 ? errno : EIO;
    bytes = {};
    return readError(path, error);
  }
  return std::nullopt;
}

}  // namespace

std::string byteToHex(std::uint8_t byte) {
  return std::string(kHexCells[byte].data(), 2);
}

std::vector<std::span<const std::uint8_t>> cutAtFend(std::span<const std::uint8_t> bytes) {
  std::vector<std::span<const std::uint8_t>> pieces;
  forEachPiece(bytes, [&pieces](std::span<const std::uint8_t> piece) { pieces.push_back(piece); });
  return pieces;
}

KissImporter::KissImporter(telemetry::RecordStore& store) : store_(store) {}

std::optional<std::string> KissImporter::readKissFile(const std::string& path) {
  inputPath_ = path;
  std::vector<std::uint8_t> bytes;
  if (auto error = readWholeFile(path, bytes)) return error;
  readKissBytes(bytes);
  return std::nullopt;
}

void KissImporter::readKissBytes(std::span<const std::uint8_t> bytes) {
  // Reserving the log's growth at once spares the copies and fresh pages of
  // repeated doubling, otherwise the largest cost of an import. If the room
  // cannot be had, the log grows as usual.
  if (debugLogKept_) {
    try {
      debugLog_.reserve(debugLog_.size() + logGrowthBound(bytes));
    } catch (const std::exception&) {
    }
  }
  forEachPiece(bytes, [this](std::span<const std::uint8_t> piece) { readPiece(piece); });
}

void KissImporter::readPiece(std::span<const std::uint8_t> piece) {
  if (piece.empty()) return;

  const std::uint8_t* in = piece.data();
  const std::uint8_t* const end = in + piece.size();
  const auto nextFesc = [&end](const std::uint8_t* from) {
    return static_cast<const std::uint8_t*>(std::memchr(from, kFesc, static_cast<std::size_t>(end - from)));
  };
  const std::uint8_t* fesc = nextFesc(in);
  if (fesc == nullptr) {
    // Most frames hold no escape: they go into the frame buffer as they stand.
    frameBuffer_.load(piece);
  } else {
    // One pass, left to right. A FESC that does not start a known pair is copied
    // and leaves the next byte to be read on its own, so a byte made by a pair is
    // never read as half of another pair. Only the first kSize bytes are kept (on
    // the stack, no allocation however long the piece); the rest are only counted.
    constexpr std::size_t kKeep = FrameBuffer::kSize;
    std::array<std::uint8_t, kKeep> frame;
    std::size_t length = 0;
    for (;;) {
      // Runs without FESC are copied whole.
      const std::uint8_t* const runEnd = fesc != nullptr ? fesc : end;
      const auto run = static_cast<std::size_t>(runEnd - in);
      if (length < kKeep) std::memcpy(frame.data() + length, in, std::min(run, kKeep - length));
      length += run;
      in = runEnd;
      if (in == end) break;

      std::uint8_t byte = kFesc;
      ++in;
      if (in != end && (*in == kTfend || *in == kTfesc)) {
        byte = *in == kTfend ? kFend : kFesc;
        ++in;
      }
      if (length < kKeep) frame[length] = byte;
      ++length;
      fesc = nextFesc(in);
    }
    // Indices past the frame keep what earlier frames left there.
    frameBuffer_.load(std::span<const std::uint8_t>(frame.data(), std::min(length, kKeep)));
    frameBuffer_.setLastIndex(length - 1);
  }

  // Cells are written in wider stores that the next one overlaps, which is
  // cheaper than three single stores per byte; the spare bytes (at most two)
  // are cut off afterwards.
  const auto stored = frameBuffer_.storedFrame();
  hexDumpLine_.resize(stored.size() * 3 + 2);
  char* out = hexDumpLine_.data();
  const std::uint8_t* byte = stored.data();
  const std::uint8_t* const storedEnd = byte + stored.size();
  if constexpr (std::endian::native == std::endian::little) {
    // Two cells per 8-byte store: the hex dump is the largest single cost of
    // logging a frame.
    for (; storedEnd - byte >= 2; byte += 2, out += 6) {
      std::uint32_t first;
      std::uint32_t second;
      std::memcpy(&first, kHexCells[byte[0]].data(), 4);
      std::memcpy(&second, kHexCells[byte[1]].data(), 4);
      const std::uint64_t pair = (first & 0xFFFFFFu) | static_cast<std::uint64_t>(second) << 24;
      std::memcpy(out, &pair, 8);
    }
  }
  for (; byte != storedEnd; ++byte, out += 3) std::memcpy(out, kHexCells[*byte].data(), 4);
  hexDumpLine_.resize(stored.size() * 3);

  if (frameBuffer_.byteAt(0) == kTimestampCommand) {
    readTimestampFrame();
  } else {
    dispatchFrame();
  }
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
  char digits[24];
  const auto [digitsEnd, ec] =
      std::to_chars(std::begin(digits), std::end(digits), frameBuffer_.lastIndex());
  (void)ec;  // 24 characters hold any size_t
  const auto digitCount = static_cast<std::size_t>(digitsEnd - digits);

  logLine_.assign(rxTimestamp_);
  logLine_ += " | ";
  if (digitCount < 3) logLine_.append(3 - digitCount, '0');
  logLine_.append(digits, digitCount);
  logLine_ += " | ";
  logLine_ += hexDumpLine_;
  logLine_ += "\r\n";
  if (debugLogKept_) debugLog_ += logLine_;

  const BeaconType type = frameBuffer_.byteAt(5);
  const auto row = std::find_if(kDispatchTable.begin(), kDispatchTable.end(),
                                [type](const DispatchRow& r) { return r.type == type; });
  if (row == kDispatchTable.end()) return;
  // The camera decoder appends its copy of the line itself.
  std::string& log = debugLogKept_ ? debugLog_ : droppedLog_;
  const int countBefore = dispatchHook_ ? store_.recordCount(type) : 0;
  row->decoder(frameBuffer_, rxTimestamp_, store_, log, logLine_);
  droppedLog_.clear();
  if (dispatchHook_) callDispatchHook(type, countBefore);
}

void KissImporter::callDispatchHook(BeaconType type, int countBefore) {
  const telemetry::BeaconLayout* layout = telemetry::layoutOf(type);
  if (layout == nullptr) return;
  const auto decodedLength = static_cast<std::size_t>(layout->lastByte) + 1;
  for (std::size_t i = 0; i < decodedLength; ++i) {
    hookBytes_[i] = frameBuffer_.byteAt(static_cast<int>(i));
  }
  const int count = store_.recordCount(type);
  const DispatchedFrame frame{type,
                              std::span<const std::uint8_t>(hookBytes_.data(), decodedLength),
                              frameBuffer_.lastIndex() + 1, rxTimestamp_,
                              count > countBefore ? store_.recordAt(type, count) : nullptr};
  dispatchHook_(frame);
}

std::vector<std::string> countLines(const telemetry::RecordStore& store) {
  std::vector<std::string> lines;
  lines.reserve(telemetry::kBeaconTypes.size());
  for (BeaconType type : telemetry::kBeaconTypes) {
    lines.push_back("type " + std::to_string(type) + ": " + std::to_string(store.recordCount(type)));
  }
  return lines;
}

// Rule: the text up to the first NUL (or the whole text) comes first. Every
// following NUL-ended name is one file, until an empty name (the closing double
// NUL) or the end of the text; each is joined to the first text, the folder, with
// the separator, which is not doubled when the folder already ends in it (a drive
// or file-system root). When no name follows, the first text is itself the one
// full path, as in "C:\d\a.kss" or the buffer form "C:\d\a.kss\0\0". An empty
// first text gives no file.
std::vector<std::string> parseDialogResult(std::string_view result, char separator) {
  std::vector<std::string> paths;
  const auto firstNul = result.find('\0');
  const std::string_view folder = result.substr(0, firstNul);
  if (folder.empty()) return paths;
  if (firstNul == std::string_view::npos) {
    paths.emplace_back(folder);
    return paths;
  }
  const bool folderHasSeparator = folder.back() == separator;
  std::size_t begin = firstNul + 1;
  while (begin < result.size()) {
    const auto nul = result.find('\0', begin);
    const std::string_view name =
        result.substr(begin, nul == std::string_view::npos ? std::string_view::npos : nul - begin);
    if (name.empty()) break;
    std::string path(folder);
    if (!folderHasSeparator) path += separator;
    path += name;
    paths.push_back(std::move(path));
    if (nul == std::string_view::npos) break;
    begin = nul + 1;
  }
  if (paths.empty()) paths.emplace_back(folder);
  return paths;
}

// Rule: the characters the dialog writes into its room, terminating NULs
// included. One path: the path and one NUL. Several: the folder of the first path
// (everything before its last separator; "/" for a file in the root) and one NUL,
// then every name (the path without that folder and separator; the whole path
// when it lies elsewhere) with one NUL each, then the closing NUL. The choice
// fits when the length is at most kDialogResultCapacity. No path gives 0.
std::size_t dialogResultLength(const std::vector<std::string>& paths, char separator) {
  if (paths.empty()) return 0;
  if (paths.size() == 1) return paths.front().size() + 1;

  const std::string& first = paths.front();
  const auto lastSeparator = first.rfind(separator);
  std::string_view folder;
  std::string_view prefix;  // folder plus separator, as it stands in each path
  if (lastSeparator != std::string::npos) {
    prefix = std::string_view(first).substr(0, lastSeparator + 1);
    folder = lastSeparator == 0 ? prefix : prefix.substr(0, lastSeparator);
  }
  std::size_t length = folder.size() + 1;
  for (const std::string& path : paths) {
    const bool inFolder = !prefix.empty() && std::string_view(path).starts_with(prefix);
    length += (inFolder ? path.size() - prefix.size() : path.size()) + 1;
  }
  return length + 1;
}

}  // namespace vornal::input
