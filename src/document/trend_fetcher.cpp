#include "document/trend_fetcher.h"

#include <QThread>

#include <atomic>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace vornal::document {

namespace {

// How long closing a fetcher waits for its thread before leaving it to finish alone.
constexpr unsigned long kCloseWaitMilliseconds = 100;

}  // namespace

struct TrendFetcher::Shared {
  // The newest request of each kind, so that the worker skips stale work.
  std::atomic<std::uint64_t> newestTrend{0};
  std::atomic<std::uint64_t> newestPick{0};
  // The fetcher while it lives; answers are posted to it under the lock.
  std::mutex lock;
  TrendFetcher* fetcher = nullptr;

  template <typename Answer>
  void post(Answer&& answer) {
    const std::scoped_lock held(lock);
    if (fetcher != nullptr) QMetaObject::invokeMethod(fetcher, std::forward<Answer>(answer), Qt::QueuedConnection);
  }
};

// Owns the connection; runs each request on the fetcher's thread, skipping
// those that a newer one has replaced while they waited.
class TrendFetcher::Worker : public QObject {
 public:
  explicit Worker(archive::ConnectionSource connect) : connect_(std::move(connect)) {}

  // Runs `work` with the connection, made on first use. Gives the failure's
  // text, or nothing.
  template <typename Work>
  std::optional<QString> withArchive(Work&& work) {
    try {
      if (!archive_) archive_ = connect_();
      if (!archive_) throw std::runtime_error("the archive could not be opened");
      work(*archive_);
      return std::nullopt;
    } catch (const archive::ArchiveError& error) {
      // A connection that failed once is made anew for the next request.
      archive_.reset();
      return QString::fromStdString(error.what());
    } catch (const std::exception& error) {
      return QString::fromStdString(error.what());
    }
  }

 private:
  archive::ConnectionSource connect_;
  std::unique_ptr<archive::Archive> archive_;
};

TrendFetcher::TrendFetcher(archive::ConnectionSource connection, QObject* parent)
    : QObject(parent), shared_(std::make_shared<Shared>()) {
  shared_->fetcher = this;
  thread_ = new QThread;
  thread_->setObjectName(QStringLiteral("trend fetcher"));
  worker_ = new Worker(std::move(connection));
  worker_->moveToThread(thread_);
  // Both go once the thread's loop has ended, also when nobody waits for it.
  connect(thread_, &QThread::finished, worker_, &QObject::deleteLater);
  connect(thread_, &QThread::finished, thread_, &QObject::deleteLater);
  thread_->start();
}

TrendFetcher::~TrendFetcher() {
  {
    const std::scoped_lock held(shared_->lock);
    shared_->fetcher = nullptr;
  }
  shared_->newestTrend.store(~std::uint64_t{0});
  shared_->newestPick.store(~std::uint64_t{0});
  thread_->quit();
  thread_->wait(kCloseWaitMilliseconds);
}

void TrendFetcher::setFetching(bool fetching) {
  if (fetching_ == fetching) return;
  fetching_ = fetching;
  emit fetchingChanged(fetching);
}

std::uint64_t TrendFetcher::requestTrend(archive::TrendQuery query) {
  const std::uint64_t request = ++next_;
  shared_->newestTrend.store(request);
  setFetching(true);
  QMetaObject::invokeMethod(
      worker_,
      [worker = worker_, shared = shared_, self = this, request, query = std::move(query)] {
        if (shared->newestTrend.load() != request) return;
        archive::Trend trend;
        const std::optional<QString> failure =
            worker->withArchive([&](archive::Archive& archive) { trend = archive::reduceTrend(archive, query); });
        if (shared->newestTrend.load() != request) return;
        // Handed to the fetcher's thread; dropped there if it has been asked
        // for something newer in the meantime.
        shared->post(
            [self, request, query, trend = std::move(trend), failure] {
              if (self->shared_->newestTrend.load() != request) return;
              self->setFetching(false);
              if (failure) {
                emit self->failed(request, *failure);
              } else {
                emit self->trendReady(request, query, trend);
              }
            });
      },
      Qt::QueuedConnection);
  return request;
}

std::uint64_t TrendFetcher::requestPick(archive::TrendQuery query, std::int64_t bucketSeconds, int pixel, int field,
                                        archive::PixelExtreme extreme) {
  const std::uint64_t request = ++next_;
  shared_->newestPick.store(request);
  QMetaObject::invokeMethod(
      worker_,
      [worker = worker_, shared = shared_, self = this, request, query = std::move(query), bucketSeconds, pixel,
       field, extreme] {
        if (shared->newestPick.load() != request) return;
        std::optional<archive::TrendRecord> record;
        const std::optional<QString> failure = worker->withArchive([&](archive::Archive& archive) {
          record = archive::pickPixelRecord(archive, query, bucketSeconds, pixel, field, extreme);
        });
        if (shared->newestPick.load() != request) return;
        shared->post(
            [self, request, pixel, field, extreme, record, failure] {
              if (self->shared_->newestPick.load() != request) return;
              if (failure) {
                emit self->failed(request, *failure);
              } else {
                emit self->pickReady(request, pixel, field, extreme, record);
              }
            });
      },
      Qt::QueuedConnection);
  return request;
}

void TrendFetcher::cancel() {
  // A number no request has: whatever is running now is answered to nobody.
  shared_->newestTrend.store(++next_);
  setFetching(false);
}

}  // namespace vornal::document
