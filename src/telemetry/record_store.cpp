#include "telemetry/record_store.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>

#include "support/page_population.h"

namespace vornal::telemetry {
namespace {

constexpr int kCacheLine = 64;
// How far ahead of the records a list's pages are had from the kernel.
constexpr std::size_t kPopulateStep = std::size_t{1} << 16;


// Keeps the pages of a list ready a step ahead of its records: `reached` bytes
// of the list (of `total`) are about to be written, `ready` bytes already are.
void keepReady(const void* list, std::size_t reached, std::size_t total, std::size_t& ready) {
  if (reached <= ready || ready >= total) return;
  const std::size_t until = std::min(total, std::max(reached, ready) + kPopulateStep);
  support::populateForWrite(static_cast<const char*>(list) + ready, until - ready);
  ready = until;
}

// Asks for the cache lines of [first, first + size) ahead of a write: every 64th
// byte and the last one. Inlined, because a function that only prefetches counts
// as free of effects to GCC, which then drops the calls to it.
[[gnu::always_inline]] inline void prefetchForWrite(const void* first, std::size_t size) {
  const auto* bytes = static_cast<const char*>(first);
  for (int offset = 0; offset < static_cast<int>(size); offset += kCacheLine) {
    __builtin_prefetch(bytes + offset, 1, 3);
  }
  __builtin_prefetch(bytes + size - 1, 1, 3);
}

// The empty record that every position above a count shows. Read from here,
// not from the lists: the memory above a count may never have been touched, and
// a read of it would have the kernel map it (a whole huge page in a large store).
constexpr int kMostFields = [] {
  int most = 0;
  for (const FieldRange range : kFieldRanges) most = std::max(most, range.size());
  return most;
}();
constexpr std::array<double, kMostFields> kNoValues{};
constexpr std::array<RecordText, 2> kNoTexts{};

std::size_t textIndex(int slot, int capacity, int index) {
  return (static_cast<std::size_t>(slot) * static_cast<std::size_t>(capacity) +
          static_cast<std::size_t>(index)) * 2;
}

}  // namespace

std::string_view RecordView::obcTime() const { return store_->text(texts_[0]); }
std::string_view RecordView::rxTimestamp() const { return store_->text(texts_[1]); }

double RecordView::value(FieldIndex field) const {
  if (field < range_.first || field > range_.last) return 0.0;
  return values_[field - range_.first];
}

bool RecordView::empty() const {
  const auto all = values();
  return obcTime().empty() && rxTimestamp().empty() &&
         std::all_of(all.begin(), all.end(), [](double v) { return v == 0.0; });
}


RecordStore::RecordStore(int capacity)
    : capacity_(std::max(capacity, 0)),
      values_(support::allocateZeroedPages<double>(static_cast<std::size_t>(capacity_) * kFieldCount)),
      texts_(support::allocateZeroedPages<RecordText>(textIndex(kBeaconTypeCount, capacity_, 0))) {}

void RecordStore::setLongText(RecordText& slot, std::string_view text) {
  const std::lock_guard lock(overflowMutex_);
  const auto number = static_cast<std::uint32_t>(overflow_.size());
  overflow_.emplace_back(text);
  std::memcpy(slot.chars.data(), &number, sizeof number);
  slot.length = RecordText::kOverflow;
}

std::string_view RecordStore::text(const RecordText& slot) const {
  if (slot.length != RecordText::kOverflow) return {slot.chars.data(), slot.length};
  std::uint32_t number = 0;
  std::memcpy(&number, slot.chars.data(), sizeof number);
  // A deque's elements stay where they are as it grows; its index does not.
  const std::lock_guard lock(overflowMutex_);
  return overflow_[number];
}

void RecordStore::resetStore() {
  // Every position above a count is already empty, so only the records below
  // it are cleared: nothing after an empty input.
  for (int slot = 0; slot < kBeaconTypeCount; ++slot) {
    dropped_[static_cast<std::size_t>(slot)].store(0, std::memory_order_relaxed);
    const int count = counts_[static_cast<std::size_t>(slot)].load(std::memory_order_relaxed);
    if (count == 0) continue;
    const FieldRange range = kFieldRanges[static_cast<std::size_t>(slot)];
    double* list = values_.get() + static_cast<std::size_t>(capacity_) * range.first.slot();
    std::fill_n(list, static_cast<std::size_t>(count) * static_cast<std::size_t>(range.size()), 0.0);
    std::memset(static_cast<void*>(&texts_[textIndex(slot, capacity_, 0)]), 0,
                static_cast<std::size_t>(count) * 2 * sizeof(RecordText));
    counts_[static_cast<std::size_t>(slot)].store(0, std::memory_order_relaxed);
  }
  overflow_.clear();
}

std::optional<RecordWriter> RecordStore::appendRecord(BeaconType type) {
  const std::optional<int> slot = beaconSlot(type);
  if (!slot) return std::nullopt;
  std::atomic<int>& counted = counts_[static_cast<std::size_t>(*slot)];
  const int index = counted.load(std::memory_order_relaxed);
  if (index >= capacity_) {
    dropped_[static_cast<std::size_t>(*slot)].fetch_add(1, std::memory_order_relaxed);
    return std::nullopt;
  }
  const FieldRange range = kFieldRanges[static_cast<std::size_t>(*slot)];
  const auto fields = static_cast<std::size_t>(range.size());
  double* list = values_.get() + static_cast<std::size_t>(capacity_) * range.first.slot();
  RecordText* texts = &texts_[textIndex(*slot, capacity_, 0)];
  const int count = index + 1;
  // Released: a reader that sees this count sees the records before it whole.
  counted.store(count, std::memory_order_release);
  const auto capacity = static_cast<std::size_t>(capacity_);
  const auto reached = static_cast<std::size_t>(count) + 1;  // with the one prefetched below
  keepReady(list, std::min(reached, capacity) * fields * sizeof(double), capacity * fields * sizeof(double),
            readyValueBytes_[static_cast<std::size_t>(*slot)]);
  keepReady(texts, std::min(reached, capacity) * 2 * sizeof(RecordText), capacity * 2 * sizeof(RecordText),
            readyTextBytes_[static_cast<std::size_t>(*slot)]);
  if (count < capacity_) {
    // The next record of the type, which its decoder reaches a few frames later:
    // its lines are then in cache instead of stalling the decoder's first stores.
    prefetchForWrite(texts + 2 * static_cast<std::ptrdiff_t>(count), 2 * sizeof(RecordText));
    prefetchForWrite(list + static_cast<std::size_t>(count) * fields, fields * sizeof(double));
  }
  // Empty by the invariant that nothing above a count is ever written.
  return RecordWriter(*this, texts + 2 * static_cast<std::ptrdiff_t>(index), list + static_cast<std::size_t>(index) * fields, range);
}

int RecordStore::recordCount(BeaconType type) const {
  const std::optional<int> slot = beaconSlot(type);
  return slot ? counts_[static_cast<std::size_t>(*slot)].load(std::memory_order_acquire) : 0;
}

std::int64_t RecordStore::beaconsOffered(BeaconType type) const {
  const std::optional<int> slot = beaconSlot(type);
  if (!slot) return 0;
  const auto at = static_cast<std::size_t>(*slot);
  return counts_[at].load(std::memory_order_acquire) + dropped_[at].load(std::memory_order_relaxed);
}

std::optional<RecordView> RecordStore::recordAt(BeaconType type, RecordPosition position) const {
  const std::optional<int> slot = beaconSlot(type);
  if (!slot || position.value < 1 || position.value > capacity_) return std::nullopt;
  const FieldRange range = kFieldRanges[static_cast<std::size_t>(*slot)];
  if (position.value > counts_[static_cast<std::size_t>(*slot)].load(std::memory_order_acquire)) {
    return RecordView(*this, kNoTexts.data(), kNoValues.data(), range);
  }
  const auto index = static_cast<std::size_t>(position.value - 1);
  const double* list = values_.get() + static_cast<std::size_t>(capacity_) * range.first.slot();
  return RecordView(*this, &texts_[textIndex(*slot, capacity_, 0)] + 2 * index,
                    list + index * static_cast<std::size_t>(range.size()), range);
}

}  // namespace vornal::telemetry
