#include "view/view_logic.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vornal::view {

using telemetry::FieldIndex;

namespace {

// n / d rounded to the nearest integer, an exact half going to the even one.
int divideHalfToEven(int n, int d) {
  const int quotient = n / d;
  const int twiceRest = 2 * (n % d);
  if (twiceRest > d || (twiceRest == d && quotient % 2 != 0)) return quotient + 1;
  return quotient;
}

}  // namespace

std::string positionText(int position, int maximum) {
  return "#" + std::to_string(position) + " / " + std::to_string(maximum);
}

std::string rxTimestampText(std::string_view rxTimestamp) {
  std::string text = "RX Timestamp: ";
  text += rxTimestamp;
  return text;
}

std::string obcTimeText(std::string_view obcTime) {
  std::string text = "OBC_Time: ";
  text += obcTime;
  return text;
}

std::string timeSpanText(std::string_view firstRxTimestamp, std::string_view lastRxTimestamp) {
  std::string text = "time span: ";
  text += firstRxTimestamp;
  text += " -> ";
  text += lastRxTimestamp;
  return text;
}

std::string frameCaption(std::string_view caption, std::string_view unit) {
  std::string text(caption);
  if (!unit.empty()) {
    text += " (";
    text += unit;
    text += ")";
  }
  return text;
}

std::string vectorCaption(const std::array<std::string, 3>& captions) {
  const std::size_t space = captions[0].rfind(' ');
  const bool shared = space != std::string::npos && std::all_of(captions.begin(), captions.end(), [&](const std::string& c) {
    return c.size() > space + 1 && c.compare(0, space + 1, captions[0], 0, space + 1) == 0 &&
           c.find(' ', space + 1) == std::string::npos;
  });
  if (!shared) return captions[0] + ", " + captions[1] + ", " + captions[2];
  return captions[0] + ", " + captions[1].substr(space + 1) + ", " + captions[2].substr(space + 1);
}

std::string chartTitle(std::string_view captions, std::string_view unit, int rowCount,
                       std::string_view firstRxTimestamp, std::string_view lastRxTimestamp) {
  std::string title = frameCaption(captions, unit);
  if (rowCount > 0) title += ", " + timeSpanText(firstRxTimestamp, lastRxTimestamp);
  return title;
}

std::optional<Triad> triadOf(FieldIndex field) {
  // The definitions mark the first of every three fields charted together.
  for (int back = 0; back <= 2; ++back) {
    const FieldIndex first = field + (-back);
    if (telemetry::startsTriad(first)) return Triad{first, first + 1, first + 2};
  }
  return std::nullopt;
}

std::optional<int> axisLabelStep(int rowCount, int seriesCount) {
  const int automaticUpTo = seriesCount > 1 ? 40 : 100;
  const int rowsPerLabel = seriesCount > 1 ? 40 : 50;
  if (rowCount <= automaticUpTo) return std::nullopt;
  return divideHalfToEven(rowCount, rowsPerLabel);
}

std::string rowLabel(std::string_view rxTimestamp) {
  constexpr std::size_t kFirst = 11;  // character 12, counted from 1
  constexpr std::size_t kLength = 8;
  if (rxTimestamp.size() <= kFirst) return {};
  return std::string(rxTimestamp.substr(kFirst, kLength));
}

std::string pointText(int position, std::string_view rxTimestamp, std::string_view valueText) {
  std::string text = "#" + std::to_string(position) + "  ";
  text += rxTimestamp;
  text += "  ";
  text += valueText;
  return text;
}

ValueAxisScale valueAxisScale(double low, double high) {
  constexpr double kMax = std::numeric_limits<double>::max();
  constexpr int kIntervals = 4;
  if (!(low <= high) || !std::isfinite(low) || !std::isfinite(high)) {
    low = 0;
    high = 1;
  }
  // Halves first: the width of -max to max does not fit in a double.
  const double middle = low / 2 + high / 2;
  double half = high / 2 - low / 2;
  if (half == 0) half = middle == 0 ? 1 : std::abs(middle) / 10;
  // Wide enough for the axis to tell its ends apart, and to map onto pixels.
  half = std::max({half, std::abs(middle) * 1e-6, kNarrowestValueWidth});
  if (high - low < 2 * half) {
    low = middle - half;
    high = middle + half;
  }

  const double rawStep = half / (kIntervals / 2.0);  // the width may not fit
  const double power = std::pow(10.0, std::floor(std::log10(rawStep)));
  const double fraction = rawStep / power;
  const double nice = fraction <= 1 ? 1 : fraction <= 2 ? 2 : fraction <= 2.5 ? 2.5 : fraction <= 5 ? 5 : 10;
  double step = nice * power;
  ValueRange range{std::floor(low / step) * step, std::ceil(high / step) * step};
  if (!std::isfinite(range.low) || !std::isfinite(range.high) || !std::isfinite(range.high - range.low)) {
    // As wide as a double goes, about the middle, within the doubles.
    const double centre = std::clamp(middle, -kMax / 2, kMax / 2);
    range = {centre - kMax / 2, centre + kMax / 2};
    step = kMax / kIntervals;
  }
  const int tickCount = static_cast<int>(std::lround(range.high / step - range.low / step)) + 1;

  const double magnitude = std::max(std::abs(range.low), std::abs(range.high));
  const int stepDigit = static_cast<int>(std::floor(std::log10(step)));
  std::string format;
  if (magnitude >= 1e7 || stepDigit < -4) {
    // Enough significant digits to tell neighbouring ticks apart.
    const int magnitudeDigit = static_cast<int>(std::floor(std::log10(magnitude)));
    const int digits = std::clamp(magnitudeDigit - stepDigit + 2, 2, 17);
    format = "%." + std::to_string(digits) + "g";
  } else {
    const int decimals = std::max(0, -stepDigit) + (nice == 2.5 ? 1 : 0);
    format = "%." + std::to_string(decimals) + "f";
  }
  return {range, std::max(tickCount, 2), format};
}

double drawnValue(double value, ValueRange axis) { return std::clamp(value, axis.low, axis.high); }

bool usableValueRange(ValueRange range, ValueRange full) {
  // Below this relative width the labels at both ends of the axis print alike.
  constexpr double kNarrowest = 1e-9;
  const double width = range.high - range.low;
  if (!std::isfinite(range.low) || !std::isfinite(range.high) || !std::isfinite(width)) {
    return false;
  }
  const double magnitude = std::max(std::abs(range.low), std::abs(range.high));
  if (!(width > magnitude * kNarrowest) || width < kNarrowestValueWidth) {
    return false;
  }
  return !(width > (full.high - full.low) * kMaxZoomOut);
}

std::optional<ValueRange> zoomValueRange(ValueRange current, double anchor, double factor,
                                         ValueRange full) {
  if (!(factor > 0) || !std::isfinite(factor)) return std::nullopt;
  const ValueRange zoomed{anchor - (anchor - current.low) / factor,
                          anchor + (current.high - anchor) / factor};
  if (!usableValueRange(zoomed, full)) return std::nullopt;
  return zoomed;
}

}  // namespace vornal::view
