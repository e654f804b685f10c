#include "view/trend_chart.h"

#include "view/decimation.h"

#include <QApplication>
#include <QBarSeries>
#include <QBarSet>
#include <QBuffer>
#include <QCategoryAxis>
#include <QChart>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QHash>
#include <QImage>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMenu>
#include <QMouseEvent>
#include <QPen>
#include <QPixmap>
#include <QRubberBand>
#include <QScatterSeries>
#include <QToolTip>
#include <QValueAxis>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "document/trend_fetcher.h"
#include "export/output_files.h"
#include "telemetry/value_text.h"
#include "view/shown_text.h"

namespace vornal::view {

using telemetry::BeaconType;
using telemetry::FieldIndex;
using telemetry::RecordStore;

namespace {

// The line is drawn markedly heavier than the one-pixel edges of the bars.
constexpr qreal kLinePenWidth = 3.0;
constexpr qreal kBarPenWidth = 1.0;
constexpr qreal kBarWidth = 0.8;  // share of a row that its bars fill
constexpr QColor kSingleColour = TrendChart::kTriadColours[0];
// Room between two neighbouring row labels, in pixels.
constexpr qreal kLabelGap = 8.0;
constexpr int kUpright = -90;

// One wheel notch (120 eighths of a degree) narrows the value range by this.
constexpr qreal kWheelZoomPerNotch = 1.25;
constexpr qreal kWheelNotch = 120.0;

// A point's tooltip stays while the mouse rests on the point; leaving it hides it.
constexpr int kHoverTextMilliseconds = 60 * 60 * 1000;

QString latin1(std::string_view text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QString askPngFileName(QWidget* parent, const QString& folder) {
  QFileDialog dialog(parent, QObject::tr("Save Chart as PNG"), folder,
                     QObject::tr("PNG image (*.png)"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // A name typed without an extension gets one before the dialog asks
  // whether to replace an existing file, so it asks about the right file.
  dialog.setDefaultSuffix(QStringLiteral("png"));
  dialog.selectFile(QStringLiteral("chart.png"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

// Row labels repeat (beacons of one second, missing timestamps), but an axis
// category needs a label of its own: repeats get zero-width spaces appended,
// which draw as nothing. An empty label would be taken for the axis start, so
// it gets one too.
constexpr QChar kZeroWidthSpace(0x200B);

QString distinctLabel(const QString& label, QHash<QString, int>& seen) {
  int& repeats = seen[label];
  const int pad = repeats + (label.isEmpty() ? 1 : 0);
  ++repeats;
  // Category labels are drawn as rich text; a timestamp is plain bytes.
  return label.toHtmlEscaped() + QString(pad, kZeroWidthSpace);
}

// Cells that are not finite get no point and no bar: the chart cannot place them.
bool drawable(double value) { return std::isfinite(value); }

}  // namespace

TrendChart::TrendChart(QWidget* parent) : QChartView(parent) {
  setObjectName(QStringLiteral("MSChart1"));
  QChart* c = chart();
  c->setMargins(QMargins(2, 2, 2, 2));
  c->setBackgroundRoundness(0);
  c->legend()->setAlignment(Qt::AlignTop);
  c->legend()->setVisible(false);

  valueAxis_ = new QValueAxis;
  c->addAxis(valueAxis_, Qt::AlignLeft);
  rowAxis_ = new QCategoryAxis;
  c->addAxis(rowAxis_, Qt::AlignBottom);

  // Which rows (or instants) get a label depends on the width they share.
  connect(c, &QChart::plotAreaChanged, this, [this] {
    if (span_) {
      layoutTimeAxis();
      refetchForWidth();
    } else {
      layoutRowAxis(false);
    }
  });

  band_ = new QRubberBand(QRubberBand::Rectangle, viewport());
  band_->hide();
}

TrendChart::~TrendChart() = default;

void TrendChart::plotField(const RecordStore& store, FieldIndex field, bool bar) {
  const std::optional<BeaconType> type = telemetry::beaconTypeOf(field);
  if (!type) return;
  bar_ = bar;
  const FieldIndex fields[] = {field};
  if (const document::ArchiveSpan* span = spanSource_ ? spanSource_() : nullptr) {
    plotSpan(*span, *type, fields, nullptr);
    return;
  }
  plot(store, *type, fields, nullptr);
}

void TrendChart::plotTriad(const RecordStore& store, const Triad& fields,
                           FieldIndex selectedField) {
  const std::optional<BeaconType> type = telemetry::beaconTypeOf(selectedField);
  if (!type) return;
  if (const document::ArchiveSpan* span = spanSource_ ? spanSource_() : nullptr) {
    plotSpan(*span, *type, fields, kTriadColours);
    return;
  }
  plot(store, *type, fields, kTriadColours);
}

void TrendChart::plot(const RecordStore& store, BeaconType type,
                      std::span<const FieldIndex> fields, const QColor* colours) {
  QChart* c = chart();
  c->removeAllSeries();
  // A file's or a live pass's records: the archive's trend is no longer read.
  fetcher_.reset();
  span_.reset();
  showFetching(false);

  const int rows = store.recordCount(type);
  const int seriesCount = static_cast<int>(fields.size());
  labelStep_ = axisLabelStep(rows, seriesCount);

  // Gather each series' cells first, so that the chart gets each whole.
  std::vector<QList<qreal>> cells(fields.size());
  for (auto& column : cells) column.reserve(rows);
  rxTexts_.clear();
  rxEnds_.clear();
  rxEnds_.reserve(static_cast<std::size_t>(rows));
  qreal low = std::numeric_limits<qreal>::infinity();
  qreal high = -low;
  // Rows spanning days are labelled with their day, spanning months with their date.
  const auto firstRecord = store.recordAt(type, telemetry::RecordPosition(1));
  const auto lastRecord = store.recordAt(type, telemetry::RecordPosition(std::max(rows, 1)));
  rowSpan_ = firstRecord && lastRecord ? timeSpanSeconds(firstRecord->rxTimestamp(), lastRecord->rxTimestamp()) : 0;
  if (firstRecord) rxTexts_.reserve(static_cast<std::size_t>(rows) * (firstRecord->rxTimestamp().size() + 1));
  for (int row = 1; row <= rows; ++row) {
    const std::optional<telemetry::RecordView> record = store.recordAt(type, telemetry::RecordPosition(row));
    if (!record) break;
    for (int s = 0; s < seriesCount; ++s) {
      const double value = record->value(fields[s]);
      cells[s].append(value);
      if (drawable(value)) {
        low = std::min(low, value);
        high = std::max(high, value);
      }
    }
    rxTexts_ += record->rxTimestamp();
    rxEnds_.push_back(rxTexts_.size());
  }
  const auto shownRows = rxEnds_.size();

  std::string captions;
  for (const FieldIndex field : fields) {
    if (!captions.empty()) captions += ", ";
    captions += telemetry::fieldCaption(field);
  }
  const std::string title =
      chartTitle(captions, telemetry::fieldUnit(fields.front()), static_cast<int>(shownRows),
                 shownRows == 0 ? std::string_view() : rxTimestamp(0),
                 shownRows == 0 ? std::string_view() : rxTimestamp(shownRows - 1));
  pictureTitle_ = latin1(title);

  cells_.assign(cells.size(), {});
  for (std::size_t s = 0; s < cells.size(); ++s) cells_[s].assign(cells[s].begin(), cells[s].end());

  QList<QAbstractSeries*> added;
  // Beyond a bar per pixel column, a line through each column's extremes.
  const int columns = static_cast<int>(c->plotArea().width() > 0 ? c->plotArea().width() : width());
  const bool bars = drawsBars(bar_, static_cast<std::size_t>(rows), columns);
  if (bars) {
    auto* series = new QBarSeries;
    series->setBarWidth(kBarWidth);
    for (int s = 0; s < seriesCount; ++s) {
      const std::string_view caption = telemetry::fieldCaption(fields[s]);
      auto* set = new QBarSet(QString::fromLatin1(caption.data(), static_cast<qsizetype>(caption.size())));
      const QColor colour = colours != nullptr ? colours[s] : kSingleColour;
      set->setColor(colour);
      set->setPen(QPen(colour.darker(130), kBarPenWidth));
      for (qreal& value : cells[s]) {
        if (!drawable(value)) value = 0;
      }
      set->append(cells[s]);
      series->append(set);
      connectBars(set, s);
    }
    added.append(series);
  } else {
    for (int s = 0; s < seriesCount; ++s) {
      auto* series = new QLineSeries;
      const std::string_view caption = telemetry::fieldCaption(fields[s]);
      series->setName(QString::fromLatin1(caption.data(), static_cast<qsizetype>(caption.size())));
      QPen pen(colours != nullptr ? colours[s] : kSingleColour, kLinePenWidth);
      pen.setJoinStyle(Qt::RoundJoin);
      series->setPen(pen);
      QList<QPointF> points;
      for (const std::size_t i : decimateRows(cells_[s], columns)) {
        if (drawable(cells_[s][i])) points.append(QPointF(static_cast<qreal>(i), cells_[s][i]));
      }
      series->replace(points);
      connectPoints(series, s);
      added.append(series);
    }
  }

  // The value axis spans the data; bars grow from zero, so zero stays in view.
  if (bars && low <= high) {
    low = std::min(low, 0.0);
    high = std::max(high, 0.0);
  }
  limitLines_.clear();
  limitMarks_.clear();
  if (limits_ && seriesCount == 1) {
    // The limits stay in view, so that a value near one is seen to be near.
    for (const double limit : {limits_->redLow, limits_->yellowLow, limits_->yellowHigh, limits_->redHigh}) {
      if (!std::isfinite(limit)) continue;
      low = std::min(low, limit);
      high = std::max(high, limit);
    }
    added.append(limitSeries(static_cast<int>(shownRows), cells_.front()));
  }
  const ValueAxisScale scale = valueAxisScale(low, high);
  valueAxis_->setRange(scale.range.low, scale.range.high);
  valueAxis_->setTickCount(scale.tickCount);
  valueAxis_->setLabelFormat(QString::fromStdString(scale.labelFormat));
  clampToAxis(added, scale.range);
  // A new plot starts unzoomed.
  fullRange_ = valueRange();
  bandOrigin_.reset();
  band_->hide();
  hoverText_.clear();
  QToolTip::hideText();

  for (QAbstractSeries* series : added) {
    c->addSeries(series);
    series->attachAxis(valueAxis_);
  }
  c->legend()->setVisible(seriesCount > 1);
  for (QAbstractSeries* series : limitLines_ + limitMarks_) {
    for (QLegendMarker* marker : c->legend()->markers(series)) marker->setVisible(false);
  }

  QFontMetricsF metrics(rowAxis_->labelsFont());
  widestLabel_ = 0;
  // Labels of one form differ little in width: beyond an import's rows, a
  // spread sample of them is measured, as shaping a million texts takes seconds.
  const int every = std::max(1, rowCount() / telemetry::kRecordCapacity);
  for (int row = 1; row <= rowCount(); row += every) {
    widestLabel_ = std::max(widestLabel_, metrics.horizontalAdvance(rowLabel(row)));
  }
  layoutRowAxis(true);
}

QList<QAbstractSeries*> TrendChart::limitSeries(int rows, const std::vector<double>& cells) {
  static constexpr QColor kYellowLimit(0xE0, 0xA0, 0x00);
  static constexpr QColor kRedLimit(0xD0, 0x20, 0x20);
  const limits::FieldLimits& fieldLimits = *limits_;
  const std::pair<double, QColor> lines[] = {{fieldLimits.redLow, kRedLimit},
                                             {fieldLimits.yellowLow, kYellowLimit},
                                             {fieldLimits.yellowHigh, kYellowLimit},
                                             {fieldLimits.redHigh, kRedLimit}};
  QList<QAbstractSeries*> added;
  for (const auto& [limit, colour] : lines) {
    if (!std::isfinite(limit)) continue;
    auto* line = new QLineSeries;
    line->setPen(QPen(colour, 1.5, Qt::DashLine));
    line->append(-0.5, limit);
    line->append(std::max(rows, 1) - 0.5, limit);
    limitLines_.append(line);
  }
  auto* yellow = new QScatterSeries;
  auto* red = new QScatterSeries;
  for (auto [marks, colour] : {std::pair{yellow, kYellowLimit}, std::pair{red, kRedLimit}}) {
    marks->setMarkerShape(QScatterSeries::MarkerShapeCircle);
    marks->setMarkerSize(7);
    marks->setColor(colour);
    marks->setBorderColor(colour.darker(150));
  }
  for (std::size_t row = 0; row < cells.size(); ++row) {
    const limits::Check check = limits::checkValue(fieldLimits, cells[row]);
    // A value that is no number has no place on the chart; its box says it.
    if (check.level == limits::Level::None || !std::isfinite(cells[row])) continue;
    (check.level == limits::Level::Red ? red : yellow)->append(static_cast<qreal>(row), cells[row]);
  }
  limitMarks_ = {yellow, red};
  added.append(limitLines_);
  added.append(limitMarks_);
  return added;
}

QList<qreal> TrendChart::limitLineValues() const {
  QList<qreal> values;
  for (QAbstractSeries* series : limitLines_) {
    if (const auto* line = qobject_cast<QLineSeries*>(series); line != nullptr && line->count() > 0) {
      values.append(line->at(0).y());
    }
  }
  return values;
}

QList<int> TrendChart::rowsBeyondLimits(limits::Level level) const {
  QList<int> rows;
  const int at = level == limits::Level::Red ? 1 : 0;
  if (level == limits::Level::None || limitMarks_.size() != 2) return rows;
  for (const QPointF& point : static_cast<const QScatterSeries*>(limitMarks_[at])->points()) {
    rows.append(static_cast<int>(point.x()) + 1);
  }
  return rows;
}

std::string_view TrendChart::rxTimestamp(std::size_t row) const {
  const std::size_t start = row == 0 ? 0 : rxEnds_[row - 1];
  return std::string_view(rxTexts_).substr(start, rxEnds_[row] - start);
}

QString TrendChart::rowLabel(int row) const {
  if (row < 1 || row > rowCount()) return {};
  return latin1(timeAxisLabel(rxTimestamp(static_cast<std::size_t>(row - 1)), rowSpan_));
}

QStringList TrendChart::rowLabels() const {
  QStringList labels;
  labels.reserve(rowCount());
  for (int row = 1; row <= rowCount(); ++row) labels.append(rowLabel(row));
  return labels;
}

void TrendChart::layoutRowAxis(bool newRows) {
  QChart* c = chart();
  const int rows = rowCount();
  qreal plotWidth = c->plotArea().width();
  if (plotWidth <= 0) plotWidth = std::max(100, width() - 80);  // not laid out yet

  const qreal rowWidth = plotWidth / std::max(rows, 1);
  const qreal lyingExtent = widestLabel_ + kLabelGap;
  // A new axis changes the plot area a little (labels reach past its ends), so
  // a mere change of width keeps the current choice unless it is clearly off;
  // otherwise two choices could take turns for ever.
  const bool keep = !newRows && axisStep_ > 0;
  const qreal slack = keep ? 1.1 : 1.0;
  int step = 1;
  int angle = 0;
  if (labelStep_) {
    step = *labelStep_;
    // A fixed step may leave too little room for lying labels: stand them up.
    const qreal room = step * rowWidth;
    const bool lying = keep && axisAngle_ == 0 ? room * slack >= lyingExtent
                                                : room >= lyingExtent * slack;
    if (!lying) angle = kUpright;
  } else {
    step = std::max(1, static_cast<int>(std::ceil(lyingExtent / rowWidth)));
    if (keep && axisStep_ * rowWidth * slack >= lyingExtent &&
        (axisStep_ - 1) * rowWidth < lyingExtent * slack) {
      step = axisStep_;
    }
  }
  if (!newRows && step == axisStep_ && angle == axisAngle_) return;
  axisStep_ = step;
  axisAngle_ = angle;

  auto* axis = new QCategoryAxis;
  axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  axis->setTruncateLabels(false);
  axis->setLabelsAngle(angle);
  axis->setGridLineVisible(false);
  axis->setLabelsFont(rowAxis_->labelsFont());
  axis->setStartValue(-0.5);
  QHash<QString, int> seen;
  for (int row = 1; row <= rows; row += step) {
    axis->append(distinctLabel(rowLabel(row), seen), row - 1);
  }
  axis->setRange(-0.5, std::max(rows, 1) - 0.5);

  const QList<QAbstractSeries*> series = c->series();
  // The chart deletes the drawing of a removed axis only later, from the event
  // loop; hidden, its labels cannot show in the meantime.
  rowAxis_->setVisible(false);
  c->removeAxis(rowAxis_);
  delete rowAxis_;
  rowAxis_ = axis;
  c->addAxis(rowAxis_, Qt::AlignBottom);
  for (QAbstractSeries* s : series) s->attachAxis(rowAxis_);
}

void TrendChart::clampToAxis(const QList<QAbstractSeries*>& series, ValueRange axis) {
  // Only values further apart than the largest double lie outside the axis.
  for (QAbstractSeries* s : series) {
    if (auto* bars = qobject_cast<QBarSeries*>(s)) {
      for (QBarSet* set : bars->barSets()) {
        for (int i = 0; i < set->count(); ++i) {
          if (set->at(i) != drawnValue(set->at(i), axis)) set->replace(i, drawnValue(set->at(i), axis));
        }
      }
    } else if (auto* line = qobject_cast<QLineSeries*>(s)) {
      QList<QPointF> points = line->points();
      bool changed = false;
      for (QPointF& point : points) {
        const double drawn = drawnValue(point.y(), axis);
        changed = changed || drawn != point.y();
        point.setY(drawn);
      }
      if (changed) line->replace(points);
    }
  }
}

int TrendChart::seriesCount() const {
  int count = 0;
  for (QAbstractSeries* series : chart()->series()) {
    if (auto* bars = qobject_cast<QBarSeries*>(series)) {
      count += bars->count();
    } else {
      ++count;
    }
  }
  return count;
}

QStringList TrendChart::seriesNames() const {
  QStringList names;
  for (QAbstractSeries* series : chart()->series()) {
    if (auto* bars = qobject_cast<QBarSeries*>(series)) {
      for (QBarSet* set : bars->barSets()) names.append(set->label());
    } else {
      names.append(series->name());
    }
  }
  return names;
}

QList<qreal> TrendChart::seriesValues(int series) const {
  QList<qreal> values;
  const QList<QAbstractSeries*> all = chart()->series();
  if (all.isEmpty()) return values;
  if (auto* bars = qobject_cast<QBarSeries*>(all.first())) {
    if (series < 0 || series >= bars->count()) return values;
    const QBarSet* set = bars->barSets().at(series);
    for (int i = 0; i < set->count(); ++i) values.append(set->at(i));
    return values;
  }
  if (series < 0 || series >= all.size()) return values;
  if (auto* line = qobject_cast<QLineSeries*>(all.at(series))) {
    for (const QPointF& point : line->points()) values.append(point.y());
  }
  return values;
}

QColor TrendChart::seriesColor(int series) const {
  const QList<QAbstractSeries*> all = chart()->series();
  if (all.isEmpty()) return {};
  if (auto* bars = qobject_cast<QBarSeries*>(all.first())) {
    if (series < 0 || series >= bars->count()) return {};
    return bars->barSets().at(series)->color();
  }
  if (series < 0 || series >= all.size()) return {};
  if (auto* line = qobject_cast<QLineSeries*>(all.at(series))) return line->color();
  return {};
}

QList<int> TrendChart::labelledRows() const {
  QList<int> rows;
  for (const QString& label : rowAxis_->categoriesLabels()) {
    rows.append(static_cast<int>(std::lround(rowAxis_->endValue(label))) + 1);
  }
  return rows;
}

ValueRange TrendChart::valueRange() const { return {valueAxis_->min(), valueAxis_->max()}; }

void TrendChart::showFullValueRange() { setValueRange(fullRange_); }

void TrendChart::setValueRange(ValueRange range) { valueAxis_->setRange(range.low, range.high); }

void TrendChart::connectPoints(QAbstractSeries* series, int seriesIndex) {
  auto* line = qobject_cast<QLineSeries*>(series);
  if (line == nullptr) return;
  // The signals give the place on the line, between two rows as often as not:
  // the nearer row is meant.
  const auto rowAt = [](const QPointF& point) { return static_cast<int>(std::lround(point.x())); };
  connect(line, &QLineSeries::hovered, this,
          [this, seriesIndex, rowAt](const QPointF& point, bool state) {
            pointHovered(seriesIndex, rowAt(point), state);
          });
  connect(line, &QLineSeries::clicked, this,
          [this, rowAt](const QPointF& point) { pointClicked(rowAt(point)); });
}

void TrendChart::connectBars(QBarSet* set, int seriesIndex) {
  connect(set, &QBarSet::hovered, this,
          [this, seriesIndex](bool state, int index) { pointHovered(seriesIndex, index, state); });
  connect(set, &QBarSet::clicked, this, [this](int index) { pointClicked(index); });
}

void TrendChart::pointHovered(int seriesIndex, int row, bool entered) {
  if (!entered) {
    hoverText_.clear();
    QToolTip::hideText();
    return;
  }
  if (seriesIndex < 0 || static_cast<std::size_t>(seriesIndex) >= cells_.size()) return;
  const std::vector<double>& column = cells_[static_cast<std::size_t>(seriesIndex)];
  if (column.empty()) return;
  row = std::clamp(row, 0, static_cast<int>(column.size()) - 1);
  const auto at = static_cast<std::size_t>(row);
  const std::string text = pointText(row + 1, rxTimestamp(at),
                                     telemetry::valueText(column[at], decimalSeparator_));
  hoverText_ = plainToolTip(singleLine(latin1(text)));
  showHoverText();
}

void TrendChart::showHoverText() {
  QToolTip::showText(QCursor::pos(), hoverText_, this, QRect(), kHoverTextMilliseconds);
}

bool TrendChart::viewportEvent(QEvent* event) {
  // The scene answers the tooltip request of a resting mouse by hiding every
  // tooltip, as its items carry none; the point under the mouse keeps its own.
  if (event->type() == QEvent::ToolTip && !hoverText_.isEmpty()) {
    showHoverText();
    return true;
  }
  return QChartView::viewportEvent(event);
}

void TrendChart::pointClicked(int row) {
  // The press that began a value-range drag is no click on a point.
  if (band_->isVisible() || rxEnds_.empty()) return;
  emit recordClicked(std::clamp(row, 0, rowCount() - 1) + 1);
}

QRectF TrendChart::plotAreaInView() const {
  return mapFromScene(chart()->mapToScene(chart()->plotArea())).boundingRect();
}

double TrendChart::valueAtY(qreal y) const {
  const QRectF plot = plotAreaInView();
  const ValueRange range = valueRange();
  if (plot.height() <= 0) return (range.low + range.high) / 2;
  const double share = (plot.bottom() - y) / plot.height();
  return range.low + share * (range.high - range.low);
}

void TrendChart::mousePressEvent(QMouseEvent* event) {
  if (spanMousePress(event)) return;
  // The points hear the press too, so that a release in place clicks them.
  QChartView::mousePressEvent(event);
  if (event->button() == Qt::LeftButton && plotAreaInView().contains(event->position())) {
    bandOrigin_ = event->position().toPoint();
  }
}

void TrendChart::mouseMoveEvent(QMouseEvent* event) {
  if (spanMouseMove(event)) return;
  QChartView::mouseMoveEvent(event);
  if (!bandOrigin_) return;
  const QPoint here = event->position().toPoint();
  if (!band_->isVisible() &&
      std::abs(here.y() - bandOrigin_->y()) < QApplication::startDragDistance()) {
    return;
  }
  // The band spans the plot's width: it chooses values, not rows.
  const QRect plot = plotAreaInView().toAlignedRect();
  const int y = std::clamp(here.y(), plot.top(), plot.bottom());
  band_->setGeometry(QRect(QPoint(plot.left(), std::min(y, bandOrigin_->y())),
                           QPoint(plot.right(), std::max(y, bandOrigin_->y()))));
  band_->show();
}

void TrendChart::mouseReleaseEvent(QMouseEvent* event) {
  if (spanMouseRelease(event)) return;
  // Runs before the band is put away, so that a drag is not taken for a click.
  QChartView::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton) return;
  if (bandOrigin_ && band_->isVisible()) {
    const QRect band = band_->geometry();
    const ValueRange chosen{valueAtY(band.bottom()), valueAtY(band.top())};
    if (usableValueRange(chosen, fullRange_)) setValueRange(chosen);
  }
  band_->hide();
  bandOrigin_.reset();
}

void TrendChart::mouseDoubleClickEvent(QMouseEvent* event) {
  // Not handed on: a double-click on a point would count as one more click.
  if (event->button() == Qt::LeftButton) {
    if (span_) showWholeSpan();
    showFullValueRange();
    event->accept();
  }
}

void TrendChart::wheelEvent(QWheelEvent* event) {
  event->accept();
  const qreal notches = event->angleDelta().y() / kWheelNotch;
  if (notches == 0) return;
  const QRectF plot = plotAreaInView();
  // Over a time axis the wheel zooms time; with Ctrl, or over the value
  // axis, it zooms the values as over records.
  if (span_ && !(event->modifiers() & Qt::ControlModifier) && event->position().x() >= plot.left()) {
    const TimeSpan now = span_->target;
    const double factor = std::pow(kWheelZoomPerNotch, notches);
    const double anchor = instantAtX(std::clamp(event->position().x(), plot.left(), plot.right()));
    const double from = anchor - (anchor - static_cast<double>(now.from)) / factor;
    const double to = anchor + (static_cast<double>(now.toExclusive) - anchor) / factor;
    zoomToSpan({static_cast<std::int64_t>(std::floor(from)), static_cast<std::int64_t>(std::ceil(to))});
    return;
  }
  const qreal y = std::clamp(event->position().y(), plot.top(), plot.bottom());
  const std::optional<ValueRange> zoomed = zoomValueRange(
      valueRange(), valueAtY(y), std::pow(kWheelZoomPerNotch, notches), fullRange_);
  if (zoomed) setValueRange(*zoomed);
}

void TrendChart::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  const QAction* save = menu.addAction(tr("Save Chart as PNG\u2026"));
  // The dialog opens once the menu is gone, not on top of it.
  if (menu.exec(event->globalPos()) == save) saveChartAsPng();
  event->accept();
}

void TrendChart::saveChartAsPng() {
  // The last picture's folder, else the input's.
  QString folder = lastPngFolder_;
  if (folder.isEmpty() && inputFolder_) folder = inputFolder_();
  const QString path = chooseSaveFile_ ? chooseSaveFile_(this) : askPngFileName(this, folder);
  if (path.isEmpty()) return;
  lastPngFolder_ = QFileInfo(path).absolutePath();
  if (const std::optional<QString> failure = writePng(path)) {
    emit statusReported(*failure);
  } else {
    const QByteArray name = QFile::encodeName(path);
    emit statusReported(QString::fromLocal8Bit(exports::writtenMessage(name.toStdString())));
  }
}

std::optional<QString> TrendChart::writePng(const QString& path) {
  const std::string name = QFile::encodeName(path).toStdString();
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  // The window names the chart in its frame's caption; a picture on its own
  // names it in a title, shown only while the picture is taken.
  chart()->setTitle(pictureTitle_.toHtmlEscaped());
  chart()->layout()->activate();
  const QImage image = grab().toImage();
  chart()->setTitle(QString());
  chart()->layout()->activate();
  if (!image.save(&buffer, "PNG")) {
    return QString::fromLocal8Bit(exports::couldNotBeWritten(name, "the image could not be encoded"));
  }
  const std::string_view bytes(png.constData(), static_cast<std::size_t>(png.size()));
  if (const std::optional<std::string> failure = exports::writeFileAtomically(name, bytes)) {
    return QString::fromLocal8Bit(*failure);
  }
  return std::nullopt;
}

}  // namespace vornal::view
