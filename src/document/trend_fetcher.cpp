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
  // The worker's connection while it is open, for interrupt() from the
  // fetcher's thread; an interrupted one is not used again.
  archive::Archive* connection = nullptr;
  bool interrupted = false;

  // Ends the statement running on the connection now, if any.
  void interrupt() {
    const std::scoped_lock held(lock);
    if (connection == nullptr) return;
    connection->interrupt();
    interrupted = true;
  }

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
  Worker(archive::ConnectionSource connect, std::shared_ptr<Shared> shared)
      : connect_(std::move(connect)), shared_(std::move(shared)) {}
  ~Worker() override { close(); }

  struct Outcome {
    bool cancelled = false;
    std::optional<QString> failure;  // naming the archive
  };

  // Runs `work` with the connection, made on first use.
  template <typename Work>
  Outcome withArchive(Work&& work) {
    try {
      {
        const std::scoped_lock held(shared_->lock);
        if (shared_->interrupted) {
          shared_->connection = nullptr;
          shared_->interrupted = false;
          closing_ = std::move(archive_);
        }
      }
      closing_.reset();
      if (!archive_) {
        std::unique_ptr<archive::Archive> opened = connect_();
        if (!opened) throw std::runtime_error("the archive could not be opened");
        const std::scoped_lock held(shared_->lock);
        archive_ = std::move(opened);
        shared_->connection = archive_.get();
      }
      work(*archive_);
      return {};
    } catch (const archive::ArchiveCancelled&) {
      close();
      return {true, std::nullopt};
    } catch (const archive::ArchiveError& error) {
      // A connection that failed once is made anew for the next request.
      close();
      return {false, QString::fromStdString(error.what())};
    } catch (const std::exception& error) {
      return {false, QString::fromStdString(error.what())};
    }
  }

 private:
  void close() {
    {
      const std::scoped_lock held(shared_->lock);
      shared_->connection = nullptr;
      shared_->interrupted = false;
    }
    archive_.reset();
  }

  archive::ConnectionSource connect_;
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<archive::Archive> archive_;
  std::unique_ptr<archive::Archive> closing_;
};

TrendFetcher::TrendFetcher(archive::ConnectionSource connection, QObject* parent)
    : QObject(parent), shared_(std::make_shared<Shared>()) {
  shared_->fetcher = this;
  thread_ = new QThread;
  thread_->setObjectName(QStringLiteral("trend fetcher"));
  worker_ = new Worker(std::move(connection), shared_);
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
  shared_->interrupt();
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
        const Worker::Outcome outcome =
            worker->withArchive([&](archive::Archive& archive) { trend = archive::reduceTrend(archive, query); });
        if (shared->newestTrend.load() != request || outcome.cancelled) return;
        // Handed to the fetcher's thread; dropped there if it has been asked
        // for something newer in the meantime.
        shared->post(
            [self, request, query, trend = std::move(trend), failure = outcome.failure] {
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
        const Worker::Outcome outcome = worker->withArchive([&](archive::Archive& archive) {
          record = archive::pickPixelRecord(archive, query, bucketSeconds, pixel, field, extreme);
        });
        if (shared->newestPick.load() != request || outcome.cancelled) return;
        shared->post(
            [self, request, pixel, field, extreme, record, failure = outcome.failure] {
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
  // A number no request has: whatever is running now is answered to nobody,
  // and the statement it waits for ends.
  shared_->newestTrend.store(++next_);
  shared_->interrupt();
  setFetching(false);
}

}  // namespace vornal::document
