#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "export/output_files.h"
#include "support/temp_files.h"
#include "telemetry/record_store.h"

// Helpers of the export tests: CR LF line splitting, quick record building and
// the texts of an export's file results.
namespace vornal::test_support {

// Lines of a text whose every line ends with CR LF; a lone LF or CR, or text
// after the last CR LF, fails the calling test.
inline std::vector<std::string> splitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "text after the last CR LF: " << text.substr(start);
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "bare CR or LF in: " << line;
  }
  return lines;
}

// A new record's values, set by FieldIndex number as the tests name them.
struct AddedRecord {
  struct Values {
    std::optional<telemetry::RecordWriter> writer;
    double spare = 0;
    double& operator[](int field) { return writer ? writer->value(telemetry::FieldIndex(field)) : spare; }
  } values;
};

// Appends a record and fills its timestamp; values are set by the caller.
inline AddedRecord addRecord(telemetry::RecordStore& store, telemetry::BeaconType type,
                             const std::string& rxTimestamp = {}) {
  AddedRecord added{{store.appendRecord(type)}};
  if (!added.values.writer) {
    ADD_FAILURE() << "no room for a record of type " << type.number;
  } else {
    added.values.writer->setRxTimestamp(rxTimestamp);
  }
  return added;
}

inline AddedRecord addRecord(telemetry::RecordStore& store, int type, const std::string& rxTimestamp = {}) {
  return addRecord(store, telemetry::BeaconType(type), rxTimestamp);
}

// One text per file result, in the results' order: "<path> has been written" or
// the failure text.
inline std::vector<std::string> resultTexts(const std::vector<exports::FileResult>& results) {
  std::vector<std::string> texts;
  for (const exports::FileResult& result : results) {
    texts.push_back(result.failure ? *result.failure : exports::writtenMessage(result.path));
  }
  return texts;
}

}  // namespace vornal::test_support
