#include "input/text_frames.h"

#include "telemetry/utc_time.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <vector>

namespace vornal::input {
namespace {

using telemetry::FrameBuffer;

constexpr std::size_t kTimeLength = 19;  // "YYYY-MM-DD HH:MM:SS"
constexpr std::size_t kRowBytes = 16;

std::string_view trimmed(std::string_view line) {
  constexpr std::string_view kBlank = " \t\r\n\f\v";
  const auto first = line.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return line.substr(first, line.find_last_not_of(kBlank) - first + 1);
}

bool passedOver(std::string_view line) { return line.empty() || line.front() == '#'; }

// Calls fn(line, number) for every line, CR LF or LF ended, the last one also
// without an ending; the line comes trimmed of surrounding blanks. Stops when
// fn gives false.
template <typename Fn>
void forEachLine(std::span<const std::uint8_t> bytes, Fn&& fn) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::size_t start = 0;
  std::size_t number = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (!fn(trimmed(text.substr(start, end - start)), ++number)) return;
    start = end + 1;
  }
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A frame being put together from text: command byte 0, then its bytes; only
// what the frame buffer keeps is stored, the rest counted.
class TextFrame {
 public:
  TextFrame() { clear(); }
  void clear() {
    room_[0] = 0;
    length_ = 1;
  }
  void append(std::uint8_t byte) {
    if (length_ < room_.size()) room_[length_] = byte;
    ++length_;
  }
  std::size_t dataLength() const { return length_ - 1; }
  UnescapedFrame frame() const {
    return {std::span<const std::uint8_t>(room_.data(), std::min(length_, room_.size())), length_};
  }

 private:
  std::array<std::uint8_t, FrameBuffer::kSize> room_{};
  std::size_t length_ = 1;
};

// Two digits a byte, nothing between them; at least one byte.
bool appendHex(std::string_view hex, TextFrame& frame) {
  if (hex.empty() || hex.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = hexValue(hex[i]);
    const int low = hexValue(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    frame.append(static_cast<std::uint8_t>(high << 4 | low));
  }
  return true;
}

// "YYYY-MM-DD HH:MM:SS" by its shape: digits and separators. Whether the
// digits name a time is the calendar's question (telemetry::parseUtcTime): a
// line of this shape is a network-export line, and one whose time is not
// real is skipped as such, with the reason.
bool timeShaped(std::string_view time) {
  constexpr std::string_view kShape = "0000-00-00 00:00:00";
  if (time.size() != kShape.size()) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    if (kShape[i] == '0' ? !isDigit(time[i]) : time[i] != kShape[i]) return false;
  }
  return true;
}

// The time of a network-export line, its frame in `frame`; nothing for a line
// that is not one.
std::optional<std::string_view> parseSatnogsLine(std::string_view line, TextFrame& frame) {
  if (line.size() <= kTimeLength || line[kTimeLength] != '|') return std::nullopt;
  const std::string_view time = line.substr(0, kTimeLength);
  if (!timeShaped(time)) return std::nullopt;
  frame.clear();
  if (!appendHex(trimmed(line.substr(kTimeLength + 1)), frame)) return std::nullopt;
  return time;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

struct Header {
  std::optional<std::size_t> length;  // nothing: a header whose length cannot be read
};

// "pdu length =  48 bytes" or "pdu_length = 48"; nothing for a line that does not
// begin like a header.
std::optional<Header> parseHeader(std::string_view line) {
  if (!startsWith(line, "pdu length") && !startsWith(line, "pdu_length")) return std::nullopt;
  std::string_view rest = trimmed(line.substr(10));
  if (rest.empty() || rest.front() != '=') return Header{};
  rest = trimmed(rest.substr(1));
  std::size_t length = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), length);
  if (ec != std::errc{} || end == rest.data()) return Header{};
  rest = trimmed(rest.substr(static_cast<std::size_t>(end - rest.data())));
  if (!rest.empty() && rest != "bytes") return Header{};
  return Header{length};
}

bool isBanner(std::string_view line) {
  return !line.empty() && line.front() == '*' && line.find("PDU") != std::string_view::npos;
}

// Hex digits and a colon: the start of an offset row.
bool looksLikeRow(std::string_view line) {
  const auto colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    if (hexValue(line[i]) < 0) return false;
  }
  return true;
}

// The "contents =" line that some versions print between header and rows.
bool isContentsLine(std::string_view line) {
  return startsWith(line, "contents") || startsWith(line, "pdu vector contents");
}

// One row of a frame that already holds `frame.dataLength()` bytes: its offset
// must be that number, 1 to 16 bytes of two digits each, separated by blanks.
bool appendRow(std::string_view row, TextFrame& frame) {
  const auto colon = row.find(':');
  std::size_t offset = 0;
  const auto [end, ec] = std::from_chars(row.data(), row.data() + colon, offset, 16);
  if (ec != std::errc{} || end != row.data() + colon || offset != frame.dataLength()) return false;
  std::size_t count = 0;
  std::size_t at = colon + 1;
  while (at < row.size()) {
    if (row[at] == ' ' || row[at] == '\t') {
      ++at;
      continue;
    }
    if (at + 1 >= row.size() || hexValue(row[at]) < 0 || hexValue(row[at + 1]) < 0) return false;
    if (at + 2 < row.size() && row[at + 2] != ' ' && row[at + 2] != '\t') return false;
    if (++count > kRowBytes) return false;
    frame.append(static_cast<std::uint8_t>(hexValue(row[at]) << 4 | hexValue(row[at + 1])));
    at += 2;
  }
  return count > 0;
}

class SkipCounter {
 public:
  void skip(std::size_t line, std::string_view reason = {}) {
    if (skipped_.count++ == 0) {
      skipped_.firstLine = line;
      skipped_.firstReason = reason;
    }
  }
  const SkippedLines& result() const { return skipped_; }

 private:
  SkippedLines skipped_;
};

}  // namespace

std::optional<InputFormat> parseInputFormat(std::string_view name) {
  if (name == "kiss") return InputFormat::Kiss;
  if (name == "satnogs") return InputFormat::Satnogs;
  if (name == "hexdump") return InputFormat::Hexdump;
  return std::nullopt;
}

std::string_view inputFormatName(InputFormat format) {
  switch (format) {
    case InputFormat::Satnogs: return "satnogs";
    case InputFormat::Hexdump: return "hexdump";
    case InputFormat::Kiss: break;
  }
  return "kiss";
}

namespace {

constexpr char kFendCharacter = static_cast<char>(kFend);

// The form of which the line is recognisably a frame line; nothing for a line
// that belongs to no form.
std::optional<InputFormat> frameLineForm(std::string_view line) {
  if (line.find(kFendCharacter) != std::string_view::npos) return InputFormat::Kiss;
  TextFrame frame;
  if (parseSatnogsLine(line, frame)) return InputFormat::Satnogs;
  if (isBanner(line)) return InputFormat::Hexdump;
  if (const auto header = parseHeader(line); header && header->length) return InputFormat::Hexdump;
  return std::nullopt;
}

// The form the first frame line within the detection window gives. `whole`:
// the bytes are all of the input, so the last line is complete even without
// its ending; otherwise it is looked at only for a FEND byte. `start`: where
// the lines not yet looked at begin (a caller with more bytes to come keeps it
// from call to call); it ends at the first unfinished line.
std::optional<InputFormat> recognisedFormat(std::span<const std::uint8_t> bytes, bool whole, std::size_t& start) {
  if (bytes.size() > kDetectionWindow) {
    bytes = bytes.first(kDetectionWindow);
    whole = false;
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  for (;;) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) break;
    if (const auto form = frameLineForm(trimmed(text.substr(start, end - start)))) return form;
    start = end + 1;
  }
  const std::string_view rest = text.substr(start);
  if (whole) return frameLineForm(trimmed(rest));
  if (rest.find(kFendCharacter) != std::string_view::npos) return InputFormat::Kiss;
  return std::nullopt;
}

// The rule for an input without a recognisable frame line: the first line
// that is neither blank nor a comment.
InputFormat formatOfLine(std::string_view line) {
  TextFrame frame;
  if (parseSatnogsLine(line, frame)) return InputFormat::Satnogs;
  if (isBanner(line) || parseHeader(line)) return InputFormat::Hexdump;
  return InputFormat::Kiss;
}

InputFormat firstLineFormat(std::span<const std::uint8_t> bytes) {
  InputFormat format = InputFormat::Kiss;
  forEachLine(bytes, [&format](std::string_view line, std::size_t) {
    if (passedOver(line)) return true;
    format = formatOfLine(line);
    return false;
  });
  return format;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Whether more of a line that begins with `start` (no leading blank) could
// still make a network-export line.
bool couldBeSatnogsLine(std::string_view start) {
  constexpr std::string_view kShape = "0000-00-00 00:00:00|";
  for (std::size_t i = 0; i < start.size(); ++i) {
    if (i < kShape.size()) {
      if (kShape[i] == '0' ? !isDigit(start[i]) : start[i] != kShape[i]) return false;
    } else if (hexValue(start[i]) < 0 && !isBlank(start[i])) {
      return false;
    }
  }
  return true;
}

bool couldStartWith(std::string_view start, std::string_view prefix) {
  return startsWith(start, prefix) || startsWith(prefix, start);
}

// firstLineFormat of bytes that may go on: nothing while the line that decides
// is not complete and more of it could still change the answer.
std::optional<InputFormat> firstLineFormatSoFar(std::span<const std::uint8_t> bytes, bool atEnd) {
  if (atEnd) return firstLineFormat(bytes);
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) break;
    const std::string_view line = trimmed(text.substr(start, end - start));
    if (!passedOver(line)) return formatOfLine(line);
    start = end + 1;
  }
  std::string_view rest = text.substr(start);
  while (!rest.empty() && isBlank(rest.front())) rest.remove_prefix(1);
  if (rest.empty() || rest.front() == '#' || couldBeSatnogsLine(rest)) return std::nullopt;
  if (rest.front() == '*') {
    if (rest.find("PDU") != std::string_view::npos) return InputFormat::Hexdump;
    return std::nullopt;
  }
  if (couldStartWith(rest, "pdu length") || couldStartWith(rest, "pdu_length")) {
    if (rest.size() < 10) return std::nullopt;
    return InputFormat::Hexdump;
  }
  return InputFormat::Kiss;
}

}  // namespace

InputFormat detectFormat(std::span<const std::uint8_t> bytes) {
  std::size_t start = 0;
  if (const auto form = recognisedFormat(bytes, true, start)) return *form;
  return firstLineFormat(bytes);
}

std::optional<std::string> noFramesMessage(std::string_view path, const FrameFileResult& result) {
  if (result.error || result.bytes == 0 || result.frames > 0) return std::nullopt;
  return std::string(path) + ": no frames found (read as " + std::string(inputFormatName(result.format)) + ")";
}

std::optional<std::string> skippedLinesMessage(std::string_view path, const SkippedLines& skipped) {
  if (skipped.count == 0) return std::nullopt;
  std::string message(path);
  message += ": " + std::to_string(skipped.count) + (skipped.count == 1 ? " line" : " lines") + " skipped, ";
  message += skipped.count == 1 ? "at line " : "the first at line ";
  message += std::to_string(skipped.firstLine);
  if (!skipped.firstReason.empty()) message += " (" + skipped.firstReason + ")";
  return message;
}

namespace {

// A line longer than this is no frame of either form (a frame's hex is a few
// hundred characters): it is skipped without being held, so that no input,
// however long its lines, costs more memory than this.
constexpr std::size_t kLongestLine = std::size_t{1} << 20;

// Reads the frames of a text in either form as it arrives, piece by piece,
// holding only the line a piece leaves unfinished. The lines are those that
// forEachLine gives for the whole text.
class TextFrameReader {
 public:
  TextFrameReader(InputFormat format, KissImporter& importer) : hexdump_(format == InputFormat::Hexdump), importer_(importer) {}

  void feed(std::span<const std::uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start);
      if (end == std::string_view::npos) {
        hold(text.substr(start));
        return;
      }
      const std::string_view piece = text.substr(start, end - start);
      if (partial_.empty() && !overlong_) {
        take(piece, piece.size() > kLongestLine);
      } else {
        hold(piece);
        take(partial_, overlong_);
        partial_.clear();
        overlong_ = false;
      }
      start = end + 1;
    }
  }

  // The last line, even without its ending, and the frame it may close.
  SkippedLines finish() {
    if (!partial_.empty() || overlong_) take(partial_, overlong_);
    partial_.clear();
    overlong_ = false;
    if (inFrame_) finishFrame();
    return skipped_.result();
  }

 private:
  void hold(std::string_view piece) {
    if (overlong_) return;
    if (partial_.size() + piece.size() > kLongestLine) {
      overlong_ = true;
      partial_ = std::string();
      return;
    }
    partial_.append(piece);
  }

  void take(std::string_view text, bool overlong) {
    const std::size_t number = ++lines_;
    if (overlong) {
      if (inFrame_) finishFrame();
      skipped_.skip(number);
      return;
    }
    const std::string_view line = trimmed(text);
    if (hexdump_) {
      hexdumpLine(line, number);
      return;
    }
    if (passedOver(line)) return;
    if (const auto time = parseSatnogsLine(line, frame_)) {
      if (!telemetry::parseUtcTime(*time)) {
        skipped_.skip(number, std::string(*time) + " is no time of the calendar");
        return;
      }
      importer_.setRxTimestamp(std::string(*time));
      importer_.readFrame(frame_.frame());
    } else {
      skipped_.skip(number);
    }
  }

  void hexdumpLine(std::string_view line, std::size_t number) {
    if (inFrame_) {
      if (looksLikeRow(line)) {
        anyRow_ = true;
        if (badLine_ == 0 && (!appendRow(line, frame_) || frame_.dataLength() > expected_)) badLine_ = number;
        return;
      }
      if (!anyRow_ && isContentsLine(line)) return;
      finishFrame();
    }
    if (passedOver(line)) return;
    if (const auto header = parseHeader(line)) {
      if (!header->length) {
        skipped_.skip(number);
        return;
      }
      inFrame_ = true;
      expected_ = *header->length;
      headerLine_ = number;
      anyRow_ = false;
      badLine_ = 0;
      frame_.clear();
    } else if (looksLikeRow(line)) {
      skipped_.skip(number);
    }
  }

  void finishFrame() {
    inFrame_ = false;
    if (badLine_ == 0 && frame_.dataLength() != expected_) badLine_ = headerLine_;
    if (badLine_ == 0 && frame_.dataLength() == 0) badLine_ = headerLine_;
    if (badLine_ != 0) {
      skipped_.skip(badLine_);
    } else {
      importer_.readFrame(frame_.frame());
    }
  }

  bool hexdump_;
  KissImporter& importer_;
  SkipCounter skipped_;
  TextFrame frame_;
  std::string partial_;  // the unfinished line, while it is not overlong
  bool overlong_ = false;
  std::size_t lines_ = 0;
  // The hex-dump frame being read: its header's length and line, whether rows
  // have come yet, and the first line that broke it.
  bool inFrame_ = false;
  std::size_t expected_ = 0;
  std::size_t headerLine_ = 0;
  bool anyRow_ = false;
  std::size_t badLine_ = 0;
};

SkippedLines readText(std::span<const std::uint8_t> text, InputFormat format, KissImporter& importer) {
  TextFrameReader reader(format, importer);
  reader.feed(text);
  return reader.finish();
}

}  // namespace

SkippedLines readSatnogsText(std::span<const std::uint8_t> text, KissImporter& importer) {
  return readText(text, InputFormat::Satnogs, importer);
}

SkippedLines readHexdumpText(std::span<const std::uint8_t> text, KissImporter& importer) {
  return readText(text, InputFormat::Hexdump, importer);
}

SkippedLines readFrameBytes(std::span<const std::uint8_t> bytes, KissImporter& importer,
                            std::optional<InputFormat> format) {
  switch (format.value_or(detectFormat(bytes))) {
    case InputFormat::Satnogs: return readSatnogsText(bytes, importer);
    case InputFormat::Hexdump: return readHexdumpText(bytes, importer);
    case InputFormat::Kiss: break;
  }
  importer.readKissBytes(bytes);
  return {};
}

FrameFileResult readFrameFile(const std::string& path, KissImporter& importer, std::optional<InputFormat> format) {
  importer.setInputPath(path);
  FileChunks file;
  FrameFileResult result;
  result.error = file.open(path);
  if (result.error) return result;
  return readFrameChunks([&file](std::span<const std::uint8_t>& chunk) { return file.read(chunk); }, importer,
                         format);
}

FrameFileResult readFrameChunks(const ChunkSource& next, KissImporter& importer,
                                std::optional<InputFormat> format) {
  FrameFileResult result;
  const std::size_t framesBefore = importer.framesRead();
  std::span<const std::uint8_t> chunk;
  bool atEnd = false;
  // What has been read and not handed on: the last chunk as it stands, or a
  // copy of everything read while the format is open (and the text forms whole).
  std::vector<std::uint8_t> held;
  std::span<const std::uint8_t> pending;
  const auto keep = [&] {
    if (!pending.empty() && pending.data() != held.data()) held.assign(pending.begin(), pending.end());
  };
  const auto nextChunk = [&]() -> bool {
    result.error = next(chunk);
    result.bytes += chunk.size();
    return !result.error && !chunk.empty();
  };
  const auto readMore = [&]() -> bool {
    keep();  // the next read overwrites the chunk
    result.error = next(chunk);
    if (result.error) return false;
    result.bytes += chunk.size();
    atEnd = chunk.empty();
    if (held.empty()) {
      pending = chunk;
    } else {
      held.insert(held.end(), chunk.begin(), chunk.end());
      pending = held;
    }
    return true;
  };
  // First the frame lines of the detection window; a text stream is held
  // only that long before its first frame line decides.
  std::size_t unscanned = 0;
  while (!format) {
    if (!readMore()) return result;
    format = recognisedFormat(pending, atEnd, unscanned);
    if (atEnd || pending.size() >= kDetectionWindow) break;
  }
  while (!format) {
    format = firstLineFormatSoFar(pending, atEnd);
    // Blanks or a comment without end decide nothing: past the longest line
    // the bytes are taken as they stand.
    if (!format && pending.size() > kLongestLine) format = firstLineFormat(pending);
    if (!format && !readMore()) return result;
  }
  result.format = *format;
  if (*format != InputFormat::Kiss) {
    TextFrameReader reader(*format, importer);
    reader.feed(pending);
    held = {};
    while (!atEnd && nextChunk()) reader.feed(chunk);
    result.skipped = reader.finish();
    result.frames = importer.framesRead() - framesBefore;
    return result;
  }
  if (!pending.empty()) importer.readKissChunk(pending);
  held = {};
  while (!atEnd && nextChunk()) importer.readKissChunk(chunk);
  importer.endKissChunks();
  result.frames = importer.framesRead() - framesBefore;
  return result;
}

}  // namespace vornal::input
