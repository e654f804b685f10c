#include "archive/reception_rule.h"

#include "telemetry/beacon_definitions.h"

namespace vornal::archive {

namespace {

// The rule's WHERE and ORDER BY after `sql`'s FROM, for either kind of
// parameter mark.
std::string withRule(std::string sql, bool pg, bool dollarMarks, const ExportQuery& query) {
  int next = 0;
  const auto parameter = [&next, dollarMarks] { return (dollarMarks ? "$" : "?") + std::to_string(++next); };
  sql += " WHERE r.beacon_type = " + parameter();
  std::string from;
  if (query.from) {
    from = parameter();
    sql += " AND r.rx_instant >= " + from;
  }
  if (query.toExclusive) sql += " AND r.rx_instant < " + parameter();
  std::string station;
  if (query.station) {
    station = parameter();
    sql += " AND r.station = " + station;
  }
  if (!query.eachReception) {
    // The other receptions of the frame are found by the unique key's index,
    // which begins with the frame and the station. Only rows that need it pay
    // for the look-up: a bounded window's, and those without a time.
    const std::string others = "SELECT 1 FROM receptions e WHERE e.frame_id = r.frame_id" +
                               (station.empty() ? std::string() : " AND e.station = " + station);
    if (!from.empty()) {
      sql += " AND NOT EXISTS (" + others + " AND e.rx_instant < " + from + ")";
    } else if (!query.toExclusive) {
      sql += " AND (r.rx_instant IS NOT NULL OR NOT EXISTS (" + others + " AND e.rx_instant IS NOT NULL))";
    }
  }
  // SQLite sorts NULL first.
  sql += pg ? " ORDER BY r.rx_instant NULLS FIRST, r.id" : " ORDER BY r.rx_instant, r.id";
  return sql;
}

}  // namespace

std::string receptionQuery(Dialect dialect, const ExportQuery& query) {
  const bool pg = dialect == Dialect::Postgres;
  std::string sql = "SELECT r.frame_id, r.station, r.rx_time, r.rx_instant, v.obc_time";
  for (const std::string& column : valueColumns(query.type)) sql += ", v." + quotedName(column);
  sql += " FROM receptions r JOIN " + quotedName(valueTable(query.type)) + " v ON v.frame_id = r.frame_id";
  return withRule(std::move(sql), pg, pg, query);
}

std::string receptionIdQuery(Dialect dialect, const ExportQuery& query) {
  // Every reception has its frame's values: the receptions alone decide.
  return withRule("SELECT r.id, r.frame_id, r.rx_instant FROM receptions r", dialect == Dialect::Postgres, true,
                  query);
}

bool FirstReceptions::keep(std::int64_t frameId) {
  if (everyReception_) return true;
  if (frameId < 0) return true;  // not a frame id the archive gives; nothing to tell it apart by
  const auto id = static_cast<std::uint64_t>(frameId);
  const std::size_t word = static_cast<std::size_t>(id / 64);
  const std::uint64_t bit = std::uint64_t{1} << (id % 64);
  if (word >= seen_.size()) seen_.resize(word + word / 2 + 1, 0);
  if ((seen_[word] & bit) != 0) return false;
  seen_[word] |= bit;
  return true;
}

}  // namespace vornal::archive
