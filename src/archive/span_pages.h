#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include "archive/archive.h"
#include "archive/span_reader.h"
#include "telemetry/beacon_definitions.h"

// A span of the archive kept as its reception ids alone, and its records
// read a page at a time by those ids: a front end shows record N of a span of
// ten million receptions without holding ten million records.
namespace vornal::archive {

// Per type, the ids of the span's receptions in the span's record order
// (loadSpan's): position N of a type is ids[slot][N - 1]. Eight bytes a record.
struct SpanIndex {
  std::array<std::vector<std::int64_t>, telemetry::kBeaconTypeCount> ids;
  std::int64_t total = 0;             // records of every type
  std::optional<std::int64_t> first;  // earliest and latest reception instant
  std::optional<std::int64_t> last;
};

// Thrown out of readSpanIndex when its progress callback said stop.
class SpanReadStopped : public std::runtime_error {
 public:
  SpanReadStopped() : std::runtime_error("reading the span was stopped") {}
};

// Rows read so far of about `expected` (counted from an index beforehand, so
// an estimate from above); false stops the read.
using SpanProgress = std::function<bool(std::int64_t read, std::int64_t expected)>;

// The ids of every record loadSpan(archive, query) would give, in its order,
// each beacon once by the archive's rule unless the query asks for each
// reception. Throws ArchiveError on a failure of the archive, SpanReadStopped
// when `progress` said stop.
SpanIndex readSpanIndex(Archive& archive, const SpanQuery& query, const SpanProgress& progress = {});

// The records of the type with these reception ids, in the order given (an id
// the archive does not hold, or holds under another type, gives nothing in
// its place). One statement for the lot. Throws ArchiveError.
std::vector<std::optional<ArchivedRecord>> fetchRecords(Archive& archive, telemetry::BeaconType type,
                                                        std::span<const std::int64_t> ids);

}  // namespace vornal::archive
