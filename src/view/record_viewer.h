#pragma once

#include <array>

#include <QObject>
#include <QString>

#include "telemetry/beacon_definitions.h"
#include "telemetry/record_store.h"

class QCheckBox;
class QEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QScrollBar;

namespace vornal::view {

class TrendChart;

// The main window's controls that the viewer reads and writes. The window owns
// them; the viewer only holds pointers. A null pointer is skipped.
// The viewer marks the selected value box through its palette (QPalette::Base),
// so the value boxes must not be coloured by a style sheet.
struct ViewerWidgets {
  std::array<QLineEdit*, telemetry::kFieldCount> text1{};       // value boxes
  std::array<QRadioButton*, telemetry::kFieldCount> option1{};  // field captions
  std::array<QLabel*, telemetry::kFieldCount> label2{};         // units
  QLabel* label3 = nullptr;      // time span
  QLabel* label7 = nullptr;      // on-board time
  QLabel* label10 = nullptr;     // reception time
  QLineEdit* text2 = nullptr;    // position text
  QScrollBar* hScroll1 = nullptr;
  QGroupBox* frame1 = nullptr;
  QCheckBox* check1 = nullptr;   // bar style
  TrendChart* chart = nullptr;   // MSChart1
};

// The record display, the record slider, the field selection and the chart
// behind them. The viewer only reads the store; it connects the slider, the
// option buttons and the bar box itself, so the window only has to call
// importFileDone() at the end of every imported file.
class RecordViewer : public QObject {
  Q_OBJECT

 public:
  // decimalSeparator: QLocale::system().decimalPoint(); a separator that is not
  // one Latin-1 character falls back to ".".
  RecordViewer(const ViewerWidgets& widgets, const telemetry::RecordStore& store,
               const QString& decimalSeparator, QObject* parent = nullptr);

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

 protected:
  // Reads the click's own state on the option buttons: Shift held, or the
  // right mouse button, asks for the vector.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void optionClicked(telemetry::FieldIndex field);
  void redrawChart();
  int sliderPosition() const;
  int setSliderMaximum(telemetry::BeaconType type);
  void setPositionText(int position, int maximum);

  ViewerWidgets w_;
  const telemetry::RecordStore& store_;
  char decimalSeparator_ = '.';
  telemetry::FieldIndex selectedField_{0};
  bool shiftAtClick_ = false;
  static constexpr telemetry::FieldIndex kNoField{-1};
  telemetry::FieldIndex rightPressed_ = kNoField;  // option button under a right press
};

}  // namespace vornal::view
