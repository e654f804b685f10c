#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "input/kiss_codec.h"
#include "support/page_population.h"
#include "telemetry/frame_buffer.h"
#include "telemetry/record_store.h"

// The input path: KISS bytes in; reception times, debug log lines and decoded
// records out. Front ends only add a way to choose files and a display.
namespace vornal::input {

inline constexpr std::uint8_t kTimestampCommand = 9;

// Two upper-case hex digits: 0x0A gives "0A".
std::string byteToHex(std::uint8_t byte);

// A file read in chunks, so that an input of any size costs bounded memory.
class FileChunks {
 public:
  static constexpr std::size_t kChunkSize = std::size_t{1} << 20;

  FileChunks() = default;
  FileChunks(const FileChunks&) = delete;
  FileChunks& operator=(const FileChunks&) = delete;
  ~FileChunks();

  // "<path> could not be read: <reason>" when the file cannot be opened (a
  // folder is refused here, not at the first read).
  std::optional<std::string> open(const std::string& path);
  // Points `chunk` at the next bytes of the file, which stay valid until the
  // next read (empty at the end); "<path> could not be read: <reason>" on a
  // read error.
  std::optional<std::string> read(std::span<const std::uint8_t>& chunk);
  // The size of an open regular file; nothing for a pipe, a device and the like.
  std::optional<std::size_t> size() const;

 private:
  int fd_ = -1;
  std::string path_;
  // Never cleared: every read overwrites what it gives.
  support::PagesPtr<std::uint8_t> buffer_;
};

// The pieces between FEND bytes, in order, including empty ones; bytes after the
// last FEND are not a piece.
std::vector<std::span<const std::uint8_t>> cutAtFend(std::span<const std::uint8_t> bytes);

// What a data frame of a known type gave, for a consumer that keeps every frame
// (the mission archive) rather than the store's first 1000 per type.
struct DispatchedFrame {
  telemetry::BeaconType type;
  // Frame buffer bytes 0 to the type's last layout byte as the decoder read
  // them, stale bytes of earlier frames included: the frame buffer itself,
  // valid until the import's next frame.
  std::span<const std::uint8_t> decodedBytes;
  std::size_t length;  // the frame's true length (lastIndex + 1)
  const std::string& rxTimestamp;
  // Nothing when the store was full, or when the decode filter declined it.
  std::optional<telemetry::RecordView> record;
};
using DispatchHook = std::function<void(const DispatchedFrame&)>;

// One import session: the state that lives from frame to frame and from file to
// file (frame buffer, reception time, debug log, input path) around one store.
class KissImporter {
 public:
  explicit KissImporter(telemetry::RecordStore& store);

  // Makes the path the input path, reads the file chunk by chunk and hands on
  // every frame. Returns "<path> could not be read: <reason>" when the file
  // cannot be read; a file that fails partway has given the frames before the
  // failure.
  std::optional<std::string> readKissFile(const std::string& path);

  // Cuts, unescapes and handles every frame of a byte sequence.
  void readKissBytes(std::span<const std::uint8_t> bytes);

  // The same for bytes that arrive in chunks: readKissChunk for each in order,
  // then endKissChunks, gives what readKissBytes of them all joined gives. A
  // piece across chunks is held only up to kHeldPieceSize bytes, the rest
  // counted, so a piece of any length costs bounded memory. endKissChunks drops
  // an unfinished piece (bytes after the last FEND are no piece).
  void readKissChunk(std::span<const std::uint8_t> chunk);
  void endKissChunks();
  // Enough for the frame buffer even when every byte is escaped.
  static constexpr std::size_t kHeldPieceSize = 4096;

  // Handles one piece between two FEND bytes (empty pieces are skipped), in
  // three steps: unescape it into the frame buffer, make its log line (hex
  // dump), then read a timestamp frame or dispatch a data frame.
  void readPiece(std::span<const std::uint8_t> piece);
  // A piece known only by its first bytes (at least enough for the frame buffer)
  // and the length it unescapes to: a live stream does not hold an endless piece.
  void readPieceHead(std::span<const std::uint8_t> head, std::size_t unescapedLength);

  // Handles one frame that arrived without KISS framing (a text line of hex),
  // the same way as an unescaped piece: into the frame buffer, its log line,
  // then a timestamp frame or a data frame.
  void readFrame(const UnescapedFrame& frame);

  // Timestamp frame in the frame buffer: replaces rxTimestamp.
  void readTimestampFrame();
  // Data frame in the frame buffer: logs it and runs the decoder of its type.
  void dispatchFrame();

  // Frames read so far (timestamp frames and data frames of any type; empty
  // pieces are none): an input that gave none was no input of its format.
  std::size_t framesRead() const { return framesRead_; }

  const std::string& rxTimestamp() const { return rxTimestamp_; }
  void setRxTimestamp(std::string text) { rxTimestamp_ = std::move(text); }
  const std::string& inputPath() const { return inputPath_; }
  void setInputPath(std::string path) { inputPath_ = std::move(path); }
  // The current frame's stored bytes as "0A 1B ... " text, made when asked for:
  // a log line writes its dump straight into the log.
  const std::string& hexDumpLine() const;
  const telemetry::FrameBuffer& frameBuffer() const { return frameBuffer_; }
  telemetry::RecordStore& store() { return store_; }

  // Every log line so far, each ended by CR LF; it only grows until taken. With
  // a log sink, only the lines not yet handed to it.
  const std::string& debugLog() const { return debugLog_; }
  // Hands the log lines so far over and starts an empty log, releasing its
  // memory: a front end that shows the log keeps it once, not twice.
  std::string takeDebugLog();
  // Gives an empty log the memory of a log taken earlier whose text is no longer
  // needed (the text is dropped): a caller that imports again and again lets the
  // next log reuse pages that are already there instead of taking fresh ones.
  void reuseDebugLogRoom(std::string room);

  // Where the kept log goes while it is made, instead of being held whole: once
  // the held lines pass kLogPieceSize they are handed over in order and let go.
  // flushDebugLog hands over the rest. An empty sink holds the log again.
  using DebugLogSink = std::function<void(std::string_view piece)>;
  void setDebugLogSink(DebugLogSink sink);
  void flushDebugLog();
  static constexpr std::size_t kLogPieceSize = std::size_t{1} << 18;

  // Whether log lines are kept (the default). A front end that neither shows nor
  // writes the log turns this off: no log line (hex dump included) is made at
  // all, and the log of an input that is not a KISS file would grow to about
  // three times the file. Records and reception times are the same either way.
  void setDebugLogKept(bool kept) { debugLogKept_ = kept; }

  // Called after the decoder of every data frame of a known type has run.
  void setDispatchHook(DispatchHook hook) { dispatchHook_ = std::move(hook); }

  // While log lines are not kept: asked before the decoder of a data frame of
  // a known type runs, with the frame as the dispatch hook gets it but without
  // a record. False leaves the frame undecoded (the store never sees it) and
  // hands it to the dispatch hook so, without a record. For a consumer that
  // needs the values of a frame only the first time it sees its bytes.
  using DecodeFilter = std::function<bool(const DispatchedFrame&)>;
  void setDecodeFilter(DecodeFilter filter) { decodeFilter_ = std::move(filter); }

 private:
  // Appends the current data frame's log line to the log.
  void appendLogLine();
  // Room for the log lines of `inputSize` more input bytes, had at once.
  void reserveLogFor(std::size_t inputSize, bool growGeometrically);
  void heldPieceEnds();

  telemetry::RecordStore& store_;
  telemetry::FrameBuffer frameBuffer_;
  std::string rxTimestamp_;
  std::size_t framesRead_ = 0;
  mutable std::string hexDumpLine_;
  mutable bool hexDumpStale_ = false;
  std::string debugLog_;
  std::string inputPath_;
  bool debugLogKept_ = true;
  std::string droppedLog_;  // a decoder's second line while lines are not kept (empty)
  // A beacon's second copy of its line, which cannot be appended from the log
  // into the log itself.
  std::string secondLine_;
  DebugLogSink debugLogSink_;

  // The piece that a chunk boundary cut: its first bytes, and when it outgrew
  // them, its unescaped length so far.
  std::vector<std::uint8_t> heldPiece_;
  bool heldPieceLong_ = false;
  UnescapedLength heldPieceLength_;

  void callDispatchHook(telemetry::BeaconType type, int countBefore);
  // The frame buffer's bytes as the decoder of `type` reads them, in place.
  std::span<const std::uint8_t> decodedBytes(telemetry::BeaconType type);
  DispatchHook dispatchHook_;
  DecodeFilter decodeFilter_;
};

// "type 1: 3" ... "type 26: 0", in the fixed type order.
std::vector<std::string> countLines(const telemetry::RecordStore& store);

// For every type whose list was full before its beacons ended, in the fixed
// type order: "type 1: 1000 of 9091 beacons kept (record limit 1000; the
// archive keeps all)".
std::vector<std::string> recordLimitLines(const telemetry::RecordStore& store);

}  // namespace vornal::input
