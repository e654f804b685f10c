/*
 * Fills the archive from the capture file while a live reception runs, through a
 * reception::ArchiveFeeder that reports on its own thread. start() opens the archive and begins
 * following the capture, and stop() gives the feeder kDrainMs to catch up. If it has not caught
 * up, its remaining positions go to a background feeder, `finishing_`, which is dropped once it
 * reports "archive caught up". A later start() takes over whatever `finishing_` still holds. The
 * document's dispatch hook counts decoded frames, and waiting() compares that count with what the
 * feeder added.
 */
#include "app/live_archive.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#include "archive/archive.h"
#include "document/decoder_document.h"

namespace vornal::app {

LiveArchive::LiveArchive(document::DecoderDocument& document, QObject* parent)
    : QObject(parent), document_(document) {
  statusTimer_.setInterval(kCommitIntervalMs);
  connect(&statusTimer_, &QTimer::timeout, this, &LiveArchive::showWaiting);
}

// The hook captures `this`, so it is cleared before the object goes away.
LiveArchive::~LiveArchive() {
  // Exit ends at once: the transaction under way is finished, the rest stays
  // in the capture.
  if (feeder_) document_.setDispatchHook({});
  feeder_.reset();
  finishing_.reset();
}

std::unique_ptr<reception::ArchiveFeeder> LiveArchive::makeFeeder() {
  // Reports come on the feeder's thread; the window hears them on its own.
  auto feeder = std::make_unique<reception::ArchiveFeeder>(
      location_.toStdString(), station_.toStdString(), [this](const std::string& line) {
        const QString text = QString::fromStdString(line);
        // The text is copied into the queued call, so it runs on this object's thread after the
        // feeder's line is gone.
        QMetaObject::invokeMethod(this, [this, text] { feederSaid(text); }, Qt::QueuedConnection);
      });
  feeder->setProgressKept(false);
  feeder->setLockWait(std::chrono::milliseconds(kLockWaitMs));
  return feeder;
}

std::optional<QString> LiveArchive::start(const QString& location, const QString& station,
                                          const QString& capturePath) {
  // A reception already running is drained or handed to the background before the new one begins.
  stop();
  try {
    archive::openArchive(location.toStdString());
  } catch (const std::exception& error) {
    return QString::fromStdString(error.what());
  }
  location_ = location;
  station_ = station;
  std::vector<reception::ArchiveFeeder::Position> earlier;
  if (finishing_) {
    // The frames an earlier reception left waiting come first.
    finishing_->stop(0);
    earlier = finishing_->remaining();
    finishing_.reset();
  }
  feeder_ = makeFeeder();
  feeder_->resume(earlier);
  // Frames go into the capture from its present end on.
  const std::string path = QFile::encodeName(capturePath).toStdString();
  // Following starts at the current size: for a 4096-byte capture, only bytes from offset 4096 on
  // are read.
  feeder_->follow(path, QFileInfo(capturePath).size());
  dispatched_ = 0;
  addedBefore_ = 0;
  captureStopped_ = false;
  // Each dispatched frame counts as one to add, and waiting() subtracts the feeder's added() from
  // this count.
  document_.setDispatchHook([this](const input::DispatchedFrame&) { ++dispatched_; });
  feeder_->start();
  statusTimer_.start();
  return std::nullopt;
}

std::optional<QString> LiveArchive::stop() {
  if (!feeder_) return std::nullopt;
  document_.setDispatchHook({});
  feeder_->stop(kDrainMs);
  if (feeder_->caughtUp()) {
    addedBefore_ += feeder_->added();
    feeder_.reset();
    statusTimer_.stop();
    return std::nullopt;
  }
  // The archive is away: the frames wait in the capture and go on being tried.
  const std::int64_t left = waiting();
  const std::vector<reception::ArchiveFeeder::Position> remaining = feeder_->remaining();
  addedBefore_ += feeder_->added();
  feeder_.reset();
  finishing_ = makeFeeder();
  finishing_->resume(remaining);
  finishing_->start();
  statusTimer_.stop();
  return QString::number(left) + QStringLiteral(" frames are not in the archive yet; they are in the capture file "
                                                "and are added from it once the archive can be written");
}

void LiveArchive::captureStopped() {
  if (!feeder_ || captureStopped_) return;
  captureStopped_ = true;
  // Dropping the hook stops counting frames that never reach the capture, so waiting() no longer
  // grows for them.
  document_.setDispatchHook({});
}

QString LiveArchive::describe() const {
  return feeder_ ? QString::fromStdString(feeder_->describe()) : QString();
}

std::int64_t LiveArchive::added() const {
  return addedBefore_ + (feeder_ ? feeder_->added() : 0) + (finishing_ ? finishing_->added() : 0);
}

std::int64_t LiveArchive::waiting() const {
  const std::int64_t added = feeder_ ? feeder_->added() : 0;
  // The result is clamped at zero: 10 dispatched and 12 added gives 0.
  return std::max<std::int64_t>(0, dispatched_ - added);
}

void LiveArchive::showWaiting() {
  if (!feeder_ || !feeder_->unavailable()) return;
  emit statusReported(QString::fromStdString(feeder_->lastFailure()) + QStringLiteral("; reception goes on, ") +
                      QString::number(waiting()) + QStringLiteral(" frames wait to be added") +
                      (captureStopped_ ? QString() : QStringLiteral(", every frame reaches the capture file")));
}

void LiveArchive::feederSaid(const QString& text) {
  // These reports are replaced by showWaiting(), which adds the count of waiting frames.
  if (text.startsWith(QStringLiteral("archive unavailable"))) {
    showWaiting();
    return;
  }
  emit statusReported(text);
  if (finishing_ && text.startsWith(QStringLiteral("archive caught up"))) {
    finishing_->stop(0);
    // The count is folded into addedBefore_ before the reset, so added() keeps it.
    addedBefore_ += finishing_->added();
    finishing_.reset();
  }
}

}  // namespace vornal::app
