#include "app/live_archive.h"

#include <chrono>
#include <exception>
#include <numeric>
#include <string>

#include "document/decoder_document.h"

namespace vornal::app {

LiveArchive::LiveArchive(document::DecoderDocument& document, QObject* parent)
    : QObject(parent), document_(document) {
  commitTimer_.setInterval(kCommitIntervalMs);
  connect(&commitTimer_, &QTimer::timeout, this, &LiveArchive::commit);
}

LiveArchive::~LiveArchive() { stop(); }

std::optional<QString> LiveArchive::start(const QString& location, const QString& station, const QString& source) {
  stop();
  try {
    archive_ = archive::openArchive(location.toStdString());
    archive_->setLockWait(std::chrono::milliseconds(kLockWaitMs));
  } catch (const std::exception& error) {
    archive_.reset();
    return QString::fromStdString(error.what());
  }
  ingest_ = std::make_unique<archive::FrameIngest>(*archive_, station.toStdString(), source.toStdString());
  added_ = 0;
  present_ = 0;
  document_.setDispatchHook([this](const input::DispatchedFrame& frame) { ingest_->add(frame); });
  commitTimer_.start();
  return std::nullopt;
}

void LiveArchive::stop() {
  if (!ingest_) return;
  document_.setDispatchHook({});
  commitTimer_.stop();
  if (!commit()) {
    emit statusReported(QString::number(ingest_->waiting()) +
                        QStringLiteral(" frames were not added to the archive; they are in the capture file"));
  }
  ingest_.reset();
  archive_.reset();
}

QString LiveArchive::describe() const {
  return archive_ ? QString::fromStdString(archive_->describe()) : QString();
}

bool LiveArchive::commit() {
  if (!ingest_ || !ingest_->pending()) return true;
  try {
    const archive::IngestCounts counts = ingest_->commit();
    added_ += std::accumulate(counts.added.begin(), counts.added.end(), std::int64_t{0});
    present_ += std::accumulate(counts.present.begin(), counts.present.end(), std::int64_t{0});
    return true;
  } catch (const std::exception& error) {
    QString text = QString::fromStdString(error.what()) + QStringLiteral("; reception goes on, ") +
                   QString::number(ingest_->waiting()) +
                   QStringLiteral(" frames wait to be added, every frame reaches the capture file");
    if (ingest_->givenUp() > 0) {
      text += QStringLiteral("; ") + QString::number(ingest_->givenUp()) +
              QStringLiteral(" frames were too many to keep waiting and are only in the capture file");
    }
    emit statusReported(text);
    return false;
  }
}

}  // namespace vornal::app
