// Live reception from a peer that may send anything: however the bytes are cut
// into chunks, the reader gives the same log and records as one chunk of all of
// them, and what it holds back never grows past its limit.
//
// Input: two bytes that choose the chunk sizes, then the stream.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <utility>

#include "fuzz_support.h"
#include "input/kiss_import.h"
#include "input/kiss_stream.h"
#include "telemetry/record_store.h"

namespace {

using vornal::input::KissImporter;
using vornal::input::KissStreamReader;
using vornal::telemetry::RecordStore;

std::string fixedClock() { return "2026-04-17 13:52:08"; }

void checkPending(const KissStreamReader& reader) {
  if (reader.pendingSize() > KissStreamReader::kMaxPieceSize) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::uint32_t state = static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8;
  const std::span<const std::uint8_t> stream(data + 2, size - 2);

  static RecordStore wholeStore{vornal::fuzz::kStoreCapacity};
  static RecordStore chunkedStore{vornal::fuzz::kStoreCapacity};
  wholeStore.resetStore();
  chunkedStore.resetStore();

  // The two logs' memory, kept from input to input (their text is dropped): a
  // log that grew by doubling on every input was a tenth of an execution.
  static std::string wholeLogRoom;
  static std::string chunkedLogRoom;

  KissImporter wholeImport(wholeStore);
  wholeImport.reuseDebugLogRoom(std::move(wholeLogRoom));
  KissStreamReader whole(wholeImport, fixedClock);
  static_cast<void>(whole.feed(stream));
  checkPending(whole);

  KissImporter chunkedImport(chunkedStore);
  chunkedImport.reuseDebugLogRoom(std::move(chunkedLogRoom));
  KissStreamReader chunked(chunkedImport, fixedClock);
  for (std::size_t at = 0; at < stream.size();) {
    // Sizes 0 to 63, from a small linear congruential sequence.
    state = state * 1103515245U + 12345U;
    const std::size_t length = std::min<std::size_t>((state >> 16) % 64, stream.size() - at);
    static_cast<void>(chunked.feed(stream.subspan(at, length)));
    checkPending(chunked);
    at += length;
  }

  if (chunked.pendingSize() != whole.pendingSize()) std::abort();
  if (chunkedImport.debugLog() != wholeImport.debugLog()) std::abort();
  if (chunkedImport.rxTimestamp() != wholeImport.rxTimestamp()) std::abort();
  vornal::fuzz::requireSameRecords(wholeStore, chunkedStore);
  wholeLogRoom = wholeImport.takeDebugLog();
  chunkedLogRoom = chunkedImport.takeDebugLog();
  return 0;
}
