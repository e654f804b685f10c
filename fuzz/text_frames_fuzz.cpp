// Text files of frames in both forms: no input may crash or read out of bounds,
// the reception time stays a network-export time or unset, skipped lines are
// always numbered within the text, and the text read in pieces (as files and
// standard input are read) gives exactly what it gives read whole.
//
// Input: a byte that chooses the form and the size of the pieces (1 to 86),
// then the text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>

#include "fuzz_support.h"
#include "input/text_frames.h"
#include "telemetry/record_store.h"

namespace {

using namespace vornal;

// The text handed over `piece` bytes at a time, each piece in a buffer of its
// own that the next piece overwrites.
input::FrameFileResult readInPieces(std::span<const std::uint8_t> text, std::size_t piece,
                                    input::KissImporter& importer, std::optional<input::InputFormat> format) {
  static std::basic_string<std::uint8_t> buffer;
  std::size_t at = 0;
  return input::readFrameChunks(
      [&](std::span<const std::uint8_t>& chunk) -> std::optional<std::string> {
        const std::size_t count = std::min(piece, text.size() - at);
        buffer.assign(text.data() + at, count);
        chunk = std::span<const std::uint8_t>(buffer.data(), count);
        at += count;
        return std::nullopt;
      },
      importer, format);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the form the text is read as (one of the two, or
  // whatever its content is taken for) and the size of the pieces.
  const std::optional<input::InputFormat> formats[] = {input::InputFormat::Satnogs, input::InputFormat::Hexdump,
                                                       std::nullopt};
  const std::optional<input::InputFormat> format = formats[data[0] % 3];
  const std::size_t piece = std::size_t{data[0]} / 3 + 1;
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  // Small lists: a text of a few frames fills them, and emptying them between
  // inputs touches a few pages instead of the full-size store's megabytes.
  static telemetry::RecordStore whole{fuzz::kStoreCapacity};
  static telemetry::RecordStore pieces{fuzz::kStoreCapacity};
  whole.resetStore();
  pieces.resetStore();
  input::KissImporter wholeImporter(whole);
  input::KissImporter piecesImporter(pieces);

  const input::SkippedLines skipped = input::readFrameBytes(bytes, wholeImporter, format);
  if (format) {
    const auto lines = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), std::uint8_t{'\n'})) + 1;
    if (skipped.count > lines || (skipped.count > 0) != (skipped.firstLine > 0) || skipped.firstLine > lines) {
      std::abort();
    }
    const std::size_t timeLength = wholeImporter.rxTimestamp().size();
    if (timeLength != 0 && timeLength != 19) std::abort();
  }

  const input::FrameFileResult read = readInPieces(bytes, piece, piecesImporter, format);
  if (read.error || read.skipped.count != skipped.count || read.skipped.firstLine != skipped.firstLine ||
      piecesImporter.debugLog() != wholeImporter.debugLog() ||
      piecesImporter.rxTimestamp() != wholeImporter.rxTimestamp()) {
    std::abort();
  }
  fuzz::requireSameRecords(pieces, whole);
  return 0;
}
