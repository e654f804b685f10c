#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "telemetry/record_store.h"

// What a chart draws of a long series: no Qt here, so the rule is tested and
// measured on its own.
namespace vornal::view {

// The points to draw of the series (x ascending, y its values), for a plot
// `columns` pixels wide over [xMin, xMax]: in each pixel column the first,
// the lowest, the highest and the last point, in series order, so the line
// still reaches every peak and every trough and joins its neighbours. A
// series of at most four points per column is kept whole. Points whose y is
// not finite are never drawn and never kept.
std::vector<std::size_t> decimate(std::span<const double> x, std::span<const double> y, double xMin,
                                  double xMax, int columns);

// The same for rows 0, 1, 2, ...: the series' index is its x.
std::vector<std::size_t> decimateRows(std::span<const double> y, int columns);

// Bars are drawn for the records of an import (up to kRecordCapacity) as
// always, and beyond that while each has a pixel column of its own; a longer
// series is drawn as a line through its decimated points.
bool drawsBars(bool barStyle, std::size_t rows, int columns);

// The label of a row on a time axis spanning `spanSeconds` (last reception
// minus first): the time of day ("13:52:08") within a day, day and minute
// ("04-17 13:52") within two months, the date ("2026-04-17") beyond. A text
// that is not "YYYY-MM-DD HH:MM:SS" gives its rowLabel.
std::string timeAxisLabel(std::string_view rxTimestamp, std::int64_t spanSeconds);

// Seconds from the first reception time to the last; 0 unless both are
// "YYYY-MM-DD HH:MM:SS".
std::int64_t timeSpanSeconds(std::string_view first, std::string_view last);

}  // namespace vornal::view
