#include "telemetry/value_text.h"

#include <charconv>
#include <cmath>

namespace vornal::telemetry {

std::string valueText(double value, char decimalSeparator) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  if (value == 0.0) return "0";  // also -0, which would otherwise print a sign

  // Most decoded values are whole numbers; below 1e15 their text is just their
  // digits, and integer formatting is several times cheaper than the general form.
  if (std::fabs(value) < 1e15 && std::trunc(value) == value) {
    char digits[24];
    const auto whole = std::to_chars(digits, digits + sizeof digits, static_cast<long long>(value));
    return std::string(digits, whole.ptr);
  }

  // chars_format::general with a precision follows printf's %.15g: trailing zeros
  // and a bare point are dropped, and the exponent form starts below 1e-4 and at
  // 1e15. It never consults the locale, so the separator is put in by hand.
  char buffer[32];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
  if (result.ec != std::errc{}) return {};  // cannot happen: 32 chars hold any double
  std::string text(buffer, result.ptr);
  for (char& c : text) {
    if (c == 'e') {
      c = 'E';
    } else if (c == '.') {
      c = decimalSeparator;
    }
  }
  return text;
}

}  // namespace vornal::telemetry
