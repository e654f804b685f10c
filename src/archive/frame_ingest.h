#pragma once

#include <memory>
#include <string>

#include "archive/archive.h"
#include "input/kiss_import.h"
#include "telemetry/record_store.h"

namespace vornal::archive {

// Adds the frames an import dispatches, one at a time as they are decoded, to
// an archive in short transactions: a live reception keeps its archive filled
// while it runs. Between commit() calls the frames form one transaction.
class FrameIngest {
 public:
  FrameIngest(Archive& archive, std::string station, std::string source);

  // Adds the frame as ingestFiles would. The values come from the record the
  // import stored, or, once the import's list of the type is full, from the
  // frame's bytes decoded again. Archive failures throw ArchiveError; the
  // frames since the last commit are then lost to the archive.
  void add(const input::DispatchedFrame& frame);

  // Makes the frames since the last commit lasting; nothing when there were none.
  IngestCounts commit();

  bool pending() const { return session_ != nullptr; }

 private:
  Archive& archive_;
  std::string station_;
  std::string source_;
  std::unique_ptr<IngestSession> session_;
  telemetry::RecordStore scratch_{1};
};

}  // namespace vornal::archive
