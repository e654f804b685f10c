#include "app/live_archive.h"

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
  } catch (const std::exception& error) {
    return QString::fromStdString(error.what());
  }
  ingest_ = std::make_unique<archive::FrameIngest>(*archive_, station.toStdString(), source.toStdString());
  added_ = 0;
  present_ = 0;
  document_.setDispatchHook([this](const input::DispatchedFrame& frame) {
    try {
      ingest_->add(frame);
    } catch (const std::exception& error) {
      fault(error);
    }
  });
  commitTimer_.start();
  return std::nullopt;
}

void LiveArchive::stop() {
  if (!ingest_) return;
  document_.setDispatchHook({});
  commitTimer_.stop();
  commit();
  ingest_.reset();
  archive_.reset();
}

QString LiveArchive::describe() const {
  return archive_ ? QString::fromStdString(archive_->describe()) : QString();
}

void LiveArchive::commit() {
  if (!ingest_ || !ingest_->pending()) return;
  try {
    const archive::IngestCounts counts = ingest_->commit();
    added_ += std::accumulate(counts.added.begin(), counts.added.end(), std::int64_t{0});
    present_ += std::accumulate(counts.present.begin(), counts.present.end(), std::int64_t{0});
  } catch (const std::exception& error) {
    fault(error);
  }
}

void LiveArchive::fault(const std::exception& error) {
  emit statusReported(QString::fromStdString(error.what()) +
                      QStringLiteral("; reception goes on, frames still reach the capture file"));
}

}  // namespace vornal::app
