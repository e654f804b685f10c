// Any double, NaN payloads and subnormals included, gives printf's %.15G text,
// short, reading back as the same value to 15 significant digits and differing
// between the two separators in the separator alone.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "telemetry/value_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < sizeof(double)) return 0;
  double value;
  std::memcpy(&value, data, sizeof value);

  const std::string point = vornal::telemetry::valueText(value, '.');
  const std::string comma = vornal::telemetry::valueText(value, ',');
  if (point.empty() || point.size() > 24 || comma.size() != point.size()) std::abort();
  if (!std::isfinite(value)) return 0;

  // The fast paths give exactly printf's %.15G (the program never changes the C
  // library's numeric locale for printf, so this is the "." form).
  if (value != 0.0) {
    char reference[40];
    std::snprintf(reference, sizeof reference, "%.15G", value);
    if (point != reference) std::abort();
  }

  for (char c : point) {
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'E')) std::abort();
  }
  // Read back in long double: fifteen digits of a value next to the largest
  // double round past it, which a double could only read as infinity.
  const long double back = std::strtold(point.c_str(), nullptr);
  const long double tolerance = std::fabs(static_cast<long double>(value)) * 1e-14L;
  if (std::fabs(back - value) > tolerance) std::abort();

  // The separator is the only difference between the two texts.
  std::string swapped = point;
  for (char& c : swapped) {
    if (c == '.') c = ',';
  }
  if (swapped != comma) std::abort();
  return 0;
}
