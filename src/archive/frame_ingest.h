#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "input/kiss_import.h"
#include "telemetry/record_store.h"

namespace vornal::archive {

// Adds the frames an import dispatches to an archive in short transactions: a
// live reception keeps its archive filled while it runs. add() only keeps the
// frame; commit() writes what was kept in one transaction. A commit that fails
// (the archive busy with another writer, a server gone) keeps the frames for
// the next one, so a passing fault loses nothing; only beyond kMaxWaiting
// frames are the oldest given up.
class FrameIngest {
 public:
  FrameIngest(Archive& archive, std::string station, std::string source);

  // Keeps the frame as the decoder read it; never touches the archive.
  void add(const input::DispatchedFrame& frame);

  // Adds the kept frames as ingestFiles would, values decoded from their bytes,
  // and makes them lasting; nothing when none are kept. Throws ArchiveError
  // with the frames still kept.
  IngestCounts commit();

  bool pending() const { return !waiting_.empty(); }
  std::size_t waiting() const { return waiting_.size(); }
  // Frames given up since the start because too many were waiting.
  std::int64_t givenUp() const { return givenUp_; }

  // About a day of a station's reception at a beacon a second, a few tens of MB.
  static constexpr std::size_t kMaxWaiting = 100'000;

 private:
  struct WaitingFrame {
    telemetry::BeaconType type;
    std::vector<std::uint8_t> bytes;
    std::size_t length;
    std::string rxTimestamp;
  };

  Archive& archive_;
  std::string station_;
  std::string source_;
  std::deque<WaitingFrame> waiting_;
  std::int64_t givenUp_ = 0;
  telemetry::RecordStore scratch_{1};
};

}  // namespace vornal::archive
