#include "document/span_record_cache.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace vornal::document {

using telemetry::BeaconType;

// What the window's thread and the reading thread share. The thread holds it
// alive after the cache is gone; `owner` is cleared (under the mutex) first,
// so nothing is posted to a cache that no longer exists.
struct SpanRecordCache::Shared {
  std::mutex mutex;
  std::condition_variable wake;
  SpanRecordCache* owner = nullptr;
  bool stop = false;
  // Per type slot the page start asked for last and not read yet.
  std::array<std::optional<int>, telemetry::kBeaconTypeCount> wanted{};
  // Per type slot the page start being read now.
  std::array<std::optional<int>, telemetry::kBeaconTypeCount> reading{};
  // Pages and failures posted to the window's thread and not taken yet.
  int posted = 0;
  // The thread's connection, interrupted when the cache goes.
  archive::Archive* connection = nullptr;
};

namespace {

constexpr std::size_t kNoSlot = telemetry::kBeaconTypes.size();

std::size_t slotOf(BeaconType type) {
  const std::optional<int> slot = telemetry::beaconSlot(type);
  return slot ? static_cast<std::size_t>(*slot) : kNoSlot;
}

int pageStart(int position) { return (position - 1) / kSpanPageRecords * kSpanPageRecords + 1; }

}  // namespace

SpanRecordCache::SpanRecordCache(std::shared_ptr<const archive::SpanIndex> index, archive::ConnectionSource connect,
                                 QObject* parent)
    : QObject(parent), index_(std::move(index)), shared_(std::make_shared<Shared>()) {
  shared_->owner = this;
  std::thread([shared = shared_, index = index_, connect = std::move(connect)] {
    std::unique_ptr<archive::Archive> connection;
    std::unique_lock lock(shared->mutex);
    for (;;) {
      shared->wake.wait(lock, [&] {
        return shared->stop || std::ranges::any_of(shared->wanted, [](const auto& w) { return w.has_value(); });
      });
      if (shared->stop) {
        shared->connection = nullptr;
        return;
      }
      const auto wanted = std::ranges::find_if(shared->wanted, [](const auto& w) { return w.has_value(); });
      const auto slot = static_cast<std::size_t>(wanted - shared->wanted.begin());
      const int start = **wanted;
      wanted->reset();
      shared->reading[slot] = start;
      lock.unlock();

      const BeaconType type = telemetry::kBeaconTypes[slot];
      const std::vector<std::int64_t>& ids = index->ids[slot];
      const std::size_t first = static_cast<std::size_t>(start - 1);
      const std::size_t count = std::min<std::size_t>(kSpanPageRecords, ids.size() - std::min(first, ids.size()));
      Page page{start, std::make_unique<telemetry::RecordStore>(kSpanPageRecords)};
      std::optional<QString> failure;
      try {
        if (!connection) {
          std::unique_ptr<archive::Archive> made = connect();
          const std::lock_guard madeLock(shared->mutex);
          shared->connection = made.get();
          connection = std::move(made);
        }
        const auto records = archive::fetchRecords(*connection, type, std::span(ids).subspan(first, count));
        for (const std::optional<archive::ArchivedRecord>& record : records) {
          const std::optional<telemetry::RecordWriter> writer = page.store->appendRecord(type);
          // A reception gone since the span was opened keeps its place, empty.
          if (!writer || !record) continue;
          writer->setObcTime(record->record.obcTime);
          writer->setRxTimestamp(record->record.rxTimestamp);
          const std::span<double> values = writer->values();
          std::copy_n(record->record.values.begin(), std::min(values.size(), record->record.values.size()),
                      values.begin());
        }
      } catch (const std::exception& error) {
        failure = QString::fromStdString(error.what());
      }

      lock.lock();
      shared->reading[slot].reset();
      if (shared->stop) {
        shared->connection = nullptr;
        return;
      }
      if (failure) {
        // The next page tries a new connection.
        shared->connection = nullptr;
        connection.reset();
      }
      SpanRecordCache* owner = shared->owner;
      ++shared->posted;
      if (failure) {
        QMetaObject::invokeMethod(
            owner,
            [owner, reason = *failure] {
              owner->taken();
              emit owner->readFailed(reason);
            },
            Qt::QueuedConnection);
      } else {
        auto arrived = std::make_shared<Page>(std::move(page));
        QMetaObject::invokeMethod(
            owner,
            [owner, type, arrived] {
              owner->taken();
              owner->take(type, std::move(*arrived));
            },
            Qt::QueuedConnection);
      }
    }
  }).detach();
}

SpanRecordCache::~SpanRecordCache() {
  const std::lock_guard lock(shared_->mutex);
  shared_->owner = nullptr;
  shared_->stop = true;
  // A page read from a slow or silent server is not waited for.
  if (shared_->connection != nullptr) shared_->connection->interrupt();
  shared_->wake.notify_all();
}

int SpanRecordCache::recordCount(BeaconType type) const {
  const std::size_t slot = slotOf(type);
  if (slot >= kNoSlot) return 0;
  return static_cast<int>(
      std::min<std::size_t>(index_->ids[slot].size(), static_cast<std::size_t>(std::numeric_limits<int>::max())));
}

const SpanRecordCache::Page* SpanRecordCache::usePage(BeaconType type, int position) {
  const std::size_t slot = slotOf(type);
  if (slot >= kNoSlot) return nullptr;
  std::deque<Page>& pages = pages_[slot];
  const int start = pageStart(position);
  const auto found = std::ranges::find_if(pages, [start](const Page& page) { return page.start == start; });
  if (found == pages.end()) return nullptr;
  if (found != pages.begin()) {
    Page used = std::move(*found);
    pages.erase(found);
    pages.push_front(std::move(used));
  }
  return &pages.front();
}

bool SpanRecordCache::hasRecord(BeaconType type, int position) const {
  if (position < 1 || position > recordCount(type)) return false;
  const int start = pageStart(position);
  return std::ranges::any_of(pages_[slotOf(type)], [start](const Page& page) { return page.start == start; });
}

std::optional<telemetry::RecordView> SpanRecordCache::recordAt(BeaconType type, int position) {
  if (position < 1 || position > recordCount(type)) return std::nullopt;
  if (const Page* page = usePage(type, position)) {
    return page->store->recordAt(type, telemetry::RecordPosition(position - page->start + 1));
  }
  const std::size_t slot = slotOf(type);
  const int start = pageStart(position);
  const std::lock_guard lock(shared_->mutex);
  if (shared_->reading[slot] != start) {
    // Only the newest wish per type counts: a drag asks for many pages and
    // needs the last one.
    shared_->wanted[slot] = start;
    shared_->wake.notify_all();
  }
  return std::nullopt;
}

void SpanRecordCache::taken() {
  const std::lock_guard lock(shared_->mutex);
  --shared_->posted;
}

bool SpanRecordCache::idle() const {
  const std::lock_guard lock(shared_->mutex);
  const auto none = [](const auto& pages) {
    return std::ranges::none_of(pages, [](const std::optional<int>& start) { return start.has_value(); });
  };
  return shared_->posted == 0 && none(shared_->wanted) && none(shared_->reading);
}

void SpanRecordCache::take(BeaconType type, Page page) {
  const std::size_t slot = slotOf(type);
  std::deque<Page>& pages = pages_[slot];
  std::erase_if(pages, [&page](const Page& kept) { return kept.start == page.start; });
  pages.push_front(std::move(page));
  while (pages.size() > kSpanPagesPerType) pages.pop_back();
  emit pageArrived();
}

std::optional<int> SpanRecordCache::positionOf(BeaconType type, std::int64_t id) const {
  const std::size_t slot = slotOf(type);
  if (slot >= kNoSlot) return std::nullopt;
  const std::vector<std::int64_t>& ids = index_->ids[slot];
  // Ids come in time order, not id order: a scan, a few milliseconds for ten
  // million, only on a click.
  const auto found = std::ranges::find(ids, id);
  if (found == ids.end() || found - ids.begin() >= std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(found - ids.begin()) + 1;
}

}  // namespace vornal::document
