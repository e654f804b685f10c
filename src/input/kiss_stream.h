#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

#include "input/kiss_import.h"

// Live reception: KISS bytes as they arrive from a stream, in chunks of any size,
// go through the same path as a file import, and every frame is kept in a capture
// file that can be imported again later.
namespace vornal::input {

// The reception time now, as the stream's frames carry it when the sender gives
// none: "YYYY-MM-DD HH:MM:SS" in UTC.
using ClockText = std::function<std::string()>;
std::string systemClockText();

// Where a capture's bytes go: the capture file, or whatever a test puts in its
// place to fail at a chosen point.
class CaptureSink {
 public:
  virtual ~CaptureSink() = default;
  // Appends the bytes and gives how many arrived; fewer than all is a failure,
  // whose errno value goes to error.
  virtual std::size_t write(std::span<const std::uint8_t> bytes, int& error) = 0;
  // Removes the last count bytes written; false, with error set, when it cannot.
  virtual bool dropLast(std::size_t count, int& error) = 0;
  // Puts what was written on the disk; false, with error set, when it cannot.
  virtual bool sync(int& error) {
    static_cast<void>(error);
    return true;
  }
};

// Where a stream reader keeps every piece it receives, before anything else
// happens to it: a capture file, or a journal of capture files.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // Appends FEND, the piece as received (still escaped, without FEND) and FEND;
  // the failure's text, if any.
  virtual std::optional<std::string> appendFrame(std::span<const std::uint8_t> piece) = 0;
  // The same for a piece that arrives in parts.
  virtual std::optional<std::string> beginFrame(std::span<const std::uint8_t> head) = 0;
  virtual std::optional<std::string> continueFrame(std::span<const std::uint8_t> part) = 0;
  virtual std::optional<std::string> endFrame() = 0;
};

// A capture file that only ever grows: frames are appended, each in one write of
// its own, so a crash or a lost connection loses nothing that was received before
// it.
class KissCapture final : public FrameSink {
 public:
  // Opens the file for appending; earlier contents are kept. A file that is
  // not there yet is created with the first frame, never empty. Gives
  // "<path> could not be written: <reason>" when it cannot be opened, or
  // cannot be created in its folder.
  std::optional<std::string> open(const std::string& path);
  // Captures into sink instead of a file; name stands for the path in messages.
  void open(std::unique_ptr<CaptureSink> sink, const std::string& name);

  // How the capture file is written to, as write(2) does; replaceable so that a
  // short write (a full disk) can be made to happen in a test.
  using WriteFunction = std::function<ssize_t(int fd, const void* bytes, std::size_t count)>;
  void setWriteFunction(WriteFunction write) { writeFunction_ = std::move(write); }

  // Puts what was written since the last call on the disk (fsync); nothing to do
  // when nothing was. Gives "<path> could not be written: <reason>" on failure.
  std::optional<std::string> sync();
  void close();
  bool isOpen() const { return sink_ != nullptr; }
  const std::string& path() const { return path_; }

  // Appends FEND, the piece as received (still escaped, without FEND) and FEND.
  // A write that fails is cut back to the last whole frame and ends the capture
  // (isOpen() turns false), so the file never holds half a frame and never a
  // frame after a gap. The leading FEND still closes a remnant that a crash
  // left at the end of an earlier capture in the same file.
  // Gives "<path> could not be written: <reason>" on failure, plus the reason the
  // cut back failed, if it did.
  std::optional<std::string> appendFrame(std::span<const std::uint8_t> piece) override;

  // The same for a piece that arrives in parts: FEND and the first part, then
  // each further part, then the closing FEND; nothing is held in memory.
  std::optional<std::string> beginFrame(std::span<const std::uint8_t> head) override;
  std::optional<std::string> continueFrame(std::span<const std::uint8_t> part) override;
  std::optional<std::string> endFrame() override;

 private:
  // Writes part of the current frame; a failure cuts back all of the frame
  // written so far and ends the capture.
  std::optional<std::string> write(std::span<const std::uint8_t> bytes);

  WriteFunction writeFunction_ = ::write;
  std::unique_ptr<CaptureSink> sink_;
  std::size_t frameWritten_ = 0;  // bytes of the current frame already in the sink
  bool unsynced_ = false;
  std::string path_;
  std::vector<std::uint8_t> buffer_;
};

// Cuts a byte stream into pieces between FEND bytes and hands each to the
// importer, however the stream was split into chunks.
//
// A fresh stream (after construction or reset()) may begin in the middle of a
// frame, since a server can have been sending before the connection was made:
// everything up to the first FEND is therefore dropped. Senders start each frame
// with a FEND, so a stream that begins at a frame loses nothing.
//
// Until the first timestamp frame of a stream, each data frame gets the clock's
// time as its reception time (a sender such as packet TNC software gives none),
// and that time goes into the capture as a timestamp frame before it, so the
// capture imports to the same records. Once the stream has carried a timestamp
// frame it is read as a file is: its own reception time carries over.
class KissStreamReader {
 public:
  explicit KissStreamReader(KissImporter& importer, ClockText clock = systemClockText);
  // A reader that only keeps what it receives: a service that decodes later,
  // from the capture, decodes nothing on the way in.
  explicit KissStreamReader(ClockText clock = systemClockText);

  void setClock(ClockText clock) { clock_ = std::move(clock); }
  // Where every received frame is appended; nullptr: nowhere. Not owned.
  void setCapture(FrameSink* capture) { capture_ = capture; }

  // Any length, including 0. Gives the last capture failure of this chunk, if
  // any; reading goes on regardless.
  std::optional<std::string> feed(std::span<const std::uint8_t> chunk);

  // A new stream: the half frame held so far is dropped and never joined with
  // what comes next.
  void reset();

  // Bytes of an unfinished frame held back.
  std::size_t pendingSize() const { return pending_.size(); }

  // Bytes of a piece held at most. A longer piece (garbage, or a sender gone
  // wrong) is read as a file import reads it, logged with its true length and
  // dispatched, but only its first bytes are held, the rest only counted and
  // passed on to the capture, so a stream of garbage keeps memory bounded.
  static constexpr std::size_t kMaxPieceSize = std::size_t{1} << 16;

 private:
  void handlePiece(std::span<const std::uint8_t> piece, std::optional<std::string>& error);
  // Before a data frame: the clock's time, until the stream carries its own.
  void stampIfUnstamped(std::uint8_t command, std::optional<std::string>& error);
  void continueLongPiece(std::span<const std::uint8_t> part, std::optional<std::string>& error);
  void endLongPiece(std::optional<std::string>& error);

  KissImporter* importer_ = nullptr;
  ClockText clock_;
  FrameSink* capture_ = nullptr;
  std::vector<std::uint8_t> pending_;
  bool synchronised_ = false;   // a FEND has been seen since the stream began
  bool stamped_ = false;        // the stream has carried a timestamp frame
  bool longPiece_ = false;      // pending_ is the head of a piece longer than it
  UnescapedLength longLength_;
};

}  // namespace vornal::input
