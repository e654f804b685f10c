#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "support/page_population.h"
#include "support/short_copy.h"
#include "telemetry/beacon_definitions.h"

namespace vornal::telemetry {

// A record's text (on-board time, reception time) held in place: the texts the
// decoder writes are at most 19 characters. A longer one lives in the store's
// overflow list and the slot keeps its number there.
struct RecordText {
  static constexpr std::size_t kInline = 23;
  static constexpr std::uint8_t kOverflow = 0xFF;
  std::array<char, kInline> chars;
  std::uint8_t length;  // 0..kInline, or kOverflow
};
static_assert(sizeof(RecordText) == 24);

class RecordStore;

// A read-only look at one record: its two texts and its type's values.
class RecordView {
 public:
  std::string_view obcTime() const;      // on-board time as text (unixTimeToText)
  std::string_view rxTimestamp() const;  // reception time in force when decoded
  // The field's value; 0 for a field of another type.
  double value(FieldIndex field) const;
  // The type's values in field order (the first is the type's first field).
  std::span<const double> values() const { return {values_, static_cast<std::size_t>(range_.size())}; }
  bool empty() const;  // both texts empty and every value 0

 private:
  friend class RecordStore;
  RecordView(const RecordStore& store, const RecordText* texts, const double* values, FieldRange range)
      : store_(&store), texts_(texts), values_(values), range_(range) {}
  const RecordStore* store_;
  const RecordText* texts_;  // obcTime, rxTimestamp
  const double* values_;
  FieldRange range_;
};

// Where a decoder writes a new record.
class RecordWriter {
 public:
  void setObcTime(std::string_view text) const;
  void setRxTimestamp(std::string_view text) const;
  // The type's values in field order, all 0 until written.
  std::span<double> values() const { return {values_, static_cast<std::size_t>(range_.size())}; }
  // The slot of one field of the record's type.
  double& value(FieldIndex field) const { return values_[field - range_.first]; }

 private:
  friend class RecordStore;
  RecordWriter(RecordStore& store, RecordText* texts, double* values, FieldRange range)
      : store_(&store), texts_(texts), values_(values), range_(range) {}
  // A decoder sets two texts per beacon: the usual short ones are copied here,
  // inline, and only a long one goes to the store.
  void setText(RecordText& slot, std::string_view text) const;
  RecordStore* store_;
  RecordText* texts_;
  double* values_;
  FieldRange range_;
};

// The capacity of the lists an import fills.
inline constexpr int kRecordCapacity = 1000;

// The one store of decoded beacons: eleven lists of at most `capacity` records,
// each record holding its two texts and only its own type's values. Allocated
// once and never reallocated; memory that no record has used is never touched.
// Decoders only append; everyone else reads. Lists of different types may be
// appended to and written from different threads at once. A list may also be
// read while it grows: a count read on another thread shows every record
// appended before it, and every record but the newest is complete, since a
// decoder writes only the record it has just appended.
class RecordStore {
 public:
  explicit RecordStore(int capacity);
  RecordStore(const RecordStore&) = delete;
  RecordStore& operator=(const RecordStore&) = delete;

  int capacity() const { return capacity_; }

  // Every count becomes 0 and every record the empty record.
  void resetStore();

  // A new empty record at the end of the type's list, or nothing when the list
  // is full or the type is unknown: the beacon is then dropped.
  std::optional<RecordWriter> appendRecord(BeaconType type);

  // 0..capacity; 0 for an unknown type.
  int recordCount(BeaconType type) const;
  // The beacons of the type that asked for a record since the last reset:
  // those kept and those dropped because the list was full.
  std::int64_t beaconsOffered(BeaconType type) const;

  // Position 1..capacity (above the count: the empty record, all values 0 and
  // empty texts); nothing for any other position or an unknown type.
  std::optional<RecordView> recordAt(BeaconType type, RecordPosition position) const;

 private:
  friend class RecordView;
  friend class RecordWriter;

  // A text longer than a slot holds, put in the overflow list.
  void setLongText(RecordText& slot, std::string_view text);
  std::string_view text(const RecordText& slot) const;

  int capacity_;
  // Type t's values: capacity rows of its field count, from capacity * first(t).
  // Zeroed when given, so pages no record reaches stay untouched.
  support::PagesPtr<double> values_;
  // Per slot, capacity pairs {obcTime, rxTimestamp}.
  support::PagesPtr<RecordText> texts_;
  std::deque<std::string> overflow_;
  // The one list that writers of all types share; readers of a growing store
  // take it too.
  mutable std::mutex overflowMutex_;
  std::array<std::atomic<int>, kBeaconTypeCount> counts_{};
  std::array<std::atomic<std::int64_t>, kBeaconTypeCount> dropped_{};
  // Bytes of each list whose pages are known to be there (never given back).
  std::array<std::size_t, kBeaconTypeCount> readyValueBytes_{};
  std::array<std::size_t, kBeaconTypeCount> readyTextBytes_{};
};

inline void RecordWriter::setText(RecordText& slot, std::string_view text) const {
  if (text.size() > RecordText::kInline) {
    store_->setLongText(slot, text);
    return;
  }
  support::copyShort(slot.chars.data(), text.data(), text.size());
  slot.length = static_cast<std::uint8_t>(text.size());
}

inline void RecordWriter::setObcTime(std::string_view text) const { setText(texts_[0], text); }
inline void RecordWriter::setRxTimestamp(std::string_view text) const { setText(texts_[1], text); }

}  // namespace vornal::telemetry
