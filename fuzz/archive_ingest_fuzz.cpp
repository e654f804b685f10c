// Any frames from any station into an empty archive: the archive keeps each
// distinct frame (type and decoded bytes) once and each reception (frame,
// station, reception time) once, so the same file ingested again adds nothing,
// and a second station adds receptions only.
//
// Input: two station names (a length byte, up to 15, then the name), then the
// KISS bytes of the file.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_io.h"
#include "archive/sqlite_archive.h"
#include "fuzz_support.h"
#include "sqlite_memory.h"
#include "input/kiss_import.h"
#include "input/text_frames.h"
#include "telemetry/beacon_definitions.h"
#include "telemetry/record_store.h"

namespace {

using namespace vornal;
using Bytes = std::vector<std::uint8_t>;

std::string takeName(std::span<const std::uint8_t>& input) {
  if (input.empty()) return {};
  const std::size_t length = std::min<std::size_t>(input[0] % 16, input.size() - 1);
  std::string name(reinterpret_cast<const char*>(input.data() + 1), length);
  input = input.subspan(1 + length);
  return name;
}

using FrameKey = std::pair<std::uint8_t, Bytes>;

std::int64_t total(const std::array<std::int64_t, telemetry::kBeaconTypeCount>& counts) {
  std::int64_t sum = 0;
  for (const auto count : counts) sum += count;
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  fuzz::useSqlitePool();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> input(data, size);
  const std::string first = takeName(input);
  const std::string second = takeName(input);

  // The frames as the import decodes them, told apart as the archive does.
  std::set<FrameKey> frames;
  std::set<std::tuple<std::uint8_t, Bytes, std::string>> receptions;
  {
    static telemetry::RecordStore store{fuzz::kStoreCapacity};
    store.resetStore();
    input::KissImporter importer(store);
    importer.setDebugLogKept(false);
    importer.setDispatchHook([&](const input::DispatchedFrame& frame) {
      Bytes bytes(frame.decodedBytes.begin(), frame.decodedBytes.end());
      receptions.emplace(frame.type.number, bytes, frame.rxTimestamp);
      frames.emplace(frame.type.number, std::move(bytes));
    });
    importer.readKissBytes(input);
  }
  std::map<std::uint8_t, std::int64_t> framesPerType;
  for (const auto& key : frames) ++framesPerType[key.first];
  std::map<std::uint8_t, std::int64_t> receptionsPerType;
  for (const auto& key : receptions) ++receptionsPerType[std::get<0>(key)];

  // One archive in memory for the whole run, emptied for every input: making
  // its tables would cost more than the three ingests.
  static const std::unique_ptr<archive::Archive> archive = archive::openMemorySqliteArchive();
  archive::emptySqliteArchive(*archive);
  const auto ingest = [&](const std::string& station) {
    return archive::ingestBytes(*archive, input, "fuzz.kss", station, input::InputFormat::Kiss);
  };
  const auto once = ingest(first);
  if (!once.committed || !once.fileErrors.empty()) std::abort();
  if (total(once.counts.added) != static_cast<std::int64_t>(frames.size())) std::abort();
  if (once.counts.receptionsAdded != static_cast<std::int64_t>(receptions.size())) std::abort();

  const auto twice = ingest(first);
  if (!twice.committed || total(twice.counts.added) != 0 || twice.counts.receptionsAdded != 0) std::abort();

  const auto other = ingest(second);
  const auto expectedOther = second == first ? 0 : static_cast<std::int64_t>(receptions.size());
  if (!other.committed || total(other.counts.added) != 0 || other.counts.receptionsAdded != expectedOther) {
    std::abort();
  }

  const archive::ArchiveInfo info = archive->info();
  std::size_t typesWithFrames = 0;
  for (const archive::TypeInfo& type : info.types) {
    ++typesWithFrames;
    if (type.frames != framesPerType[type.type.number]) std::abort();
    for (const archive::StationInfo& station : type.stations) {
      if (station.station != first && station.station != second) std::abort();
      if (station.receptions != receptionsPerType[type.type.number]) std::abort();
    }
    if (type.stations.size() != (first == second ? 1U : 2U)) std::abort();
  }
  if (typesWithFrames != framesPerType.size()) std::abort();
  return 0;
}
