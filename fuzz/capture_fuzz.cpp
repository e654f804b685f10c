// Live reception into a capture whose writes fail at any point: the capture
// holds exactly the whole frames written before the failure, never part of one,
// and importing it again gives exactly the frames the reader handled while the
// capture was still open.
//
// Input: the write that fails (255: none), how many of its bytes arrive, the
// error, then the stream.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "input/kiss_import.h"
#include "input/kiss_stream.h"
#include "telemetry/record_store.h"

namespace {

using namespace vornal;
using Bytes = std::vector<std::uint8_t>;

struct SinkState {
  Bytes bytes;
  std::size_t whole = 0;  // size after the last complete write
  bool failed = false;
  bool usedAfterFailure = false;

  // For the next input; the bytes keep their room.
  void reset() {
    bytes.clear();
    whole = 0;
    failed = false;
    usedAfterFailure = false;
  }
};

class FailingSink final : public input::CaptureSink {
 public:
  FailingSink(SinkState& state, int failingWrite, std::size_t arriving, int error)
      : state_(state), writesLeft_(failingWrite), arriving_(arriving), error_(error) {}

  std::size_t write(std::span<const std::uint8_t> bytes, int& error) override {
    if (state_.failed) state_.usedAfterFailure = true;
    if (writesLeft_-- != 0) {
      state_.bytes.insert(state_.bytes.end(), bytes.begin(), bytes.end());
      state_.whole = state_.bytes.size();
      return bytes.size();
    }
    // Short: some bytes, never all of them.
    const std::size_t n = std::min(arriving_, bytes.size() - 1);
    state_.bytes.insert(state_.bytes.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    state_.failed = true;
    error = error_;
    return n;
  }

  bool dropLast(std::size_t count, int&) override {
    if (count > state_.bytes.size()) std::abort();
    state_.bytes.resize(state_.bytes.size() - count);
    return true;
  }

 private:
  SinkState& state_;
  int writesLeft_;
  std::size_t arriving_;
  int error_;
};

// The frames a reader handled, in order, in flat buffers that keep their room
// from input to input (each input starts them empty): two records of the same
// frames are equal field by field, the offsets included.
struct FrameLog {
  struct Entry {
    telemetry::BeaconType type;
    std::size_t bytesEnd;  // where its bytes end in `bytes`
    std::size_t length;
    std::size_t timeEnd;   // where its reception time ends in `times`
    bool operator==(const Entry&) const = default;
  };
  std::vector<Entry> entries;
  Bytes bytes;
  std::string times;

  void clear() {
    entries.clear();
    bytes.clear();
    times.clear();
  }
  void add(const input::DispatchedFrame& frame) {
    bytes.insert(bytes.end(), frame.decodedBytes.begin(), frame.decodedBytes.end());
    times += frame.rxTimestamp;
    entries.push_back({frame.type, bytes.size(), frame.length, times.size()});
  }
  bool operator==(const FrameLog&) const = default;
};

void collectInto(input::KissImporter& importer, FrameLog& frames, const input::KissCapture* open) {
  frames.clear();
  importer.setDispatchHook([&frames, open](const input::DispatchedFrame& frame) {
    // A frame the reader handles after the capture ended is not in it.
    if (open != nullptr && !open->isOpen()) return;
    frames.add(frame);
  });
}

std::string fixedClock() { return "2026-04-17 13:52:08"; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const int failingWrite = data[0] == 0xFF ? -1 : data[0];
  const std::size_t arriving = data[1];
  static constexpr int kErrors[] = {ENOSPC, EIO, EFBIG, EDQUOT};
  const int error = kErrors[data[2] % std::size(kErrors)];
  const std::span<const std::uint8_t> stream(data + 3, size - 3);

  static telemetry::RecordStore liveStore{fuzz::kStoreCapacity};
  liveStore.resetStore();
  input::KissImporter live(liveStore);
  live.setDebugLogKept(false);
  static SinkState sink;
  sink.reset();
  input::KissCapture capture;
  capture.open(std::make_unique<FailingSink>(sink, failingWrite, arriving, error), "capture.kss");
  static FrameLog handled;
  collectInto(live, handled, &capture);
  input::KissStreamReader reader(live, fixedClock);
  reader.setCapture(&capture);
  const std::optional<std::string> message = reader.feed(stream);

  if (sink.usedAfterFailure || capture.isOpen() == sink.failed) std::abort();
  if (message.has_value() != sink.failed) std::abort();
  if (message && *message != "capture.kss could not be written: " + std::string(std::strerror(error))) std::abort();
  // Cut back to the last whole frame, which ends with FEND.
  if (sink.bytes.size() != sink.whole) std::abort();
  if (!sink.bytes.empty() && sink.bytes.back() != input::kFend) std::abort();

  static telemetry::RecordStore againStore{fuzz::kStoreCapacity};
  againStore.resetStore();
  input::KissImporter again(againStore);
  again.setDebugLogKept(false);
  static FrameLog reread;
  collectInto(again, reread, nullptr);
  again.readKissBytes(sink.bytes);
  if (reread != handled) std::abort();
  return 0;
}
