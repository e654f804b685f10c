#pragma once

#include <optional>
#include <span>

#include <QChartView>
#include <QColor>
#include <QList>
#include <QStringList>

#include "telemetry/field_catalogue.h"
#include "telemetry/record_store.h"
#include "view/view_logic.h"

class QCategoryAxis;
class QValueAxis;

namespace vornal::view {

// The trend chart (MSChart1): one field, or the three components of a vector,
// over all records of one beacon type, one category row per record in record
// order. The row axis labels a row with the time of day of its reception.
class TrendChart : public QChartView {
  Q_OBJECT

 public:
  explicit TrendChart(QWidget* parent = nullptr);

  // One series: bars while `bar` is set, else a heavy line. The style is kept
  // for the vectors drawn after it.
  void plotField(const telemetry::RecordStore& store, telemetry::FieldIndex field, bool bar);

  // Three series in the vector colours, over the records of selectedField's
  // type, in the style of the last plotField.
  void plotTriad(const telemetry::RecordStore& store, const Triad& fields,
                 telemetry::FieldIndex selectedField);

  // What the chart holds now.
  int rowCount() const { return rowLabels_.size(); }
  int seriesCount() const;
  QStringList seriesNames() const;
  QList<qreal> seriesValues(int series) const;  // one value per row
  QColor seriesColor(int series) const;
  bool barStyle() const { return bar_; }
  const QStringList& rowLabels() const { return rowLabels_; }  // row 1 first
  std::optional<int> labelStep() const { return labelStep_; }  // nothing: automatic
  QList<int> labelledRows() const;  // the rows that carry a label and a tick

  static constexpr QColor kTriadColours[3] = {
      QColor(70, 130, 180), QColor(34, 139, 34), QColor(176, 48, 96)};

 private:
  void plot(const telemetry::RecordStore& store, telemetry::BeaconType type,
            std::span<const telemetry::FieldIndex> fields, const QColor* colours);
  void layoutRowAxis(bool newRows);

  QValueAxis* valueAxis_ = nullptr;
  QCategoryAxis* rowAxis_ = nullptr;
  bool bar_ = true;  // the bar box is ticked at start-up
  QStringList rowLabels_;
  std::optional<int> labelStep_;
  qreal widestLabel_ = 0;
  int axisStep_ = 0;   // rows from one row label to the next, as laid out
  int axisAngle_ = 0;  // of the row labels, as laid out
};

}  // namespace vornal::view
