#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "input/kiss_stream.h"
#include "reception/clock.h"

// The capture as the reception's journal: every piece the server sends is
// appended, KISS-framed, to the capture file of its station and UTC day before
// anything else happens to it. The archive is filled from these files, so
// whatever reached them reaches the archive, however long it was away.
namespace vornal::reception {

// "STATION-YYYYMMDD.kss", the day of `seconds` in UTC.
std::string captureFileName(const std::string& station, std::int64_t seconds);

// Writes the capture files of one station into one folder. Each file, and each
// reopening of a file (a restart of the reception, a day that comes back after a
// write failure), begins with a timestamp frame holding the reception time in
// force, so a file read from any such start gives the same reception times as
// the whole stream did.
class CaptureJournal final : public input::FrameSink {
 public:
  CaptureJournal(std::string folder, std::string station, Clock clock = systemSeconds);
  CaptureJournal(const CaptureJournal&) = delete;
  CaptureJournal& operator=(const CaptureJournal&) = delete;
  ~CaptureJournal() override { close(); }

  // Makes the folder if missing and checks that a file can be made in it;
  // "<folder> could not be written: <reason>" when not.
  std::optional<std::string> prepare();

  // Called with the path each time a capture file is opened (before its first
  // frame is written), so that whatever reads the files knows where to go on.
  void setFileOpened(std::function<void(const std::string&)> opened) { fileOpened_ = std::move(opened); }

  std::optional<std::string> appendFrame(std::span<const std::uint8_t> piece) override;
  std::optional<std::string> beginFrame(std::span<const std::uint8_t> head) override;
  std::optional<std::string> continueFrame(std::span<const std::uint8_t> part) override;
  std::optional<std::string> endFrame() override;

  // Puts what was written on the disk; nothing to do when nothing was.
  std::optional<std::string> sync();
  // Syncs and closes the file; a file this journal made that holds nothing but
  // its opening timestamp frame is removed.
  void close();

  const std::string& folder() const { return folder_; }
  // Data frames (not timestamp frames) appended since construction.
  std::int64_t dataFrames() const { return dataFrames_; }
  // The file written last; empty before the first.
  const std::string& currentPath() const { return path_; }
  // How the capture file is written to (a short write can be made to happen).
  void setWriteFunction(input::KissCapture::WriteFunction write) { capture_.setWriteFunction(std::move(write)); }

  // After a write failure (a full disk), the file is opened again at most this
  // often, so a disk that stays full is not tried for every frame.
  static constexpr std::int64_t kReopenIntervalMs = 1000;

 private:
  // Opens the day's file (a new day, a first frame, a failure before) and writes
  // its opening timestamp frame unless the piece is one itself.
  std::optional<std::string> ready(bool pieceIsTimestamp);
  void remember(std::span<const std::uint8_t> piece);
  // A write or open failed: the file is tried again after kReopenIntervalMs.
  std::string failed(const std::string& error);

  std::string folder_;
  std::string station_;
  Clock clock_;
  input::KissCapture capture_;
  std::string path_;
  std::function<void(const std::string&)> fileOpened_;
  std::int64_t day_ = -1;
  std::int64_t nextOpenMs_ = 0;
  std::string failure_;  // why the file was given up last
  bool created_ = false;       // the open file did not exist before
  bool framesAfterOpening_ = false;
  bool inLongFrame_ = false;
  std::int64_t dataFrames_ = 0;
  // The last timestamp frame written, escaped, its text cut to what a reader
  // takes of it: the reception time in force.
  std::vector<std::uint8_t> inForce_;
};

}  // namespace vornal::reception
