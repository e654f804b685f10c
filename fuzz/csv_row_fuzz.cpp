// The CSV text of records with any reception time and any values: every row,
// the header included, has the type's fixed number of entries, and a row ends
// only at its CR LF. A time text never breaks out of its entry nor starts like a
// spreadsheet formula, and an ordinary one passes unchanged.
//
// Input: the type, the separator and the record count, then per record a time
// text (up to a 0xFF byte) followed by the record's values as raw doubles.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>

#include "export/csv_export.h"
#include "fuzz_support.h"
#include "telemetry/beacon_definitions.h"
#include "telemetry/record_store.h"
#include "telemetry/value_text.h"

namespace {

using namespace vornal;

// What spreadsheets may read as the start of a formula, TAB and CR included.
bool formulaStart(std::string_view time) {
  return !time.empty() && std::string_view("=+-@\t\r").find(time.front()) != std::string_view::npos;
}

bool ordinary(std::string_view time) {
  return !formulaStart(time) && time.find_first_of(std::string_view(";\r\n\0", 4)) == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const auto type = telemetry::kBeaconTypes[input.ConsumeIntegralInRange<std::size_t>(
      0, telemetry::kBeaconTypes.size() - 1)];
  const char separator = input.ConsumeBool() ? ',' : '.';
  const int records = input.ConsumeIntegralInRange(1, fuzz::kStoreCapacity);

  static telemetry::RecordStore store{fuzz::kStoreCapacity};
  store.resetStore();
  std::string times[fuzz::kStoreCapacity];
  for (int i = 0; i < records; ++i) {
    const auto writer = store.appendRecord(type);
    if (!writer) std::abort();
    std::string& time = times[i];
    while (input.remaining_bytes() > 0) {
      const char c = input.ConsumeIntegral<char>();
      if (static_cast<unsigned char>(c) == 0xFF) break;
      time += c;
    }
    writer->setRxTimestamp(time);
    for (double& value : writer->values()) {
      if (input.remaining_bytes() < sizeof value) break;
      const std::string bytes = input.ConsumeBytesAsString(sizeof value);
      std::memcpy(&value, bytes.data(), sizeof value);
    }
  }

  const std::string csv = exports::csvText(store, type, separator);
  const auto values = static_cast<std::size_t>(telemetry::fieldRange(type).size());
  std::size_t row = 0;
  for (std::size_t begin = 0; begin < csv.size(); ++row) {
    const std::size_t end = csv.find("\r\n", begin);
    if (end == std::string::npos) std::abort();  // the last row ends with CR LF too
    const std::string_view line(csv.data() + begin, end - begin);
    if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) std::abort();
    std::size_t entries = 0;
    for (const char c : line) entries += c == ';';
    if (entries != values + 1 || line.back() != ';') std::abort();
    if (row > 0) {
      const std::string_view time = line.substr(0, line.find(';'));
      const std::string& written = times[row - 1];
      if (formulaStart(time)) std::abort();
      if (ordinary(written) && time != written) std::abort();
      if (time.size() != written.size() + (formulaStart(written) ? 1 : 0)) std::abort();
      // Every value entry is the value's own text.
      const auto view = store.recordAt(type, telemetry::RecordPosition(static_cast<int>(row)));
      std::size_t at = time.size() + 1;
      for (const double value : view->values()) {
        const std::size_t next = line.find(';', at);
        if (line.substr(at, next - at) != telemetry::valueText(value, separator)) std::abort();
        at = next + 1;
      }
    }
    begin = end + 2;
  }
  if (row != static_cast<std::size_t>(records) + 1) std::abort();
  return 0;
}
