#include "archive/frame_ingest.h"

#include <utility>

#include "telemetry/frame_buffer.h"

namespace vornal::archive {

FrameIngest::FrameIngest(Archive& archive, std::string station, std::string source)
    : archive_(archive), station_(std::move(station)), source_(std::move(source)) {}

void FrameIngest::add(const input::DispatchedFrame& frame) {
  std::optional<telemetry::RecordView> record = frame.record;
  if (!record) {
    const telemetry::BeaconDefinition* beacon = telemetry::beaconDefinition(frame.type);
    if (beacon == nullptr) return;
    telemetry::FrameBuffer buffer;
    buffer.load(frame.decodedBytes);
    buffer.setLastIndex(frame.length - 1);
    scratch_.resetStore();
    telemetry::decodeBeacon(*beacon, buffer, frame.rxTimestamp, scratch_);
    record = scratch_.recordAt(frame.type, telemetry::RecordPosition(1));
    if (!record) return;
  }
  if (!session_) {
    std::unique_ptr<IngestSession> session = archive_.beginIngest(station_);
    session->setSource(source_);
    session_ = std::move(session);
  }
  try {
    session_->add(FrameRow{frame.type, frame.decodedBytes, static_cast<std::int64_t>(frame.length),
                           frame.rxTimestamp, parseUtcTime(frame.rxTimestamp), record->obcTime(),
                           record->values()});
  } catch (const ArchiveError&) {
    session_.reset();  // rolls back; the next frame begins a new transaction
    throw;
  }
}

IngestCounts FrameIngest::commit() {
  if (!session_) return {};
  std::unique_ptr<IngestSession> session = std::move(session_);
  return session->commit();
}

}  // namespace vornal::archive
