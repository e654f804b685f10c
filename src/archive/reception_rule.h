#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/schema.h"

// Which reception of a beacon a reader of the archive gets: every reader
// (export, line protocol, the window, whatever comes later) goes through
// these two, so that a beacon heard by several stations is counted once and
// in the same place by all of them.
//
// The rule: a beacon counts once, at its earliest reception over the selected
// stations (every station, or the query's one). A reception with a time comes
// before any without; among equal times the first ingested wins. The earliest
// reception is chosen among all of them BEFORE the time window is applied, so
// the beacon belongs to the window that holds that reception and to no other:
// consecutive windows never count it twice.
namespace vornal::archive {

// The receptions of the query's type and window, one row each, with the
// frame's values: r.frame_id, r.station, r.rx_time, r.rx_instant,
// v.obc_time, then the value columns, in the archive's order (reception
// instant, receptions whose time did not parse first, ties in order of
// ingestion). Unless the query asks for every reception, the rows are only
// those that can be their frame's earliest: it leaves out receptions of a frame
// heard before the window and, without bounds, receptions without a time of a
// frame that also has one. FirstReceptions then keeps each frame's first row.
// Parameters are numbered in the order type, from, to, station, each only when
// the query has it ("?N" for SQLite, "$N" for PostgreSQL).
std::string receptionQuery(Dialect dialect, const ExportQuery& query);

// The same rows, in the same order, as r.id, r.frame_id, r.rx_instant alone:
// what a reader that fetches records later (by reception id) keeps of a span.
// Parameters "$N" in both dialects, as Archive::readRows takes them.
std::string receptionIdQuery(Dialect dialect, const ExportQuery& query);

// Keeps the first row of each frame as receptionQuery's rows come, which is
// its earliest reception of the window; every row for a query of every
// reception. Frame ids index a bit set: a million frames cost 125 KB, and a
// row one bit test.
class FirstReceptions {
 public:
  explicit FirstReceptions(bool everyReception) : everyReception_(everyReception) {}
  bool keep(std::int64_t frameId);

 private:
  bool everyReception_;
  std::vector<std::uint64_t> seen_;
};

}  // namespace vornal::archive
