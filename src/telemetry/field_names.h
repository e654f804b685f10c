#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "telemetry/beacon_types.h"

// Machine names of the fields, made from their captions: the archive's value
// columns and the layout description's field names are the same names, so
// a column and a decoded attribute of one field always match.
namespace vornal::telemetry {

// "Temperature #1" -> "temperature_1": lower case, every run of other characters
// one "_", none at either end; "field" when nothing is left, "f_" before a digit.
std::string fieldName(std::string_view caption);

// Names for captions in order, unique among themselves and the reserved names:
// a repeated name gets "_2", "_3", ...
std::vector<std::string> uniqueFieldNames(const std::vector<std::string_view>& captions,
                                          std::span<const std::string_view> reserved = {});

// The names of a type's fields in field order (uniqueFieldNames of its captions);
// empty for an unknown type.
std::vector<std::string> fieldNames(BeaconType type, std::span<const std::string_view> reserved = {});

}  // namespace vornal::telemetry
