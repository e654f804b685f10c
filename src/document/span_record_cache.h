#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>

#include "archive/span_pages.h"
#include "archive/span_reader.h"
#include "telemetry/beacon_definitions.h"
#include "telemetry/record_store.h"

namespace vornal::document {

// Records a page holds: a drag over a few hundred records reads once.
inline constexpr int kSpanPageRecords = 256;
// Pages kept per type, the least recently used let go first: the page on
// show, those of the first and last record (the time span names them), and
// the one left last, so that going back and forth over a page edge reads
// nothing again.
inline constexpr std::size_t kSpanPagesPerType = 4;

// The records of an archive span on show, by position, read a page at a time
// on a thread of its own with its own connection. Memory: the span's ids
// (8 bytes a record) and at most kSpanPagesPerType pages per type.
//
// recordAt() answers from the pages at hand and otherwise asks the thread for
// the page and answers nothing; pageArrived() follows once it is there. The
// window's thread never waits for the archive: destroying the cache lets its
// thread run out on its own (a silent server ends it with its time limit).
class SpanRecordCache : public QObject {
  Q_OBJECT

 public:
  SpanRecordCache(std::shared_ptr<const archive::SpanIndex> index, archive::ConnectionSource connect,
                  QObject* parent = nullptr);
  ~SpanRecordCache() override;
  SpanRecordCache(const SpanRecordCache&) = delete;
  SpanRecordCache& operator=(const SpanRecordCache&) = delete;

  const archive::SpanIndex& index() const { return *index_; }
  // The same, for a reader on another thread that may outlive the cache.
  std::shared_ptr<const archive::SpanIndex> sharedIndex() const { return index_; }
  // The span's records of the type; a list longer than an int takes counts as INT_MAX.
  int recordCount(telemetry::BeaconType type) const;
  // Record `position` (1 = first) of the type when its page is at hand;
  // otherwise nothing, and the page is asked for. Valid until the next page
  // arrives.
  std::optional<telemetry::RecordView> recordAt(telemetry::BeaconType type, int position);
  // Whether recordAt would answer without asking.
  bool hasRecord(telemetry::BeaconType type, int position) const;
  // No page is asked for, being read or on its way: what is on show is all
  // there is until the next recordAt that misses.
  bool idle() const;
  // The position of a reception id among the type's records.
  std::optional<int> positionOf(telemetry::BeaconType type, std::int64_t id) const;

 signals:
  // A page asked for has arrived: a record shown as missing may be there now.
  void pageArrived();
  // A page could not be read: the archive's message (naming it) and the reason.
  void readFailed(const QString& reason);

 private:
  struct Page {
    int start = 1;  // the position of its first record
    std::unique_ptr<telemetry::RecordStore> store;
  };
  struct Shared;
  void take(telemetry::BeaconType type, Page page);
  void taken();
  // The page holding the position, moved to the front as the one used last.
  const Page* usePage(telemetry::BeaconType type, int position);

  std::shared_ptr<const archive::SpanIndex> index_;
  std::array<std::deque<Page>, telemetry::kBeaconTypeCount> pages_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace vornal::document
