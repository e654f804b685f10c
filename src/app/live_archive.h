#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>
#include <QTimer>

#include "archive/archive.h"
#include "archive/frame_ingest.h"

namespace vornal::document {
class DecoderDocument;
}

namespace vornal::app {

// Adds every data frame the document decodes to an archive while it runs, in
// transactions of at most kCommitIntervalMs: a station left receiving fills
// its archive. A fault (another program writing into the archive, a server
// gone) is reported and the reception goes on; the frames wait for the next
// commit, which tries again.
class LiveArchive : public QObject {
  Q_OBJECT

 public:
  explicit LiveArchive(document::DecoderDocument& document, QObject* parent = nullptr);
  ~LiveArchive() override;

  // Opens the archive and follows the document's import from now on; the
  // archive's fault (named, with the reason) when it cannot be opened.
  std::optional<QString> start(const QString& location, const QString& station, const QString& source);
  // Commits what is left and lets go of the archive.
  void stop();
  bool isActive() const { return ingest_ != nullptr; }
  // "/path/archive.sqlite", the password of a URI masked.
  QString describe() const;

  // Beacons added, and beacons the archive had already, since start().
  std::int64_t added() const { return added_; }
  std::int64_t present() const { return present_; }

  static constexpr int kCommitIntervalMs = 1000;
  // How long a commit waits for another writer's lock. The window is still
  // while it waits; a busy archive is tried again at the next commit.
  static constexpr int kLockWaitMs = 100;

 signals:
  void statusReported(const QString& text);

 private:
  // False, with the fault reported, when the frames still wait.
  bool commit();

  document::DecoderDocument& document_;
  std::unique_ptr<archive::Archive> archive_;
  std::unique_ptr<archive::FrameIngest> ingest_;
  QTimer commitTimer_;
  std::int64_t added_ = 0;
  std::int64_t present_ = 0;
};

}  // namespace vornal::app
