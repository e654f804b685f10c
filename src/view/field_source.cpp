/*
 * Describes where a field's value is decoded from. It reads the field's layout row and beacon type
 * and writes the beacon name and type number, one byte or a first–last byte range, the reader's
 * name, and the divisor unless the field is raw. Either lookup failing gives an empty text.
 */
#include "view/field_source.h"

#include <optional>
#include <string_view>

#include "telemetry/beacon_definitions.h"

namespace vornal::view {

namespace {

// The length is passed explicitly, so the view needs no terminator.
QString latin1(std::string_view text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QString fieldSourceText(telemetry::FieldIndex field) {
  const telemetry::FieldLayout* row = telemetry::fieldLayoutOf(field);
  const std::optional<telemetry::BeaconType> type = telemetry::beaconTypeOf(field);
  if (row == nullptr || !type) return {};

  QString text = latin1(telemetry::beaconName(*type));
  text += QStringLiteral(" (type %1), ").arg(type->number);
  // firstByte 17 with a reader 4 bytes wide gives last 20. A 1-byte reader makes last equal to
  // firstByte.
  const int last = row->firstByte + telemetry::readerWidth(row->reader) - 1;
  if (last == row->firstByte) {
    text += QStringLiteral("byte %1, ").arg(row->firstByte);
  } else {
    text += QStringLiteral("bytes %1\u2013%2, ").arg(row->firstByte).arg(last);
  }
  text += latin1(telemetry::readerName(row->reader));
  if (row->divisor != telemetry::kRaw) {
    text += QStringLiteral(", divided by ") + QString::number(row->divisor, 'g', 15);
  }
  return text;
}

}  // namespace vornal::view
