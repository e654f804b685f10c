#include "archive/frame_ingest.h"

#include <memory>
#include <utility>

#include "telemetry/frame_buffer.h"

namespace vornal::archive {

FrameIngest::FrameIngest(Archive& archive, std::string station, std::string source)
    : archive_(archive), station_(std::move(station)), source_(std::move(source)) {}

void FrameIngest::add(const input::DispatchedFrame& frame) {
  if (telemetry::beaconDefinition(frame.type) == nullptr) return;
  if (waiting_.size() >= kMaxWaiting) {
    waiting_.pop_front();
    ++givenUp_;
  }
  // A copy: the import reuses its frame buffer, and the record it stored may
  // be overwritten before a commit that had to wait.
  waiting_.push_back(WaitingFrame{frame.type, {frame.decodedBytes.begin(), frame.decodedBytes.end()}, frame.length,
                                  frame.rxTimestamp});
}

IngestCounts FrameIngest::commit() {
  if (waiting_.empty()) return {};
  // Thrown away, and so rolled back, when anything below fails.
  std::unique_ptr<IngestSession> session = archive_.beginIngest(station_);
  session->setSource(source_);
  telemetry::FrameBuffer buffer;
  for (const WaitingFrame& frame : waiting_) {
    const std::optional<std::int64_t> rxInstant = parseUtcTime(frame.rxTimestamp);
    // A frame sent again is decoded once.
    if (session->addKnown(FrameRow{frame.type, frame.bytes, static_cast<std::int64_t>(frame.length),
                                   frame.rxTimestamp, rxInstant, {}, {}})) {
      continue;
    }
    buffer.load(frame.bytes);
    buffer.setLastIndex(frame.length - 1);
    scratch_.resetStore();
    telemetry::decodeBeacon(*telemetry::beaconDefinition(frame.type), buffer, frame.rxTimestamp, scratch_);
    const std::optional<telemetry::RecordView> record = scratch_.recordAt(frame.type, telemetry::RecordPosition(1));
    if (!record) continue;
    session->add(FrameRow{frame.type, frame.bytes, static_cast<std::int64_t>(frame.length), frame.rxTimestamp,
                          rxInstant, record->obcTime(), record->values()});
  }
  const IngestCounts counts = session->commit();
  waiting_.clear();
  return counts;
}

}  // namespace vornal::archive
