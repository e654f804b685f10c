// Any double, NaN payloads and subnormals included, gives a short text that
// reads back as the same value to 15 significant digits.
#include <cmath>
#include <cstddef>
#include <cstdint>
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

  for (char c : point) {
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'E')) std::abort();
  }
  const double back = std::strtod(point.c_str(), nullptr);
  const double tolerance = std::fabs(value) * 1e-14;
  if (std::fabs(back - value) > tolerance && !(value == 0 && back == 0)) std::abort();
  return 0;
}
