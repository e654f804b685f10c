#pragma once

#include <QString>

#include "telemetry/beacon_definitions.h"

namespace vornal::view {

// Where a value box's number comes from, for a user who wants to check it
// against the frame's hex dump: "ADCS Beacon 0 (type 20), bytes 17–20,
// readFloatBE", followed by ", divided by 10" for a scaled field. Byte offsets
// count from 0, as the hex dump does. Read from the decoder's own layout rows,
// so the text cannot drift from what is decoded. Empty for a field no layout
// writes.
QString fieldSourceText(telemetry::FieldIndex field);

}  // namespace vornal::view
