#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

// A read-only query of an archive's own tables, for readers built on top of
// the archive (trends): the reader writes the SQL of the archive's dialect, the
// back end binds and runs it. Parameters are named $1, $2, ... in both dialects.
namespace vornal::archive {

using SqlParam = std::variant<std::int64_t, double, std::string>;

// One row of a result, valid during the sink's call. Integer columns read as
// numbers too; NULL reads as 0 (isNull tells).
class SqlRow {
 public:
  virtual ~SqlRow() = default;
  virtual bool isNull(int column) const = 0;
  virtual std::int64_t integer(int column) const = 0;
  virtual double number(int column) const = 0;
  virtual std::string_view text(int column) const = 0;
};

using SqlRowSink = std::function<void(const SqlRow&)>;

}  // namespace vornal::archive
