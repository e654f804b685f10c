#pragma once

#include <array>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>

#include "export/tlm_report.h"
#include "limits/limits.h"
#include "telemetry/beacon_definitions.h"
#include "telemetry/record_store.h"

class QCheckBox;
class QEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QScrollBar;

namespace vornal::document {
class DecoderDocument;
}

namespace vornal::view {

class TrendChart;

// The controls the viewer drives. The window lays them out and hands them over
// once; from then on only the viewer writes them. Every pointer is required.
// The viewer marks the selected value box through its palette (QPalette::Base),
// so the value boxes must not be coloured by a style sheet.
struct ViewerControls {
  std::array<QLineEdit*, telemetry::kFieldCount> valueBoxes{};       // Text1
  std::array<QRadioButton*, telemetry::kFieldCount> fieldButtons{};  // Option1, the captions
  std::array<QLabel*, telemetry::kFieldCount> unitLabels{};          // Label2
  QLabel* timeSpanLabel = nullptr;   // Label3
  QLabel* obcTimeLabel = nullptr;    // Label7
  QLabel* rxTimeLabel = nullptr;     // Label10
  QLineEdit* positionBox = nullptr;  // Text2
  QScrollBar* recordSlider = nullptr;  // HScroll1
  QGroupBox* chartFrame = nullptr;   // Frame1, its title names the charted field
  QCheckBox* barStyleBox = nullptr;  // Check1, "B"
  TrendChart* chart = nullptr;       // MSChart1
};

// The record display, the record slider, the field selection and the chart
// behind them. The viewer only reads the store; it connects the slider, the
// option buttons and the bar box itself, and follows a document through
// subscribe(). Whether the chart shows the selected field alone or its vector
// is the viewer's own state, so that a re-plot draws the same kind again.
class RecordViewer : public QObject {
  Q_OBJECT

 public:
  RecordViewer(const ViewerControls& controls, const telemetry::RecordStore& store,
               char decimalSeparator, QObject* parent = nullptr);

  // Follows the document: a new import clears the value boxes and writes the
  // captions again, every read file refreshes as importFileDone() does, and
  // live records move the display on (see showAppendedRecords).
  void subscribe(const document::DecoderDocument& document);

  // Every value box shows record `position` of its own type; the time labels
  // follow the selected field's type. A position outside 1..1000 changes nothing.
  void showRecord(int position);

  // The slider's range follows the selected type; position text and record follow.
  void sliderMoved();

  // Marks the field, names it above the chart, sets the slider's range, shows
  // the record and charts the field, or with triadRequested its vector (a field
  // outside every vector then leaves the chart as it is).
  void selectField(telemetry::FieldIndex field, bool triadRequested = false);

  telemetry::FieldIndex selectedField() const { return selectedField_; }

  // The refresh at the end of every imported file: arrow cursor, field 5
  // selected and charted alone, its option button set, and the slider run.
  void importFileDone();

  static constexpr telemetry::FieldIndex kImportField{5};

 public slots:
  // A reception of the archive span on show (a chart's click on it): the
  // slider moves to its record when it is of the selected field's type.
  void showReception(telemetry::BeaconType type, qint64 id);

 public:
  // Captions and units from the catalogue, every value box empty.
  void clearValues();

  // Records appended to a running import: range, position text and the record
  // at the slider; a slider on the last record follows the newest one, one the
  // user has moved back, or is dragging, stays where it is. The chart is left
  // for replot().
  void showAppendedRecords();

  // Draws the chart again from the store: the selected field alone, or its
  // vector when the vector was asked for.
  void replot();
  bool chartsVector() const { return chartsVector_; }

  // What the value boxes show at this moment, byte for byte as Latin-1,
  // including a text the user typed into one.
  exports::ShownValues shownValues() const;

  // Checks every record on show against these limits from now on: a value
  // box beyond a yellow or red limit takes that colour (the tooltip names the
  // limit and by how much), and the chart draws the charted field's limits.
  // nullptr or an empty table: every box and the chart as without limits.
  // The table must outlive the viewer or the next call.
  void setLimits(const limits::LimitTable* table);
  // The level of the value on show in a field's box.
  limits::Level limitLevel(telemetry::FieldIndex field) const { return levels_[field.slot()]; }
  // The fields whose value on show is out of limits, in field order.
  const std::vector<telemetry::FieldIndex>& fieldsOutOfLimits() const { return outOfLimits_; }

 signals:
  // The values on show were checked again (while limits are set): a new
  // record, an import started.
  void limitsChecked();

 protected:
  // Reads the click's own state on the option buttons: Shift held, or the
  // right mouse button, asks for the vector.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void optionClicked(telemetry::FieldIndex field);
  void moveAmongVisibleOptions(QRadioButton* from, int key);
  // Enter in the position box: a record position of the selected type moves
  // the slider there; any other text gives way to the current position.
  void positionEntered();
  // The record slider's keys: arrows one record, Page ten, Home/End the ends.
  bool sliderKey(int key);
  void redrawChart();
  int sliderPosition() const;
  // The records on show: the document's (a span's read on demand) once
  // subscribed, the store's before.
  int recordCount(telemetry::BeaconType type) const;
  std::optional<telemetry::RecordView> recordAt(telemetry::BeaconType type, int position) const;
  int setSliderMaximum(telemetry::BeaconType type);
  void setPositionText(int position, int maximum);

  // The records at the position on show, checked: only the fields that have
  // limits are visited, and only a box whose level changes is repainted.
  void checkLimits(telemetry::RecordPosition at);
  void clearLimitLevels();
  QColor boxColour(telemetry::FieldIndex field) const;
  void setChartLimits(telemetry::FieldIndex field);

  ViewerControls c_;
  const telemetry::RecordStore* store_;  // the document's records on show
  const document::DecoderDocument* document_ = nullptr;
  char decimalSeparator_ = '.';
  // The chart frame's caption names what the chart draws: its field, or the
  // three fields of its vector.
  void showChartCaption();

  telemetry::FieldIndex selectedField_{0};
  bool chartsVector_ = false;
  int shownCount_ = 0;  // records of the selected type when the slider's range was last set
  bool shiftAtClick_ = false;
  static constexpr telemetry::FieldIndex kNoField{-1};
  telemetry::FieldIndex rightPressed_ = kNoField;  // option button under a right press
  telemetry::FieldIndex chartedField_ = kNoField;  // the field (or vector's field) the chart shows
  const limits::LimitTable* limits_ = nullptr;     // nullptr: no limits, nothing checked
  std::array<limits::Level, telemetry::kFieldCount> levels_{};
  std::vector<telemetry::FieldIndex> outOfLimits_;
  // Each box's source text, for the tooltips that limits rewrite at every record.
  std::array<QString, telemetry::kFieldCount> sources_;
};

}  // namespace vornal::view
