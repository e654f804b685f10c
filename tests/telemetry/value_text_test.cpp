#include "telemetry/value_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

namespace vornal::telemetry {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ValueText, Table) {
  const struct {
    double value;
    char separator;
    const char* text;
  } cases[] = {
      {0.0, '.', "0"},
      {-0.0, '.', "0"},
      {23.5, '.', "23.5"},
      {-0.5, '.', "-0.5"},
      {300.0, '.', "300"},
      {-32768.0, '.', "-32768"},
      {4294967295.0, '.', "4294967295"},
      {static_cast<double>(0.1f), '.', "0.100000001490116"},
      {0.1 + 0.2, '.', "0.3"},
      {2.0 / 3.0, '.', "0.666666666666667"},
      {999999999999999.0, '.', "999999999999999"},
      {-999999999999999.0, ',', "-999999999999999"},
      {-1e15, '.', "-1E+15"},
      {999999999999999.5, '.', "1E+15"},  // rounding to 15 digits carries into the exponent
      {1e15, '.', "1E+15"},
      {18446744073709551616.0, '.', "1.84467440737096E+19"},
      {123456789012345678.0, '.', "1.23456789012346E+17"},
      {1e100, '.', "1E+100"},
      {0.0001, '.', "0.0001"},
      {0.00012345, '.', "0.00012345"},
      {1e-5, '.', "1E-05"},
      {-1e-5, '.', "-1E-05"},
      {5e-324, '.', "4.94065645841247E-324"},
      {23.5, ',', "23,5"},
      {-0.5, ',', "-0,5"},
      {300.0, ',', "300"},
      {18446744073709551616.0, ',', "1,84467440737096E+19"},
      {std::nan(""), '.', "NaN"},
      {-std::nan(""), ',', "NaN"},
      {kInf, '.', "Infinity"},
      {-kInf, '.', "-Infinity"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(valueText(c.value, c.separator), c.text) << c.text;
  }
}

// printf's %.15G in the C locale is the form the value boxes and CSV files have
// always shown; any finite non-zero double must come out the same.
TEST(ValueText, MatchesPrintfGeneralFormAcrossBitPatterns) {
  std::mt19937_64 random(20240229);
  for (int n = 0; n < 200000; ++n) {
    const double value = std::bit_cast<double>(random());
    if (!std::isfinite(value) || value == 0.0) continue;
    char expected[40];
    std::snprintf(expected, sizeof expected, "%.15G", value);
    ASSERT_EQ(valueText(value), expected) << std::bit_cast<std::uint64_t>(value);
  }
}

TEST(ValueText, MatchesPrintfForDecodedIntegersAndScaledValues) {
  std::mt19937 random(7);
  std::uniform_int_distribution<std::int64_t> raw(-2147483648LL, 4294967295LL);
  for (int n = 0; n < 100000; ++n) {
    const std::int64_t integer = raw(random);
    for (double value : {static_cast<double>(integer), integer * 0.1, integer * 0.001,
                         static_cast<double>(static_cast<float>(integer * 1e-7))}) {
      if (value == 0.0) continue;
      char expected[40];
      std::snprintf(expected, sizeof expected, "%.15G", value);
      ASSERT_EQ(valueText(value), expected) << integer;
    }
  }
}

// Where the fast fixed-point path can go wrong: next to every power of ten the
// rounded exponent decides between 999.999999999999 and 1000, and near halves
// one rounding of a scaled product could pick the wrong last digit.
TEST(ValueText, MatchesPrintfNextToPowersOfTenAndHalves) {
  const auto expectPrintf = [](double value) {
    char expected[40];
    std::snprintf(expected, sizeof expected, "%.15G", value);
    ASSERT_EQ(valueText(value), expected) << std::bit_cast<std::uint64_t>(value);
    char buffer[kValueTextMax];
    ASSERT_EQ(std::string(buffer, writeValueText(buffer, -value, ',')), valueText(-value, ','));
  };
  for (int exponent = -6; exponent <= 16; ++exponent) {
    const double power = std::pow(10.0, exponent);
    for (double start : {power, power * 0.5, power * 0.25, power * 0.125}) {
      double below = start;
      double above = start;
      for (int step = 0; step < 64; ++step) {
        expectPrintf(below);
        expectPrintf(above);
        below = std::nextafter(below, 0.0);
        above = std::nextafter(above, kInf);
      }
    }
  }
  // Sixteen-digit decimals ending in 5: ties at the last printed digit.
  std::mt19937_64 random(99);
  std::uniform_int_distribution<std::int64_t> mantissa(100000000000000, 999999999999999);
  for (int n = 0; n < 100000; ++n) {
    const double value = (static_cast<double>(mantissa(random)) * 10 + 5) *
                         std::pow(10.0, static_cast<int>(random() % 20) - 20);
    expectPrintf(value);
  }
  // Exact ties: binary fractions whose sixteenth digit is the last, a 5, such as
  // single-precision readings of a few thousand (696.6798095703125). printf
  // rounds them to the even digit.
  for (int n = 0; n < 200000; ++n) {
    const double fraction = std::ldexp(static_cast<double>(random() % (std::uint64_t{1} << 30)),
                                       -static_cast<int>(random() % 31));
    expectPrintf(fraction);
    expectPrintf(static_cast<double>(static_cast<float>(fraction)));
  }
  expectPrintf(696.6798095703125);
  expectPrintf(-910.0855712890625);
}

}  // namespace
}  // namespace vornal::telemetry
