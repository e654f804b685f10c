// The trend chart over an archive span: a time axis, the archive's trend read
// off the window's thread, zoom and pan that read the new span's trend, and
// hover and click that name the same real record.
#include <QApplication>
#include <QCategoryAxis>
#include <QChart>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPen>
#include <QPushButton>
#include <QRubberBand>
#include <QScatterSeries>
#include <QToolTip>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>

#include "archive/archive.h"
#include "document/trend_fetcher.h"
#include "telemetry/value_text.h"
#include "view/shown_text.h"
#include "view/time_axis.h"
#include "view/trend_chart.h"

namespace vornal::view {

using archive::PixelExtreme;
using archive::Trend;
using archive::TrendPixel;
using archive::TrendQuery;
using archive::TrendRecord;
using archive::TrendSource;
using telemetry::BeaconType;
using telemetry::FieldIndex;

namespace {

constexpr qreal kSpanLineWidth = 2.0;
constexpr qreal kRecordMarkerSize = 6.0;
// The colour each field takes when plotSpan is given no colours (a null pointer), the first of the
// vector colours.
constexpr QColor kSingleSpanColour = TrendChart::kTriadColours[0];
// The narrowest span a zoom reaches, in seconds.
constexpr std::int64_t kNarrowestSpan = 10;
// How far from the mouse a record or a pixel is still under it, in pixels.
constexpr qreal kReach = 12.0;
// How many trend pixels either side of the one under the mouse spanTargetAt still looks at; the
// nearest of them wins.
constexpr int kPixelReach = 3;
// Records or pixels further apart than this many times their usual distance
// (and a few pixels) are drawn apart: a gap in the records shows as a gap.
constexpr double kGapFactor = 10.0;
// The least gap that breaks a run, in pixels: drawSpan turns it into seconds for a trend of
// records, so evenly spread sparse records still draw joined.
constexpr double kGapPixels = 3.0;
// More runs than this are drawn joined: a chart of thousands of series answers slowly.
constexpr std::size_t kMostRuns = 300;
// The share of the span in view that one Left or Right arrow key pans: a view of 3600 seconds
// moves by 900.
constexpr qreal kPanPerKey = 0.25;
// A plot this much wider or narrower than its trend's pixels reads the trend anew.
constexpr double kRefetchWidthChange = 0.25;

// Takes the values by copy because nth_element reorders them; an empty list gives 0, and an even
// count gives the upper of the two middle values, e.g. {4,1,3,2} gives 3.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// Where the runs of a series start: at an item further from the one before
// it than `gap`.
std::vector<std::size_t> runStarts(const std::vector<double>& xs, double gap) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    // The first item always starts a run; a step strictly wider than `gap` starts another, e.g. xs
    // {0,1,2,50,51} with gap 10 gives starts {0,3}.
    if (i == 0 || xs[i] - xs[i - 1] > gap) starts.push_back(i);
  }
  // Too many runs fall back to a single run from the first item, so the whole series is drawn as
  // one joined line.
  if (starts.size() > kMostRuns) starts.assign(xs.empty() ? 0 : 1, 0);
  return starts;
}

// Ten times the median step between neighbouring xs, but never below `minimum`; with fewer than
// two xs there are no steps, the median is 0 and the result is `minimum`. Example: a median step
// of 60 with minimum 18 gives 600.
double gapOf(const std::vector<double>& xs, double minimum) {
  std::vector<double> steps;
  steps.reserve(xs.size());
  for (std::size_t i = 1; i < xs.size(); ++i) steps.push_back(xs[i] - xs[i - 1]);
  return std::max(minimum, kGapFactor * median(std::move(steps)));
}

// The size is passed along, so the whole text is taken byte for byte as Latin-1, embedded zeros
// included.
QString latin1Text(const std::string& text) { return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())); }

QString timeText(std::int64_t instant) { return latin1Text(archive::utcTimeText(instant)); }

}  // namespace

// Resets everything to an empty span view and replaces the fetcher, then asks for the whole span's
// trend; nothing is drawn until trendArrived. Expects at least one field, since the title reads
// fields.front().
void TrendChart::plotSpan(const document::ArchiveSpan& span, BeaconType type,
                          std::span<const FieldIndex> fields, const QColor* colours) {
  SpanView view;
  view.whole.type = type;
  const telemetry::FieldIndex first = telemetry::fieldRange(type).first;
  // The query holds fields as offsets from the first field of the type; trendArrived, drawSpan and
  // spanHoverText add fieldRange(type).first back.
  for (const FieldIndex field : fields) view.whole.fields.push_back(field - first);
  view.whole.from = span.from;
  // At least one second wide, so an empty or reversed archive span still divides safely in
  // requestSpan, drawSpan and instantAtX.
  view.whole.toExclusive = std::max(span.toExclusive, span.from + 1);
  view.whole.station = span.station;
  // One colour per field, in the order of `fields`, which drawSpan and the query keep.
  for (std::size_t f = 0; f < fields.size(); ++f) view.colours.push_back(colours != nullptr ? colours[f] : kSingleSpanColour);
  view.target = {view.whole.from, view.whole.toExclusive};

  QChart* c = chart();
  c->removeAllSeries();
  limitLines_.clear();
  limitMarks_.clear();
  // The row chart's data is dropped, so rowCount() reads 0 and no tooltip of the previous plot can
  // come back.
  cells_.clear();
  rxTexts_.clear();
  rxEnds_.clear();
  hoverText_.clear();
  QToolTip::hideText();

  std::string captions;
  for (const FieldIndex field : fields) {
    if (!captions.empty()) captions += ", ";
    captions += telemetry::fieldCaption(field);
  }
  // A provisional title with no record count or times; trendArrived writes the real one.
  pictureTitle_ = latin1Text(chartTitle(captions, telemetry::fieldUnit(fields.front()), 0, {}, {}));
  span_ = std::move(view);
  // Tracking lets moves without a pressed button reach spanMouseMove and so the hover.
  viewport()->setMouseTracking(true);
  // The chart must take keyboard focus for Escape, the arrow keys and Home in keyPressEvent.
  setFocusPolicy(Qt::StrongFocus);

  // A connection of its own for each chart: a field chosen anew never waits
  // behind the previous one's reading.
  fetcher_ = std::make_unique<document::TrendFetcher>(span.connect);
  // Replacing fetcher_ destroys the previous fetcher, and its connections go with it, so no trend
  // of the previous chart arrives here.
  connect(fetcher_.get(), &document::TrendFetcher::trendReady, this,
          [this](std::uint64_t, const TrendQuery& query, const Trend& trend) { trendArrived(query, trend); });
  connect(fetcher_.get(), &document::TrendFetcher::pickReady, this,
          [this](std::uint64_t request, int, int, PixelExtreme, const std::optional<TrendRecord>& record) {
            pickArrived(request, record);
          });
  connect(fetcher_.get(), &document::TrendFetcher::failed, this, [this](std::uint64_t, const QString& reason) {
    // Hides the bar unless another reading is still under way.
    showFetching(fetching());
    // A failed trend leaves the span on show as the one to zoom from.
    if (span_ && !fetching()) span_->target = shownSpan().value_or(span_->target);
    emit statusReported(reason);
  });
  connect(fetcher_.get(), &document::TrendFetcher::fetchingChanged, this, &TrendChart::showFetching);
  // The first trend is always the whole span.
  requestSpan(span_->target);
}

// The plot area's width in pixels; before the chart is laid out (width 0) it guesses the widget
// width less 80, at least 100. Example: a 500-pixel widget with no plot area gives 420.
int TrendChart::trendPixels() const {
  const qreal plotWidth = chart()->plotArea().width();
  return std::max(1, static_cast<int>(plotWidth > 0 ? plotWidth : std::max(100, width() - 80)));
}

// Clamps the width to between min(10, whole width) and the whole width, then shifts the start back
// inside. Example: whole 0..1000, wanted 950..1050 gives width 100 and from 900, so 900..1000; a
// wanted width of 4 grows to 10.
void TrendChart::requestSpan(TimeSpan wanted) {
  if (!span_ || !fetcher_) return;
  const TimeSpan whole{span_->whole.from, span_->whole.toExclusive};
  const std::int64_t wholeWidth = whole.toExclusive - whole.from;
  std::int64_t width = std::clamp(wanted.toExclusive - wanted.from, std::min(kNarrowestSpan, wholeWidth), wholeWidth);
  // Kept inside the archive span, shifted rather than cut.
  std::int64_t from = std::clamp(wanted.from, whole.from, whole.toExclusive - width);
  // The target moves now, before the trend arrives, so zooms and pans in a row build on what was
  // asked, not on what is shown.
  span_->target = {from, from + width};
  TrendQuery query = span_->whole;
  query.from = span_->target.from;
  query.toExclusive = span_->target.toExclusive;
  // The trend is reduced to the plot's present width, one pixel of trend per screen pixel.
  query.pixels = trendPixels();
  fetcher_->requestTrend(std::move(query));
}

void TrendChart::zoomToSpan(TimeSpan span) {
  // An empty or reversed span is ignored.
  if (span.toExclusive <= span.from) return;
  requestSpan(span);
}

void TrendChart::panBy(double share) {
  if (!span_) return;
  const TimeSpan now = span_->target;
  // The shift is rounded to whole seconds; requestSpan then stops a pan at either end of the
  // archive span.
  const auto shift = static_cast<std::int64_t>(std::llround(share * static_cast<double>(now.toExclusive - now.from)));
  requestSpan({now.from + shift, now.toExclusive + shift});
}

void TrendChart::showWholeSpan() {
  if (!span_) return;
  requestSpan({span_->whole.from, span_->whole.toExclusive});
}

void TrendChart::cancelFetch() {
  if (!fetcher_ || !span_) return;
  fetcher_->cancel();
  // The target falls back to the span on show, so the next zoom or pan starts from what the user
  // sees; with nothing shown yet it stays as it was.
  span_->target = shownSpan().value_or(span_->target);
}

bool TrendChart::fetching() const { return fetcher_ && fetcher_->fetching(); }

std::optional<TrendChart::TimeSpan> TrendChart::wholeSpan() const {
  if (!span_) return std::nullopt;
  return TimeSpan{span_->whole.from, span_->whole.toExclusive};
}

std::optional<TrendChart::TimeSpan> TrendChart::shownSpan() const {
  if (!span_ || !span_->shownQuery) return std::nullopt;
  return TimeSpan{span_->shownQuery->from, span_->shownQuery->toExclusive};
}

// Null until the first trend has arrived, even though `shown` always exists.
const Trend* TrendChart::shownTrend() const { return span_ && span_->shownQuery ? &span_->shown : nullptr; }

QStringList TrendChart::timeLabels() const { return span_ ? span_->labels : QStringList(); }

// The bar is made once, on first need, as a child of the viewport and reused; it sits 8 pixels in
// from the top right.
void TrendChart::showFetching(bool fetching) {
  if (!fetching) {
    if (fetchBar_ != nullptr) fetchBar_->hide();
    return;
  }
  if (fetchBar_ == nullptr) {
    fetchBar_ = new QWidget(viewport());
    fetchBar_->setObjectName(QStringLiteral("chartFetching"));
    fetchBar_->setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(fetchBar_);
    layout->setContentsMargins(6, 2, 2, 2);
    layout->addWidget(new QLabel(tr("Reading the archive\u2026"), fetchBar_));
    auto* cancel = new QPushButton(tr("Cancel"), fetchBar_);
    cancel->setObjectName(QStringLiteral("chartCancel"));
    cancel->setToolTip(tr("Keep the chart as it is (Esc)"));
    connect(cancel, &QPushButton::clicked, this, &TrendChart::cancelFetch);
    layout->addWidget(cancel);
  }
  fetchBar_->adjustSize();
  fetchBar_->move(std::max(0, viewport()->width() - fetchBar_->width() - 8), 8);
  fetchBar_->show();
  fetchBar_->raise();
}

void TrendChart::resizeEvent(QResizeEvent* event) {
  QChartView::resizeEvent(event);
  // Re-places a visible bar so it stays at the viewport's top right after a resize.
  if (fetchBar_ != nullptr && fetchBar_->isVisible()) showFetching(true);
}

void TrendChart::trendArrived(const TrendQuery& query, const Trend& trend) {
  if (!span_) return;
  span_->shownQuery = query;
  span_->shown = trend;
  // Picks belong to the pixels of the trend replaced; clearing pickRequests also makes pickArrived
  // drop answers still on their way for it.
  span_->picks.clear();
  span_->pickRequests.clear();
  span_->hoverPick.reset();
  span_->clickPick.reset();
  hoverText_.clear();
  QToolTip::hideText();
  const std::string from = archive::utcTimeText(query.from);
  // The last second inside the span, as toExclusive is one past it.
  const std::string last = archive::utcTimeText(query.toExclusive - 1);
  std::string captions;
  for (const int field : query.fields) {
    if (!captions.empty()) captions += ", ";
    captions += telemetry::fieldCaption(telemetry::fieldRange(query.type).first + field);
  }
  const FieldIndex first = telemetry::fieldRange(query.type).first + query.fields.front();
  pictureTitle_ = latin1Text(chartTitle(captions, telemetry::fieldUnit(first),
                                        static_cast<int>(std::min<std::int64_t>(trend.total, std::numeric_limits<int>::max())),
                                        from, last));
  // The record count is clamped to int for chartTitle.
  drawSpan();
  emit trendShown();
}

// Per field: line series split at gaps in the data, plus circle markers when the trend holds the
// records themselves; then the value axis is fitted to every finite value drawn.
void TrendChart::drawSpan() {
  QChart* c = chart();
  c->removeAllSeries();
  const TrendQuery& query = *span_->shownQuery;
  const Trend& trend = span_->shown;
  const std::size_t fields = query.fields.size();
  double low = std::numeric_limits<double>::infinity();
  double high = -low;
  const auto widen = [&](double value) {
    if (!std::isfinite(value)) return;
    low = std::min(low, value);
    high = std::max(high, value);
  };
  // Seconds per trend pixel: 3600 seconds over 600 pixels gives 6.
  const double pixelSeconds = static_cast<double>(query.toExclusive - query.from) / query.pixels;

  QList<QAbstractSeries*> added;
  QList<QAbstractSeries*> named;  // the first series of each field, for the legend
  for (std::size_t f = 0; f < fields; ++f) {
    const QString name = latin1Text(std::string(telemetry::fieldCaption(
        telemetry::fieldRange(query.type).first + query.fields[f])));
    QPen pen(span_->colours[f], kSpanLineWidth);
    pen.setJoinStyle(Qt::RoundJoin);
    std::vector<double> xs;
    QList<QPointF> points;  // per item one point, or two (minimum, maximum)
    std::vector<int> firstPoint;
    if (trend.source == TrendSource::Records) {
      for (const TrendRecord& record : trend.records) {
        const double value = record.values[f];
        // A record without a finite value for this field is left out, which can open a gap in the
        // line.
        if (!std::isfinite(value)) continue;
        xs.push_back(static_cast<double>(record.instant));
        // Maps each item to its first point, so runs found over xs can be cut out of points even
        // where a pixel took two points.
        firstPoint.push_back(static_cast<int>(points.size()));
        points.append(QPointF(static_cast<qreal>(record.instant), value));
        widen(value);
      }
    } else {
      for (const TrendPixel& pixel : trend.pixels) {
        if (!std::isfinite(pixel.min[f]) || !std::isfinite(pixel.max[f])) continue;
        const archive::PixelSpan at = archive::trendPixelSpan(query, pixel.pixel);
        const double x = (static_cast<double>(at.start) + static_cast<double>(at.end)) / 2;
        // Pixel trends measure gaps in pixel numbers, records in seconds; so the minimum gap is 3
        // pixels for pixels, and 3 times pixelSeconds (18 seconds at 6 per pixel) for records.
        xs.push_back(static_cast<double>(pixel.pixel));
        firstPoint.push_back(static_cast<int>(points.size()));
        // A vertical line from the pixel's minimum to its maximum.
        points.append(QPointF(x, pixel.min[f]));
        // An equal minimum and maximum make a single point.
        if (pixel.max[f] != pixel.min[f]) points.append(QPointF(x, pixel.max[f]));
        widen(pixel.min[f]);
        widen(pixel.max[f]);
      }
    }
    const double gap = trend.source == TrendSource::Records ? gapOf(xs, kGapPixels * pixelSeconds)
                                                            : gapOf(xs, kGapPixels);
    const std::vector<std::size_t> starts = runStarts(xs, gap);
    for (std::size_t r = 0; r < starts.size(); ++r) {
      const int begin = firstPoint[starts[r]];
      // A run ends where the next run's first point begins, the last run at the end of points.
      const int end = r + 1 < starts.size() ? firstPoint[starts[r + 1]] : static_cast<int>(points.size());
      auto* line = new QLineSeries;
      line->setName(name);
      line->setPen(pen);
      line->replace(points.mid(begin, end - begin));
      // Only a field's first run goes to the legend; the markers of its other series are hidden
      // below.
      if (r == 0) named.append(line);
      added.append(line);
    }
    if (trend.source == TrendSource::Records) {
      auto* marks = new QScatterSeries;
      marks->setName(name);
      marks->setMarkerShape(QScatterSeries::MarkerShapeCircle);
      marks->setMarkerSize(kRecordMarkerSize);
      marks->setColor(span_->colours[f]);
      marks->setBorderColor(span_->colours[f].darker(130));
      // The markers take all points at once, across the gaps between runs.
      marks->replace(points);
      added.append(marks);
    }
  }

  const ValueAxisScale scale = valueAxisScale(low, high);
  valueAxis_->setRange(scale.range.low, scale.range.high);
  valueAxis_->setTickCount(scale.tickCount);
  valueAxis_->setLabelFormat(QString::fromStdString(scale.labelFormat));
  // A double-click returns the value axis to this range.
  fullRange_ = valueRange();
  for (QAbstractSeries* series : added) {
    c->addSeries(series);
    series->attachAxis(valueAxis_);
  }
  // A legend only when several fields share the chart.
  c->legend()->setVisible(fields > 1);
  for (QAbstractSeries* series : added) {
    if (named.contains(series)) continue;
    for (QLegendMarker* marker : c->legend()->markers(series)) marker->setVisible(false);
  }
  // Emptied labels force layoutTimeAxis past its early return, so the new series get attached to a
  // time axis.
  span_->labels.clear();
  layoutTimeAxis();
}

// Replaces the bottom axis with a category axis whose labels sit on their tick instants, spanning
// the shown query in seconds since 1970.
void TrendChart::layoutTimeAxis() {
  if (!span_ || !span_->shownQuery) return;
  const TrendQuery& query = *span_->shownQuery;
  qreal plotWidth = chart()->plotArea().width();
  if (plotWidth <= 0) plotWidth = std::max(100, width() - 80);
  const QFontMetricsF metrics(rowAxis_->labelsFont());
  const std::vector<TimeTick> ticks = timeAxisTicks(query.from, query.toExclusive, plotWidth, [&](std::string_view text) {
    return metrics.horizontalAdvance(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
  });
  QStringList labels;
  for (const TimeTick& tick : ticks) labels.append(QString::fromStdString(tick.label));
  // A new axis changes the plot area a little; the same labels need no new one.
  if (labels == span_->labels && rowAxis_->min() == static_cast<qreal>(query.from) &&
      rowAxis_->max() == static_cast<qreal>(query.toExclusive)) {
    return;
  }
  span_->labels = labels;

  auto* axis = new QCategoryAxis;
  axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  axis->setTruncateLabels(false);
  axis->setGridLineVisible(false);
  axis->setLabelsFont(rowAxis_->labelsFont());
  axis->setStartValue(static_cast<qreal>(query.from));
  for (const TimeTick& tick : ticks) axis->append(QString::fromStdString(tick.label), static_cast<qreal>(tick.instant));
  axis->setRange(static_cast<qreal>(query.from), static_cast<qreal>(query.toExclusive));

  QChart* c = chart();
  // The series are taken before the old axis goes, to be attached to the new one.
  const QList<QAbstractSeries*> series = c->series();
  // The old axis is hidden and removed before it is deleted.
  rowAxis_->setVisible(false);
  c->removeAxis(rowAxis_);
  delete rowAxis_;
  rowAxis_ = axis;
  c->addAxis(rowAxis_, Qt::AlignBottom);
  for (QAbstractSeries* s : series) s->attachAxis(rowAxis_);
}

void TrendChart::refetchForWidth() {
  if (!span_ || !span_->shownQuery || fetching()) return;
  const int pixels = span_->shownQuery->pixels;
  // Only while no reading is under way, and only past a 25% change: a trend of 400 pixels is read
  // anew once the plot is more than 100 pixels wider or narrower.
  if (std::abs(trendPixels() - pixels) > kRefetchWidthChange * pixels) requestSpan(span_->target);
}

double TrendChart::instantAtX(qreal x) const {
  const QRectF plot = plotAreaInView();
  // Before any trend is shown it maps against the target, or 0..1 with no span view at all.
  const TimeSpan shown = shownSpan().value_or(span_ ? span_->target : TimeSpan{0, 1});
  if (plot.width() <= 0) return static_cast<double>(shown.from);
  return static_cast<double>(shown.from) +
         (x - plot.left()) / plot.width() * static_cast<double>(shown.toExclusive - shown.from);
}

// The inverse of instantAtX for x; y follows the value axis as shown, so it moves with a zoom of
// the value range.
QPointF TrendChart::positionOf(double instant, double value) const {
  const QRectF plot = plotAreaInView();
  const TimeSpan shown = shownSpan().value_or(span_ ? span_->target : TimeSpan{0, 1});
  const ValueRange range = valueRange();
  const double x = plot.left() + (instant - static_cast<double>(shown.from)) /
                                     static_cast<double>(shown.toExclusive - shown.from) * plot.width();
  const double y = plot.bottom() - (value - range.low) / (range.high - range.low) * plot.height();
  return {x, y};
}

std::optional<TrendChart::SpanTarget> TrendChart::spanTargetAt(QPointF position) const {
  if (!span_ || !span_->shownQuery) return std::nullopt;
  const TrendQuery& query = *span_->shownQuery;
  const Trend& trend = span_->shown;
  const std::size_t fields = query.fields.size();
  if (trend.source == TrendSource::Records) {
    // The record drawn nearest the mouse; of equals the first.
    std::optional<SpanTarget> best;
    // Squared distances avoid square roots; the strict comparison below keeps the first of equally
    // near records.
    qreal bestDistance = kReach * kReach;
    // Only records within reach across are measured.
    const double earliest = instantAtX(position.x() - kReach);
    const double latest = instantAtX(position.x() + kReach);
    for (const TrendRecord& record : trend.records) {
      const auto instant = static_cast<double>(record.instant);
      if (instant < earliest || instant > latest) continue;
      for (std::size_t f = 0; f < fields; ++f) {
        if (!std::isfinite(record.values[f])) continue;
        const QPointF at = positionOf(static_cast<double>(record.instant), record.values[f]);
        const QPointF d = at - position;
        const qreal distance = d.x() * d.x() + d.y() * d.y();
        if (distance < bestDistance) {
          bestDistance = distance;
          best = SpanTarget{record, static_cast<int>(f), std::nullopt, nullptr};
        }
      }
    }
    return best;
  }
  // The pixel under the mouse, else the nearest drawn within reach.
  const double instant = instantAtX(position.x());
  const double share = (instant - static_cast<double>(query.from)) / static_cast<double>(query.toExclusive - query.from);
  // Example: a query of 0..3600 over 600 pixels and an instant of 1800 give a share of 0.5 and
  // pixel 300.
  const int under = static_cast<int>(std::floor(share * query.pixels));
  const TrendPixel* pixel = nullptr;
  for (const TrendPixel& candidate : trend.pixels) {
    const int distance = std::abs(candidate.pixel - under);
    if (distance > kPixelReach) continue;
    // The strict comparison keeps the first of equally near pixels.
    if (pixel == nullptr || distance < std::abs(pixel->pixel - under)) pixel = &candidate;
  }
  if (pixel == nullptr) return std::nullopt;
  const archive::PixelSpan at = archive::trendPixelSpan(query, pixel->pixel);
  const double x = (static_cast<double>(at.start) + static_cast<double>(at.end)) / 2;
  // The pixel's minimum or maximum nearest the mouse, of the nearest field.
  std::optional<PickKey> key;
  qreal bestDistance = std::numeric_limits<qreal>::infinity();
  for (std::size_t f = 0; f < fields; ++f) {
    for (const PixelExtreme extreme : {PixelExtreme::Min, PixelExtreme::Max}) {
      const double value = extreme == PixelExtreme::Min ? pixel->min[f] : pixel->max[f];
      if (!std::isfinite(value)) continue;
      // Only the vertical distance counts, as all of a pixel's extremes are drawn at the same x.
      const qreal distance = std::abs(positionOf(x, value).y() - position.y());
      if (distance < bestDistance) {
        bestDistance = distance;
        key = PickKey{pixel->pixel, static_cast<int>(f), extreme};
      }
    }
  }
  if (!key) return std::nullopt;
  // Such a target has no pick, so hovering or clicking it asks the archive nothing.
  if (pixel->count == 1 && pixel->record) {
    // A pixel of one record names it without asking the archive.
    return SpanTarget{pixel->record, key->field, std::nullopt, pixel};
  }
  return SpanTarget{std::nullopt, key->field, key, pixel};
}

// Expects a shown trend; a target without a record must carry a pixel and a pick, as spanTargetAt
// always gives.
QString TrendChart::spanHoverText(const SpanTarget& target) const {
  const TrendQuery& query = *span_->shownQuery;
  const auto caption = [&](int field) {
    return latin1Text(std::string(telemetry::fieldCaption(telemetry::fieldRange(query.type).first + query.fields[static_cast<std::size_t>(field)])));
  };
  const auto value = [&](double v) { return latin1Text(telemetry::valueText(v, decimalSeparator_)); };
  const auto recordText = [&](const TrendRecord& record, int field) {
    return tr("Reception %1  %2  %3 %4")
        .arg(record.id)
        .arg(timeText(record.instant), caption(field), value(record.values[static_cast<std::size_t>(field)]));
  };
  if (target.record) return recordText(*target.record, target.field);
  const TrendPixel& pixel = *target.pixel;
  // The span the pixel's records lie in, which the named record lies in too.
  const archive::PixelSpan at = archive::trendPixelRecords(query, span_->shown.bucketSeconds, pixel.pixel);
  const auto f = static_cast<std::size_t>(target.field);
  QString text = tr("%1 records  %2 to %3  %4 from %5 to %6")
                     .arg(pixel.count)
                     .arg(timeText(at.start), timeText(at.end - 1), caption(target.field), value(pixel.min[f]),
                          value(pixel.max[f]));
  const bool lowest = target.pick->extreme == PixelExtreme::Min;
  const auto found = span_->picks.find(*target.pick);
  // No answer yet gives a reading line; an answer naming no record adds no line at all.
  if (found == span_->picks.end()) {
    text += QLatin1Char('\n') + (lowest ? tr("Lowest: reading\u2026") : tr("Highest: reading\u2026"));
  } else if (found->second) {
    text += QLatin1Char('\n') + (lowest ? tr("Lowest: ") : tr("Highest: ")) + recordText(*found->second, target.field);
  }
  return text;
}

void TrendChart::requestPick(const PickKey& key) {
  if (!fetcher_ || !span_ || !span_->shownQuery) return;
  // The fetcher's request number leads the answer back to its pick in pickArrived.
  const std::uint64_t request = fetcher_->requestPick(*span_->shownQuery, span_->shown.bucketSeconds, key.pixel, key.field, key.extreme);
  span_->pickRequests[request] = key;
}

void TrendChart::pickArrived(std::uint64_t request, const std::optional<TrendRecord>& record) {
  if (!span_) return;
  const auto asked = span_->pickRequests.find(request);
  if (asked == span_->pickRequests.end()) return;  // of a trend no longer shown
  const PickKey key = asked->second;
  span_->pickRequests.erase(asked);
  // An answer of no record is kept too, so spanHover does not ask for it again.
  span_->picks[key] = record;
  // The text is refreshed only while the hover still names this pick.
  if (span_->hoverPick == key) {
    if (const std::optional<SpanTarget> target = spanTargetAt(viewport()->mapFromGlobal(QCursor::pos()));
        target && target->pick == key) {
      hoverText_ = plainToolTip(spanHoverText(*target));
      showHoverText();
    } else {
      // The mouse is elsewhere (or there is no real cursor): the text follows the pixel.
      std::optional<SpanTarget> kept;
      // The pixel is looked up by number in the shown trend; the text is updated but not shown, as
      // the mouse is not over it.
      for (const TrendPixel& pixel : span_->shown.pixels) {
        if (pixel.pixel == key.pixel) kept = SpanTarget{std::nullopt, key.field, key, &pixel};
      }
      if (kept) hoverText_ = plainToolTip(spanHoverText(*kept));
    }
  }
  // A click waiting on this pick completes now, but only when the archive named a record.
  if (span_->clickPick == key) {
    span_->clickPick.reset();
    if (record) emit receptionClicked(span_->whole.type, record->id);
  }
}

void TrendChart::spanHover(QPointF position) {
  const std::optional<SpanTarget> target = spanTargetAt(position);
  if (!target) {
    span_->hoverPick.reset();
    hoverText_.clear();
    QToolTip::hideText();
    return;
  }
  span_->hoverPick = target->pick;
  // A pick is requested only while no answer for it is stored.
  if (target->pick && !span_->picks.contains(*target->pick)) requestPick(*target->pick);
  hoverText_ = plainToolTip(spanHoverText(*target));
  showHoverText();
}

void TrendChart::spanClick(QPointF position) {
  const std::optional<SpanTarget> target = spanTargetAt(position);
  if (!target) return;
  if (target->record) {
    emit receptionClicked(span_->whole.type, target->record->id);
    return;
  }
  const auto found = span_->picks.find(*target->pick);
  if (found != span_->picks.end()) {
    if (found->second) emit receptionClicked(span_->whole.type, found->second->id);
    return;
  }
  // Chosen once the archive names the pixel's record, by the same rule as the hover.
  span_->clickPick = target->pick;
  span_->hoverPick = target->pick;
  requestPick(*target->pick);
}

bool TrendChart::spanMousePress(QMouseEvent* event) {
  if (!span_) return false;
  // Only a left press inside the plot arms a drag or click; every press is accepted and kept from
  // the base view.
  if (event->button() == Qt::LeftButton && plotAreaInView().contains(event->position())) {
    bandOrigin_ = event->position().toPoint();
    spanDrag_ = false;
  }
  event->accept();
  return true;
}

bool TrendChart::spanMouseMove(QMouseEvent* event) {
  if (!span_) return false;
  const QPoint here = event->position().toPoint();
  if (bandOrigin_ && (event->buttons() & Qt::LeftButton)) {
    // Until the mouse has moved across by the drag distance the press still counts as a click.
    if (!spanDrag_ && std::abs(here.x() - bandOrigin_->x()) < QApplication::startDragDistance()) return true;
    spanDrag_ = true;
    // The band spans the plot's height: it chooses a time span.
    const QRect plot = plotAreaInView().toAlignedRect();
    // The band's moving edge stays within the plot horizontally.
    const int x = std::clamp(here.x(), plot.left(), plot.right());
    band_->setGeometry(QRect(QPoint(std::min(x, bandOrigin_->x()), plot.top()),
                             QPoint(std::max(x, bandOrigin_->x()), plot.bottom())));
    band_->show();
    return true;
  }
  // Without a left drag under way, a move is a hover.
  spanHover(event->position());
  return true;
}

bool TrendChart::spanMouseRelease(QMouseEvent* event) {
  if (!span_) return false;
  // Other buttons end nothing: an armed drag survives a right release.
  if (event->button() != Qt::LeftButton) return true;
  if (bandOrigin_ && spanDrag_) {
    const QRect band = band_->geometry();
    const double from = instantAtX(band.left());
    // QRect's right edge is inclusive, so one more pixel covers the band's last column; floor and
    // ceil widen the span to whole seconds around it.
    const double to = instantAtX(band.right() + 1);
    zoomToSpan({static_cast<std::int64_t>(std::floor(from)), static_cast<std::int64_t>(std::ceil(to))});
  } else if (bandOrigin_) {
    spanClick(event->position());
  }
  band_->hide();
  bandOrigin_.reset();
  spanDrag_ = false;
  return true;
}

void TrendChart::keyPressEvent(QKeyEvent* event) {
  if (!span_) {
    QChartView::keyPressEvent(event);
    return;
  }
  switch (event->key()) {
    // Escape, the arrows and Home are handled only over an archive span; other keys go to the base
    // view unaccepted here.
    case Qt::Key_Escape:
      cancelFetch();
      break;
    case Qt::Key_Left:
      panBy(-kPanPerKey);
      break;
    case Qt::Key_Right:
      panBy(kPanPerKey);
      break;
    case Qt::Key_Home:
      showWholeSpan();
      break;
    default:
      QChartView::keyPressEvent(event);
      return;
  }
  event->accept();
}

}  // namespace vornal::view
