#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

#include "archive/span_reader.h"
#include "archive/trend.h"
#include "archive/trend_pick.h"

class QThread;

namespace vornal::document {

// Reads trends of an archive span, and the record a reduced pixel names, on
// a thread of its own with a connection of its own, so the window never waits
// for the archive. Of the trends asked for, only the newest is answered: an
// older one still running or waiting is dropped, and so is one cancelled.
// Picks of pixels likewise, apart from the trends. Answers arrive as signals
// on the thread that made the fetcher.
class TrendFetcher : public QObject {
  Q_OBJECT

 public:
  explicit TrendFetcher(archive::ConnectionSource connection, QObject* parent = nullptr);
  // Does not wait for an archive that does not answer: the thread finishes
  // (and closes its connection) on its own once the archive returns.
  ~TrendFetcher() override;

  // The number of the request, as its answer names it.
  std::uint64_t requestTrend(archive::TrendQuery query);
  // The record pickPixelRecord names for a pixel of a trend of `query`.
  std::uint64_t requestPick(archive::TrendQuery query, std::int64_t bucketSeconds, int pixel, int field,
                            archive::PixelExtreme extreme);

  // Drops the trend being read; what was answered before stays.
  void cancel();
  // A trend is asked for and neither answered, failed nor cancelled.
  bool fetching() const { return fetching_; }

 signals:
  void trendReady(std::uint64_t request, const vornal::archive::TrendQuery& query,
                  const vornal::archive::Trend& trend);
  void pickReady(std::uint64_t request, int pixel, int field, vornal::archive::PixelExtreme extreme,
                 const std::optional<vornal::archive::TrendRecord>& record);
  // The archive could not be read: the reason, naming the archive.
  void failed(std::uint64_t request, const QString& reason);
  void fetchingChanged(bool fetching);

 private:
  class Worker;
  void setFetching(bool fetching);

  QThread* thread_ = nullptr;
  Worker* worker_ = nullptr;  // lives on thread_
  std::uint64_t next_ = 0;
  // What the worker shares with the fetcher, which may go before the worker ends.
  struct Shared;
  std::shared_ptr<Shared> shared_;
  bool fetching_ = false;
};

}  // namespace vornal::document
