#pragma once

#include <array>

#include <QObject>

#include "telemetry/field_catalogue.h"
#include "telemetry/record_store.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QScrollBar;

namespace vornal::view {

class TrendChart;

// The main window's controls that the viewer reads and writes. The window owns
// them; the viewer only holds pointers.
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

}  // namespace vornal::view
