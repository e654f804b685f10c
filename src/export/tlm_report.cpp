/*
 * Builds the plain-text TLM report and writes it beside the input. shownValuesAtPosition turns one
 * record position into a text per field slot; tlmReportText lays given texts out under a section
 * per beacon type with records; writeTlmReport names the file from the input path and hands the
 * text to writeFileAtomically.
 */
#include "export/tlm_report.h"

#include <optional>

#include "telemetry/value_text.h"

namespace vornal::exports {

namespace {

// Every line, blank ones and the last included, ends with CR LF.
constexpr std::string_view kLineEnd = "\r\n";

void appendLine(std::string& text, std::string_view line) {
  text += line;
  text += kLineEnd;
}

}  // namespace

std::string padRight(std::string_view text, int width) {
  std::string padded(text);
  // Width is checked first so a negative width never becomes a huge size_t; padRight("Mode", 6)
  // gives "Mode  ".
  if (width > 0 && padded.size() < static_cast<std::size_t>(width)) {
    padded.resize(static_cast<std::size_t>(width), ' ');
  }
  return padded;
}

std::string sectionHeading(telemetry::BeaconType type) {
  return "type " + std::to_string(type.number) + " (" + std::string(telemetry::beaconName(type)) + ")";
}

ShownValues shownValuesAtPosition(const telemetry::RecordStore& store, int position,
                                  char decimalSeparator) {
  ShownValues shown;
  for (const telemetry::BeaconType type : telemetry::kBeaconTypes) {
    const std::optional<telemetry::RecordView> record =
        store.recordAt(type, telemetry::RecordPosition(position));
    // A type with no record here leaves its slots as the empty strings the array starts with.
    if (!record) continue;
    const telemetry::FieldRange range = telemetry::fieldRange(type);
    for (telemetry::FieldIndex field = range.first; field <= range.last; ++field) {
      shown[field.slot()] = telemetry::valueText(record->value(field), decimalSeparator);
    }
  }
  return shown;
}

std::string tlmReportText(const telemetry::RecordStore& store, const ShownValues& shown) {
  std::string text;
  appendLine(text, kReportTitle);
  // The rule is as long as the title: 54 '=' characters.
  appendLine(text, std::string(kReportTitle.size(), '='));
  appendLine(text, "");

  for (const telemetry::BeaconType type : telemetry::kBeaconTypes) {
    // With no type holding records, the text is only title, rule and blank line.
    if (store.recordCount(type) < 1) continue;
    const std::string heading = sectionHeading(type);
    appendLine(text, heading);
    appendLine(text, std::string(heading.size(), '-'));
    const telemetry::FieldRange range = telemetry::fieldRange(type);
    for (telemetry::FieldIndex field = range.first; field <= range.last; ++field) {
      text += padRight(telemetry::fieldCaption(field), kCaptionWidth);
      text += ": ";
      text += shown[field.slot()];
      // The blank is added even for an empty unit, leaving a trailing space.
      text += ' ';
      appendLine(text, telemetry::fieldUnit(field));
    }
    appendLine(text, "");
  }
  return text;
}

FileResult writeTlmReport(const telemetry::RecordStore& store, const std::string& inputPath,
                          const ShownValues& shown, const RunInputs& inputs) {
  FileResult result;
  result.path = tlmFileName(inputPath);
  // path is set either way, so front ends can word success and failure alike.
  result.failure = writeFileAtomically(result.path, tlmReportText(store, shown), inputs);
  return result;
}

}  // namespace vornal::exports
