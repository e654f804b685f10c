#include "export/decimal_separator.h"

#include <clocale>
#include <cstring>

namespace vornal::exports {

char decimalSeparatorOf(const char* decimalPoint) {
  if (decimalPoint == nullptr || std::strlen(decimalPoint) != 1) return '.';
  return decimalPoint[0];
}

char decimalSeparatorFromEnvironment() {
  // A failed setlocale leaves the earlier locale in place, which need not be
  // "C" (a toolkit may have set one): answer for the missing locale itself.
  if (std::setlocale(LC_NUMERIC, "") == nullptr) return '.';
  return decimalSeparatorOf(std::localeconv()->decimal_point);
}

}  // namespace vornal::exports
