#pragma once

#include <array>
#include <string>
#include <string_view>

#include "export/output_files.h"
#include "telemetry/beacon_definitions.h"
#include "telemetry/record_store.h"

// The TLM report: a plain-text snapshot of the value grid, one section per beacon
// type that has records. It prints the value texts it is given, so the GUI passes
// what its value boxes show and the batch command the texts of one record position.
namespace vornal::exports {

// One value text per FieldIndex, exactly as it is to appear in the report.
using ShownValues = std::array<std::string, telemetry::kFieldCount>;

// Title line: program title, three blanks, a 25-character credit: 54 characters.
inline constexpr std::string_view kReportTitle =
    "VORNAL-1 Telemetry Decoder   VORNAL-1 mission ops team";
inline constexpr int kCaptionWidth = 22;

// text followed by blanks up to width characters; a text of width or more
// characters (and any width below 1) gives the text unchanged, never cut.
std::string padRight(std::string_view text, int width);

// "type 1 (OBC Beacon)" ... "type 26 (ADCS Beacon 6)".
std::string sectionHeading(telemetry::BeaconType type);

// What the value grid shows at a record position: for every field, valueText of
// its value in record `position` of the field's own type ("0" where that type has
// fewer records). A position outside 1..1000 shows no record at all: every text is
// empty, as the value boxes are right after an import starts.
ShownValues shownValuesAtPosition(const telemetry::RecordStore& store, int position,
                                  char decimalSeparator);

// The whole report: title, "=" line, empty line, then for each type with records
// its heading, "-" underline, one line per field (caption padded to 22, ": ",
// shown text, " ", unit) and an empty line. Lines end with CR LF.
std::string tlmReportText(const telemetry::RecordStore& store, const ShownValues& shown);

// Writes tlmReportText to tlmFileName(inputPath) with writeFileAtomically, also
// when no type has records. inputPath must not be empty (the front ends say
// kNoInputFile then).
FileResult writeTlmReport(const telemetry::RecordStore& store, const std::string& inputPath,
                          const ShownValues& shown, const RunInputs& inputs = {});

}  // namespace vornal::exports
