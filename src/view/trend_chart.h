#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <QChartView>
#include <QColor>
#include <QList>
#include <QStringList>

#include "archive/trend.h"
#include "archive/trend_pick.h"
#include "document/archive_span.h"
#include "limits/limits.h"
#include "telemetry/beacon_definitions.h"
#include "telemetry/record_store.h"
#include "view/view_logic.h"

class QBarSet;
class QCategoryAxis;
class QLabel;
class QRubberBand;
class QValueAxis;

namespace vornal::document {
class TrendFetcher;
}

namespace vornal::view {

// The trend chart (MSChart1): one field, or the three components of a vector,
// over all records of one beacon type, one category row per record in record
// order. The row axis labels a row with the time of day of its reception.
//
// Working with it: a point or bar under the mouse names its record position,
// reception time and value; a click on one reports its record position; the
// wheel (about the mouse) and a vertical drag zoom the value axis, a
// double-click shows the full range again; the context menu saves the chart
// as a PNG image.
//
// Over an archive span the chart draws on a time axis instead: the archive's
// trend of the field, read on a thread of its own, reduced to a minimum and
// maximum per pixel, or the records themselves once few enough are in view
// (see TrendChart::plotSpan).
class TrendChart : public QChartView {
  Q_OBJECT

 public:
  // The archive span on show, or nullptr when the records on show are a
  // file's or a live pass's.
  using SpanSource = std::function<const document::ArchiveSpan*()>;
  void setSpanSource(SpanSource source) { spanSource_ = std::move(source); }

  // Chooses the file for "Save Chart as PNG…"; an empty name means cancelled.
  // The chart asks a save-file dialog unless another chooser is set.
  using SaveFileChooser = std::function<QString(QWidget* parent)>;

  explicit TrendChart(QWidget* parent = nullptr);
  ~TrendChart() override;

  // Of the values in the point tooltips; "." until set.
  void setDecimalSeparator(char separator) { decimalSeparator_ = separator; }
  void setSaveFileChooser(SaveFileChooser chooser) { chooseSaveFile_ = std::move(chooser); }
  // Where the save dialog starts before any picture was saved: the folder of
  // the input on show (empty: the working folder).
  using FolderSource = std::function<QString()>;
  void setInputFolder(FolderSource folder) { inputFolder_ = std::move(folder); }

  // One series: bars while `bar` is set, else a heavy line. The style is kept
  // for the vectors drawn after it.
  void plotField(const telemetry::RecordStore& store, telemetry::FieldIndex field, bool bar);

  // The limits of the fields plotted next by plotField: each limit a
  // horizontal line (yellow, red) and every point beyond one marked in its
  // colour; the value axis takes the limits in. Nothing is drawn for a vector.
  void setLimits(std::optional<limits::FieldLimits> fieldLimits) { limits_ = fieldLimits; }
  // The limits drawn now, as values, lowest first; and the rows (1 = first)
  // marked beyond a yellow and beyond a red limit.
  QList<qreal> limitLineValues() const;
  QList<int> rowsBeyondLimits(limits::Level level) const;

  // Three series in the vector colours, over the records of selectedField's
  // type, in the style of the last plotField.
  void plotTriad(const telemetry::RecordStore& store, const Triad& fields,
                 telemetry::FieldIndex selectedField);

  // What the chart holds now.
  int rowCount() const { return static_cast<int>(rxEnds_.size()); }
  int seriesCount() const;
  QStringList seriesNames() const;
  QList<qreal> seriesValues(int series) const;  // one value per row
  QColor seriesColor(int series) const;
  bool barStyle() const { return bar_; }
  // A row's label is worked out when asked: a million rows would make a
  // million texts of which the axis shows a few dozen.
  QString rowLabel(int row) const;  // row 1..rowCount()
  QStringList rowLabels() const;    // row 1 first
  std::optional<int> labelStep() const { return labelStep_; }  // nothing: automatic
  QList<int> labelledRows() const;  // the rows that carry a label and a tick

  // The value axis as shown, and as every new plot and a double-click show it.
  ValueRange valueRange() const;
  ValueRange fullValueRange() const { return fullRange_; }
  void showFullValueRange();

  // The title of a saved picture (chartTitle of the plotted fields and rows).
  const QString& pictureTitle() const { return pictureTitle_; }

  // Asks for a file name and writes the chart there as a PNG image; the
  // outcome is reported through statusReported.
  void saveChartAsPng();
  // Writes the chart as drawn now, replacing `path` only once the whole image
  // is written; gives "<path> could not be written: <reason>" on failure.
  std::optional<QString> writePng(const QString& path);

  // -- over an archive span --
  struct TimeSpan {
    std::int64_t from = 0;         // seconds since 1970 UTC
    std::int64_t toExclusive = 0;
    bool operator==(const TimeSpan&) const = default;
  };
  bool showsTimeAxis() const { return span_.has_value(); }
  std::optional<TimeSpan> wholeSpan() const;  // the archive span
  std::optional<TimeSpan> shownSpan() const;  // the part drawn now; nothing before the first trend
  const archive::Trend* shownTrend() const;
  // A trend is being read; the chart says so and offers Cancel.
  bool fetching() const;
  // Each reads the new span's trend; what is on show stays until it comes.
  void zoomToSpan(TimeSpan span);
  void panBy(double share);  // of the span in view, later when positive
  void showWholeSpan();
  // Drops the trend being read; the chart keeps what it shows.
  void cancelFetch();
  QStringList timeLabels() const;
  // What the mouse points at, as the tooltip says it.
  const QString& hoverText() const { return hoverText_; }
  // Where a value at an instant is drawn, in the coordinates of the viewport.
  QPointF positionOf(double instant, double value) const;

  static constexpr QColor kTriadColours[3] = {
      QColor(70, 130, 180), QColor(34, 139, 34), QColor(176, 48, 96)};

 signals:
  // A point or bar was clicked: the record position (1 = first row) it shows.
  void recordClicked(int position);
  // Over an archive span: the reception a click chose (a record, or the one
  // a reduced pixel names: always the one the hover names).
  void receptionClicked(telemetry::BeaconType type, qint64 receptionId);
  // A trend of the archive span is drawn.
  void trendShown();
  // "<path> has been written" or why it could not be.
  void statusReported(const QString& text);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  // The chart of fields over an archive span, on a time axis.
  void plotSpan(const document::ArchiveSpan& span, telemetry::BeaconType type,
                std::span<const telemetry::FieldIndex> fields, const QColor* colours);
  void requestSpan(TimeSpan span);
  void trendArrived(const archive::TrendQuery& query, const archive::Trend& trend);
  void pickArrived(std::uint64_t request, const std::optional<archive::TrendRecord>& record);
  void drawSpan();
  void layoutTimeAxis();
  void refetchForWidth();
  void showFetching(bool fetching);
  int trendPixels() const;
  double instantAtX(qreal x) const;
  // What a hover names and a click chooses at a place of the viewport.
  struct PickKey {
    int pixel = 0;
    int field = 0;
    archive::PixelExtreme extreme = archive::PixelExtreme::Min;
    bool operator==(const PickKey&) const = default;
    bool operator<(const PickKey& other) const {
      return std::tie(pixel, field, extreme) < std::tie(other.pixel, other.field, other.extreme);
    }
  };
  struct SpanTarget {
    std::optional<archive::TrendRecord> record;  // a record drawn as itself
    int field = 0;                               // of the record's value named
    std::optional<PickKey> pick;                 // else a reduced pixel's extreme
    const archive::TrendPixel* pixel = nullptr;
  };
  std::optional<SpanTarget> spanTargetAt(QPointF position) const;
  void spanHover(QPointF position);
  void spanClick(QPointF position);
  QString spanHoverText(const SpanTarget& target) const;
  void requestPick(const PickKey& key);
  bool spanMousePress(QMouseEvent* event);
  bool spanMouseMove(QMouseEvent* event);
  bool spanMouseRelease(QMouseEvent* event);

  struct SpanView {
    archive::TrendQuery whole;  // type, fields, station and the whole span
    std::vector<QColor> colours;
    std::optional<archive::TrendQuery> shownQuery;
    archive::Trend shown;
    TimeSpan target;  // the span asked for last (shown, or being read)
    std::map<PickKey, std::optional<archive::TrendRecord>> picks;  // of the trend shown
    std::map<std::uint64_t, PickKey> pickRequests;
    std::optional<PickKey> hoverPick;
    std::optional<PickKey> clickPick;
    QStringList labels;
  };
  SpanSource spanSource_;
  std::optional<SpanView> span_;
  std::unique_ptr<document::TrendFetcher> fetcher_;
  QWidget* fetchBar_ = nullptr;  // "Reading the archive…" and Cancel
  bool spanDrag_ = false;

  void plot(const telemetry::RecordStore& store, telemetry::BeaconType type,
            std::span<const telemetry::FieldIndex> fields, const QColor* colours);
  void layoutRowAxis(bool newRows);
  static void clampToAxis(const QList<QAbstractSeries*>& series, ValueRange axis);
  void connectPoints(QAbstractSeries* series, int seriesIndex);
  void connectBars(QBarSet* set, int seriesIndex);
  void pointHovered(int seriesIndex, int row, bool entered);
  void pointClicked(int row);
  void showHoverText();
  QRectF plotAreaInView() const;
  double valueAtY(qreal y) const;
  void setValueRange(ValueRange range);

  // Lines and markers of the limits of a single field, after its own series.
  QList<QAbstractSeries*> limitSeries(int rows, const std::vector<double>& cells);

  std::optional<limits::FieldLimits> limits_;
  QList<QAbstractSeries*> limitLines_;
  QList<QAbstractSeries*> limitMarks_;  // yellow, red
  QValueAxis* valueAxis_ = nullptr;
  QCategoryAxis* rowAxis_ = nullptr;
  bool bar_ = true;  // the bar box is ticked at start-up
  std::optional<int> labelStep_;
  qreal widestLabel_ = 0;
  int axisStep_ = 0;   // rows from one row label to the next, as laid out
  int axisAngle_ = 0;  // of the row labels, as laid out

  std::string_view rxTimestamp(std::size_t row) const;  // row 0 first

  // What the point tooltips name, per row: the cells as stored, before bars
  // replace what they cannot draw, and the full reception times, back to back
  // in one text (copied, as the store may change before the next plot).
  std::vector<std::vector<double>> cells_;
  std::string rxTexts_;
  std::vector<std::size_t> rxEnds_;  // per row: where its reception time ends
  std::int64_t rowSpan_ = 0;         // seconds from the first row to the last, for the labels
  char decimalSeparator_ = '.';
  ValueRange fullRange_{0, 1};
  QString pictureTitle_;
  QString hoverText_;  // of the point under the mouse; empty when there is none

  // The value-range drag: armed by a press in the plot area, shown once the
  // mouse has moved far enough to be no click.
  QRubberBand* band_ = nullptr;
  std::optional<QPoint> bandOrigin_;

  SaveFileChooser chooseSaveFile_;
  FolderSource inputFolder_;
  QString lastPngFolder_;  // of the picture saved last
};

}  // namespace vornal::view
