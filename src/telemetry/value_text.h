#pragma once

#include <string>

namespace vornal::telemetry {

// The single conversion of a value to text (value boxes, CSV files): at most 15
// significant digits, no trailing zeros, no grouping, exponent form such as
// 1.84467440737096E+19 for very large or small magnitudes. NaN gives "NaN",
// infinities "Infinity" and "-Infinity"; negative zero gives "0".
std::string valueText(double value, char decimalSeparator = '.');

}  // namespace vornal::telemetry
