#include "archive/span_reader.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace vornal::archive {

namespace {

using TypeCounts = std::array<std::int64_t, telemetry::kBeaconTypeCount>;

// Past a few connections the reads wait on one file or one server anyway.
constexpr unsigned kMostConnections = 4;

struct TypeRange {
  std::optional<std::int64_t> first;
  std::optional<std::int64_t> last;
};

// One type's records of the span into its list of the store. Returns how
// many the archive gave: more than the list takes when the archive gained
// receptions since they were counted.
std::int64_t readType(Archive& archive, const SpanQuery& query, std::size_t slot, telemetry::RecordStore& store,
                      TypeRange& range) {
  const telemetry::BeaconType type = telemetry::kBeaconTypes[slot];
  const auto fields = static_cast<std::size_t>(telemetry::fieldRange(type).size());
  std::int64_t count = 0;
  const ExportQuery exportQuery{type, query.from, query.toExclusive, query.station, query.eachReception};
  archive.exportRecords(exportQuery, [&](const ArchivedRecord& record) {
    ++count;
    // Straight into the store: a million records staged first would be
    // written twice and held twice.
    const std::optional<telemetry::RecordWriter> writer = store.appendRecord(type);
    if (!writer) return;
    writer->setObcTime(record.record.obcTime);
    writer->setRxTimestamp(record.record.rxTimestamp);
    const std::vector<double>& values = record.record.values;
    std::copy_n(values.begin(), std::min(fields, values.size()), writer->values().begin());
    if (record.rxInstant) {
      range.first = std::min(range.first.value_or(*record.rxInstant), *record.rxInstant);
      range.last = std::max(range.last.value_or(*record.rxInstant), *record.rxInstant);
    }
  });
  return count;
}

// Every type of the span into a store of `capacity` records per list, the
// types shared out among connections, largest first, so that the connections
// finish together. Each type's list is written by one connection only.
SpanRecords readSpan(Archive& archive, const SpanQuery& query, int capacity, const TypeCounts& expected,
                     const ConnectionSource& connect, TypeCounts& delivered) {
  SpanRecords result;
  result.store = std::make_unique<telemetry::RecordStore>(capacity);
  std::vector<std::size_t> order;
  for (std::size_t slot = 0; slot < telemetry::kBeaconTypes.size(); ++slot) {
    if (expected[slot] > 0) order.push_back(slot);
  }
  const auto work = [&expected](std::size_t slot) {
    return expected[slot] * telemetry::fieldRange(telemetry::kBeaconTypes[slot]).size();
  };
  std::ranges::stable_sort(order, [&work](std::size_t a, std::size_t b) { return work(a) > work(b); });

  std::array<TypeRange, telemetry::kBeaconTypeCount> ranges{};
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr failure;
  std::mutex failureMutex;
  const auto drain = [&](Archive& connection) {
    for (std::size_t at = next++; at < order.size() && !failed; at = next++) {
      const std::size_t slot = order[at];
      delivered[slot] = readType(connection, query, slot, *result.store, ranges[slot]);
    }
  };
  const auto guarded = [&](const auto& body) {
    try {
      body();
    } catch (...) {
      const std::lock_guard lock(failureMutex);
      if (!failure) failure = std::current_exception();
      failed = true;
    }
  };

  unsigned helpers = 0;
  if (connect && order.size() > 1) {
    helpers = std::min({std::max(std::thread::hardware_concurrency(), 1U), kMostConnections,
                        static_cast<unsigned>(order.size())}) - 1;
  }
  std::vector<std::jthread> threads;
  threads.reserve(helpers);
  for (unsigned i = 0; i < helpers; ++i) {
    threads.emplace_back([&] {
      guarded([&] {
        std::unique_ptr<Archive> connection;
        try {
          connection = connect();
        } catch (const ArchiveError&) {
          return;  // no second connection (a server's limit, say): the others read its share
        }
        drain(*connection);
      });
    });
  }
  guarded([&] { drain(archive); });
  threads.clear();  // joins
  if (failure) std::rethrow_exception(failure);

  // Other types' lists were counted 0 and are read here too: an ingest since
  // then may have brought their first receptions.
  for (std::size_t slot = 0; slot < telemetry::kBeaconTypes.size(); ++slot) {
    if (expected[slot] == 0) delivered[slot] = readType(archive, query, slot, *result.store, ranges[slot]);
  }
  for (std::size_t slot = 0; slot < telemetry::kBeaconTypes.size(); ++slot) {
    result.total += delivered[slot];
    const TypeRange& range = ranges[slot];
    if (range.first) result.first = std::min(result.first.value_or(*range.first), *range.first);
    if (range.last) result.last = std::max(result.last.value_or(*range.last), *range.last);
  }
  return result;
}

}  // namespace

SpanRecords loadSpan(Archive& archive, const SpanQuery& query, const ConnectionSource& connect) {
  TypeCounts counts{};
  std::int64_t longest = telemetry::kRecordCapacity;
  for (std::size_t slot = 0; slot < telemetry::kBeaconTypes.size(); ++slot) {
    // The receptions, counted from an index: at least the beacons the rule
    // keeps, and the store's lists take only the address space they are not
    // filled with.
    counts[slot] = archive.countRecords({telemetry::kBeaconTypes[slot], query.from, query.toExclusive, query.station});
    longest = std::max(longest, counts[slot]);
  }
  for (;;) {
    // A store holds at most INT_MAX records per list, as positions are ints.
    const int capacity = static_cast<int>(std::min<std::int64_t>(longest, std::numeric_limits<int>::max()));
    TypeCounts delivered{};
    SpanRecords result = readSpan(archive, query, capacity, counts, connect, delivered);
    const std::int64_t read = *std::max_element(delivered.begin(), delivered.end());
    if (read <= capacity || capacity == std::numeric_limits<int>::max()) return result;
    longest = read;
    counts = delivered;
  }
}

}  // namespace vornal::archive
