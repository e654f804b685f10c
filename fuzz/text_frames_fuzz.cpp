// Text files of frames in both forms: no input may crash or read out of bounds,
// the reception time stays a network-export time or unset, and skipped lines
// are always numbered within the text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "fuzz_support.h"
#include "input/text_frames.h"
#include "telemetry/record_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const auto lines = static_cast<std::size_t>(std::count(data, data + size, std::uint8_t{'\n'})) + 1;
  // Small lists: a text of a few frames fills them, and emptying them between
  // inputs touches a few pages instead of the full-size store's megabytes.
  static vornal::telemetry::RecordStore store{vornal::fuzz::kStoreCapacity};
  for (const auto format : {vornal::input::InputFormat::Satnogs, vornal::input::InputFormat::Hexdump}) {
    store.resetStore();
    vornal::input::KissImporter importer(store);
    const vornal::input::SkippedLines skipped = vornal::input::readFrameBytes(bytes, importer, format);
    if (skipped.count > lines || (skipped.count > 0) != (skipped.firstLine > 0) || skipped.firstLine > lines) {
      std::abort();
    }
    const std::size_t timeLength = importer.rxTimestamp().size();
    if (timeLength != 0 && timeLength != 19) std::abort();
  }
  // Whatever the content is taken for.
  store.resetStore();
  vornal::input::KissImporter importer(store);
  (void)vornal::input::readFrameBytes(bytes, importer);
  return 0;
}
