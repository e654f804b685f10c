#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "archive/span_reader.h"

namespace vornal::document {

// Where the archive records on show come from, for views that read more of
// the same span than the records on show (a trend, a record further on) on
// connections of their own, off the window's thread.
struct ArchiveSpan {
  archive::ConnectionSource connect;  // a new connection to the archive
  std::int64_t from = 0;              // inclusive, seconds since 1970 UTC
  std::int64_t toExclusive = 0;       // above from
  std::optional<std::string> station;  // nothing: every station, each beacon once
  bool eachReception = false;          // a record per reception rather than per beacon
  // The span exactly as it was read (bounds left open stay open): the
  // records of an export of it are those on show.
  archive::SpanQuery query;
};

}  // namespace vornal::document
