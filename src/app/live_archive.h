#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>
#include <QTimer>

#include "reception/archive_feeder.h"

namespace vornal::document {
class DecoderDocument;
}

namespace vornal::app {

// Adds a live reception's frames to an archive from its capture file, as the
// service does, in transactions at most a second apart: a station left
// receiving fills its archive. A fault (another program writing into the
// archive, a server gone) is shown and the reception goes on; the frames wait
// in the capture and are added from it once the archive answers again, also
// after Disconnect, so none is ever dropped. Exit stops at once; what the
// archive had not got then stays in the capture file for vornal-archive ingest.
class LiveArchive : public QObject {
  Q_OBJECT

 public:
  explicit LiveArchive(document::DecoderDocument& document, QObject* parent = nullptr);
  ~LiveArchive() override;

  // Checks that the archive opens and adds the capture's frames from its
  // present end on; the archive's fault (named, with the reason) when it
  // cannot be opened.
  std::optional<QString> start(const QString& location, const QString& station, const QString& capturePath);
  // Finishes what the archive can take at once; frames it cannot take now are
  // added in the background once it can, which the text given says.
  std::optional<QString> stop();
  bool isActive() const { return feeder_ != nullptr; }
  // The capture could not be written and was given up: the frames decoded from
  // then on never reach the archive and are not counted as waiting for it.
  void captureStopped();
  // "/path/archive.sqlite", the password of a URI masked.
  QString describe() const;

  // Receptions added since start(), including those added after stop().
  std::int64_t added() const;

  // How often a fault is shown again with the count of frames that wait.
  static constexpr int kCommitIntervalMs = 1000;
  // How long a commit waits for another writer's lock; a busy archive is
  // tried again a moment later.
  static constexpr int kLockWaitMs = 100;
  // How long Disconnect waits for the archive to take the last frames before
  // it leaves them to the background.
  static constexpr int kDrainMs = 1000;

 signals:
  void statusReported(const QString& text);

 private:
  std::unique_ptr<reception::ArchiveFeeder> makeFeeder();
  void feederSaid(const QString& text);
  void showWaiting();
  std::int64_t waiting() const;

  document::DecoderDocument& document_;
  QString location_;
  QString station_;
  std::unique_ptr<reception::ArchiveFeeder> feeder_;      // the reception's
  std::unique_ptr<reception::ArchiveFeeder> finishing_;   // after Disconnect, until caught up
  QTimer statusTimer_;
  std::int64_t dispatched_ = 0;   // data frames of the reception decoded while captured
  bool captureStopped_ = false;
  std::int64_t addedBefore_ = 0;  // by feeders already gone
};

}  // namespace vornal::app
