// Every piece, however malformed, must land in the frame buffer exactly as a
// plain reference unescaper reads it: first 513 bytes stored, full length kept.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "fuzz_support.h"
#include "input/kiss_import.h"
#include "telemetry/record_store.h"

namespace {

// Into one buffer kept from input to input.
const std::vector<std::uint8_t>& referenceUnescape(std::span<const std::uint8_t> piece) {
  using namespace vornal::input;
  static std::vector<std::uint8_t> out;
  out.clear();
  for (std::size_t i = 0; i < piece.size(); ++i) {
    if (piece[i] == kFesc && i + 1 < piece.size() &&
        (piece[i + 1] == kTfend || piece[i + 1] == kTfesc)) {
      out.push_back(piece[i + 1] == kTfend ? kFend : kFesc);
      ++i;
    } else {
      out.push_back(piece[i]);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static vornal::telemetry::RecordStore store{vornal::fuzz::kStoreCapacity};
  vornal::input::KissImporter importer(store);
  // The log is the import target's business; here it would only cost time.
  importer.setDebugLogKept(false);
  const std::span<const std::uint8_t> bytes(data, size);

  for (auto piece : vornal::input::cutAtFend(bytes)) {
    for (std::uint8_t b : piece) {
      if (b == vornal::input::kFend) std::abort();
    }
    if (piece.empty()) continue;
    importer.readPiece(piece);
    const auto& expected = referenceUnescape(piece);
    const auto& frame = importer.frameBuffer();
    if (frame.lastIndex() != expected.size() - 1) std::abort();
    const auto stored = frame.storedFrame();
    const std::size_t keep = expected.size() < 513 ? expected.size() : 513;
    if (stored.size() != keep) std::abort();
    for (std::size_t i = 0; i < keep; ++i) {
      if (stored[i] != expected[i]) std::abort();
    }
    if (importer.hexDumpLine().size() != 3 * keep) std::abort();
  }
  store.resetStore();
  return 0;
}
