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
#include <cstring>
#include <memory>
#include <span>
#include <string>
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

std::string takeName(std::span<const std::uint8_t>& input) {
  if (input.empty()) return {};
  const std::size_t length = std::min<std::size_t>(input[0] % 16, input.size() - 1);
  std::string name(reinterpret_cast<const char*>(input.data() + 1), length);
  input = input.subspan(1 + length);
  return name;
}

std::int64_t total(const std::array<std::int64_t, telemetry::kBeaconTypeCount>& counts) {
  std::int64_t sum = 0;
  for (const auto count : counts) sum += count;
  return sum;
}

// A frame as the import dispatched it: its bytes and reception time lie in
// one text shared by all of an input's frames. One set node, vector and string
// per frame and key took a tenth of an execution; a sorted list of these finds
// the same distinct frames and receptions.
struct Dispatched {
  std::uint8_t type;
  std::size_t bytesAt;
  std::size_t bytesSize;
  std::size_t timeAt;
  std::size_t timeSize;
};

// Distinct frames (type and bytes) and receptions (and reception time), in all
// and per type number.
struct Distinct {
  std::int64_t frames = 0;
  std::int64_t receptions = 0;
  std::array<std::int64_t, 256> framesPerType{};
  std::array<std::int64_t, 256> receptionsPerType{};
};

Distinct distinct(std::vector<Dispatched>& dispatched, const std::string& text) {
  const char* base = text.data();
  const auto sameFrame = [base](const Dispatched& a, const Dispatched& b) {
    return a.type == b.type && a.bytesSize == b.bytesSize &&
           std::memcmp(base + a.bytesAt, base + b.bytesAt, a.bytesSize) == 0;
  };
  const auto sameReception = [&](const Dispatched& a, const Dispatched& b) {
    return sameFrame(a, b) && a.timeSize == b.timeSize && std::memcmp(base + a.timeAt, base + b.timeAt, a.timeSize) == 0;
  };
  // Any order that puts equal frames together, and within them equal times.
  std::sort(dispatched.begin(), dispatched.end(), [base](const Dispatched& a, const Dispatched& b) {
    if (a.type != b.type) return a.type < b.type;
    if (a.bytesSize != b.bytesSize) return a.bytesSize < b.bytesSize;
    if (const int order = std::memcmp(base + a.bytesAt, base + b.bytesAt, a.bytesSize); order != 0) return order < 0;
    if (a.timeSize != b.timeSize) return a.timeSize < b.timeSize;
    return std::memcmp(base + a.timeAt, base + b.timeAt, a.timeSize) < 0;
  });
  Distinct result;
  for (std::size_t i = 0; i < dispatched.size(); ++i) {
    const Dispatched& d = dispatched[i];
    if (i == 0 || !sameFrame(dispatched[i - 1], d)) {
      ++result.frames;
      ++result.framesPerType[d.type];
    }
    if (i == 0 || !sameReception(dispatched[i - 1], d)) {
      ++result.receptions;
      ++result.receptionsPerType[d.type];
    }
  }
  return result;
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
  // Kept from input to input for their capacity only: emptied here.
  static std::vector<Dispatched> dispatched;
  static std::string text;
  dispatched.clear();
  text.clear();
  {
    static telemetry::RecordStore store{fuzz::kStoreCapacity};
    store.resetStore();
    input::KissImporter importer(store);
    importer.setDebugLogKept(false);
    // Which frames the import dispatches needs none of their values: no frame
    // is decoded (the ingests decode theirs).
    importer.setDecodeFilter([](const input::DispatchedFrame&) { return false; });
    importer.setDispatchHook([&](const input::DispatchedFrame& frame) {
      // A frame and time as the one before it add neither a frame nor a
      // reception; most frames of a mutated input are such repeats, which made
      // the sort below a twentieth of an execution.
      if (!dispatched.empty()) {
        const Dispatched& last = dispatched.back();
        if (last.type == static_cast<std::uint8_t>(frame.type.number) && last.bytesSize == frame.decodedBytes.size() &&
            last.timeSize == frame.rxTimestamp.size() &&
            std::memcmp(text.data() + last.bytesAt, frame.decodedBytes.data(), last.bytesSize) == 0 &&
            std::memcmp(text.data() + last.timeAt, frame.rxTimestamp.data(), last.timeSize) == 0) {
          return;
        }
      }
      const std::size_t bytesAt = text.size();
      text.append(reinterpret_cast<const char*>(frame.decodedBytes.data()), frame.decodedBytes.size());
      const std::size_t timeAt = text.size();
      text += frame.rxTimestamp;
      dispatched.push_back({static_cast<std::uint8_t>(frame.type.number), bytesAt, frame.decodedBytes.size(), timeAt,
                            frame.rxTimestamp.size()});
    });
    importer.readKissBytes(input);
  }
  const Distinct expected = distinct(dispatched, text);

  // One archive in memory for the whole run, emptied for every input: making
  // its tables would cost more than the three ingests.
  static const std::unique_ptr<archive::Archive> archive = archive::openMemorySqliteArchive();
  archive::emptySqliteArchive(*archive);
  const auto ingest = [&](const std::string& station) {
    return archive::ingestBytes(*archive, input, "fuzz.kss", station, input::InputFormat::Kiss);
  };
  const auto once = ingest(first);
  if (!once.committed || !once.fileErrors.empty()) std::abort();
  if (total(once.counts.added) != expected.frames) std::abort();
  if (once.counts.receptionsAdded != expected.receptions) std::abort();

  const auto twice = ingest(first);
  if (!twice.committed || total(twice.counts.added) != 0 || twice.counts.receptionsAdded != 0) std::abort();

  const auto other = ingest(second);
  const auto expectedOther = second == first ? 0 : expected.receptions;
  if (!other.committed || total(other.counts.added) != 0 || other.counts.receptionsAdded != expectedOther) {
    std::abort();
  }

  const archive::ArchiveInfo info = archive->info();
  std::size_t typesWithFrames = 0;
  for (const archive::TypeInfo& type : info.types) {
    ++typesWithFrames;
    const auto number = static_cast<std::size_t>(type.type.number);
    if (number >= expected.framesPerType.size() || type.frames != expected.framesPerType[number]) std::abort();
    for (const archive::StationInfo& station : type.stations) {
      if (station.station != first && station.station != second) std::abort();
      if (station.receptions != expected.receptionsPerType[number]) std::abort();
    }
    if (type.stations.size() != (first == second ? 1U : 2U)) std::abort();
  }
  if (typesWithFrames != static_cast<std::size_t>(std::count_if(expected.framesPerType.begin(),
                                                                expected.framesPerType.end(),
                                                                [](std::int64_t n) { return n > 0; }))) {
    std::abort();
  }
  return 0;
}
