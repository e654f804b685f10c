#pragma once

#include <cstddef>
#include <string>

namespace vornal::telemetry {

// Longest text valueText can give: "-4.94065645841247E-324" is 22 characters.
inline constexpr std::size_t kValueTextMax = 24;

// The single conversion of a value to text (value boxes, CSV files): at most 15
// significant digits, no trailing zeros, no grouping, exponent form such as
// 1.84467440737096E+19 for very large or small magnitudes. NaN gives "NaN",
// infinities "Infinity" and "-Infinity"; negative zero gives "0".
std::string valueText(double value, char decimalSeparator = '.');

// The same text written to out, which must hold kValueTextMax characters; gives
// the end of what was written. For writers that put many values into one buffer.
char* writeValueText(char* out, double value, char decimalSeparator = '.');

}  // namespace vornal::telemetry
