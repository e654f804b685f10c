#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "archive/archive.h"
#include "telemetry/record_store.h"

// A time span of the archive as a record store, for a front end that shows
// it as it shows an imported pass.
namespace vornal::archive {

struct SpanQuery {
  std::optional<std::int64_t> from;  // inclusive, seconds since 1970 UTC
  std::optional<std::int64_t> toExclusive;
  std::optional<std::string> station;  // nothing: every station
  bool eachReception = false;  // a record per reception rather than per beacon
};

struct SpanRecords {
  // Sized to the span's longest list, so no record of the span is dropped.
  std::unique_ptr<telemetry::RecordStore> store;
  std::int64_t total = 0;  // records of every type
  std::optional<std::int64_t> first;  // earliest and latest reception instant
  std::optional<std::int64_t> last;
};

// Another connection to the same archive.
using ConnectionSource = std::function<std::unique_ptr<Archive>()>;

// Each beacon of the span once, by the archive's rule (reception_rule.h),
// each type's in the archive's order (by reception instant); a record per
// reception when the query asks for each. Archive failures throw ArchiveError.
// Given a way to connect again, types are read side by side on connections of
// their own, one per core (an in-memory archive has no second connection).
SpanRecords loadSpan(Archive& archive, const SpanQuery& query, const ConnectionSource& connect = {});

}  // namespace vornal::archive
