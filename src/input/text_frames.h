#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "input/kiss_import.h"

// Frames written as text, one frame a line or a block of lines, read into the
// same import session as KISS files: each frame gets the command byte 0 in front
// of its bytes and then goes the way of a KISS data frame (frame buffer, log
// line, dispatch, records).
//
// Two forms are read:
//  - the station network's database export, "YYYY-MM-DD HH:MM:SS|HEX" per line
//    (UTC; upper- or lower-case hex). The line's time becomes rxTimestamp before
//    its frame, as a timestamp frame would.
//  - the hex dump of received frames that the open-source receiver prints: a
//    header "pdu length =  48 bytes" (or "pdu_length = 48") and rows
//    "0000: 00 11 ... ff", a hex offset and a colon, then up to 16 bytes. The
//    frame is the header with the rows right after it ("contents =" lines
//    between them are allowed); the first other line ends it. Its rows must
//    follow each other (each offset the number of bytes before it) and add up
//    to the header's length, otherwise the whole frame is skipped. These frames
//    carry no time: rxTimestamp stays as it is, as in a KISS file without
//    timestamp frames.
//
// In both, blank lines and lines starting with "#" are passed over. A line of a
// network export that is not "time|hex" (a malformed time, a character that is
// no hex digit, an odd number of digits, no digits at all) is skipped and
// counted; so is a line whose time is no time of the calendar
// ("2026-02-31 10:00:00"; telemetry::parseUtcTime decides), with that reason.
// In a hex dump, everything between frames that is not a frame line (the
// print's banners of stars, "()" metadata, other messages of the receiver) is
// passed over without counting; only lines that begin like a frame line and
// are broken count: an offset row outside a frame, a "pdu length" header whose
// length cannot be read. A bad frame counts as one line, the line where it
// went wrong (its header when its rows end short).
namespace vornal::input {

enum class InputFormat { Kiss, Satnogs, Hexdump };

// "kiss", "satnogs", "hexdump": the names of the --format option.
std::optional<InputFormat> parseInputFormat(std::string_view name);

// "kiss", "satnogs", "hexdump", as parseInputFormat reads them.
std::string_view inputFormatName(InputFormat format);

// By content: lines that belong to no format (a receiver's log messages, blank
// lines, comments) are passed over, and the first line within the first
// kDetectionWindow bytes that is recognisably a frame line decides: a
// network-export line gives Satnogs; a hex-dump header with its length, or the
// banner the receiver prints above one, gives Hexdump; a FEND byte (which no
// text of UTF-8 holds) gives Kiss. With none of them there, the first line
// that is neither blank nor a comment decides as before: a hex-dump header
// gives Hexdump, anything else Kiss.
inline constexpr std::size_t kDetectionWindow = std::size_t{1} << 16;
InputFormat detectFormat(std::span<const std::uint8_t> bytes);

struct SkippedLines {
  std::size_t count = 0;
  std::size_t firstLine = 0;  // 1-based; 0 when nothing was skipped
  std::string firstReason;    // why the first was, where more than its shape tells
};

// "<path>: 3 lines skipped, the first at line 17", with " (<reason>)" when the
// first has one; nothing when none was skipped.
std::optional<std::string> skippedLinesMessage(std::string_view path, const SkippedLines& skipped);

// Reads every frame of the text into the importer.
SkippedLines readSatnogsText(std::span<const std::uint8_t> text, KissImporter& importer);
SkippedLines readHexdumpText(std::span<const std::uint8_t> text, KissImporter& importer);

// The bytes in the given format, or by their content when none is given.
SkippedLines readFrameBytes(std::span<const std::uint8_t> bytes, KissImporter& importer,
                            std::optional<InputFormat> format = std::nullopt);

struct FrameFileResult {
  std::optional<std::string> error;  // "<path> could not be read: <reason>"; the frames before it stay
  SkippedLines skipped;
  InputFormat format = InputFormat::Kiss;  // how the input was read
  std::size_t bytes = 0;                   // bytes read
  std::size_t frames = 0;                  // frames found (KissImporter::framesRead)
};

// "<path>: no frames found (read as hexdump)" for an input that was read
// whole, was not empty and gave no frame; nothing otherwise. An empty input is
// an empty pass, and a failed read is named by its error.
std::optional<std::string> noFramesMessage(std::string_view path, const FrameFileResult& result);

// As KissImporter::readKissFile (the path becomes the input path), for a file of
// any of the formats.
FrameFileResult readFrameFile(const std::string& path, KissImporter& importer,
                              std::optional<InputFormat> format = std::nullopt);

// Points `chunk` at the next bytes of an input (valid until the next call, empty
// at the end), or gives the text of the failure.
using ChunkSource = std::function<std::optional<std::string>(std::span<const std::uint8_t>& chunk)>;

// An input that arrives chunk by chunk, as readFrameBytes of all of it. KISS
// bytes are handed on chunk by chunk, and the text forms line by line, so that
// an input of any size costs bounded memory (a text line longer than 1 MiB is
// skipped unread). The format is known as soon as the first frame line or FEND
// byte is there, so at most kDetectionWindow bytes are held for it (more only
// when the first-line rule decides, while the first line is unfinished). A
// failure partway keeps the frames read before it.
FrameFileResult readFrameChunks(const ChunkSource& next, KissImporter& importer,
                                std::optional<InputFormat> format = std::nullopt);

}  // namespace vornal::input
