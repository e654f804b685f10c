#include "view/record_viewer.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPalette>
#include <QRadioButton>
#include <QScrollBar>

#include <algorithm>

#include "telemetry/value_text.h"
#include "view/field_source.h"
#include "view/trend_chart.h"
#include "view/view_logic.h"

namespace vornal::view {

using telemetry::BeaconType;
using telemetry::FieldIndex;
using telemetry::RecordPosition;
using telemetry::kFieldCount;

namespace {

constexpr QColor kSelectedBox(0xF0, 0xF0, 0xF0);  // the layout's grey
constexpr QColor kOtherBox(0xFF, 0xFF, 0xFF);

QString latin1(const std::string& bytes) {
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

void setBoxColour(QLineEdit* box, const QColor& colour) {
  QPalette palette = box->palette();
  if (palette.color(QPalette::Base) == colour) return;
  palette.setColor(QPalette::Base, colour);
  box->setPalette(palette);
}

// An auto-exclusive button that is set refuses to be unset directly.
void unsetOption(QRadioButton* option) {
  if (!option->isChecked()) return;
  const bool exclusive = option->autoExclusive();
  option->setAutoExclusive(false);
  option->setChecked(false);
  option->setAutoExclusive(exclusive);
}

char latin1Separator(const QString& separator) {
  if (separator.size() == 1 && separator.front().unicode() <= 0xFF) {
    return static_cast<char>(separator.front().unicode());
  }
  return '.';
}

}  // namespace

RecordViewer::RecordViewer(const ViewerWidgets& widgets, const telemetry::RecordStore& store,
                           const QString& decimalSeparator, QObject* parent)
    : QObject(parent), w_(widgets), store_(store),
      decimalSeparator_(latin1Separator(decimalSeparator)) {
  if (QScrollBar* slider = w_.hScroll1) {
    slider->setMinimum(1);
    // Change: every new position, including the slider's own clamping and,
    // while tracking, every step of a drag.
    connect(slider, &QScrollBar::valueChanged, this, &RecordViewer::sliderMoved);
    // Scroll: without tracking the value only follows at the end of a drag.
    connect(slider, &QScrollBar::sliderMoved, this, [this] {
      if (!w_.hScroll1->hasTracking()) sliderMoved();
    });
  }
  for (FieldIndex i(0); i.value < kFieldCount; ++i) {
    // Where the value comes from, so that a doubted value can be checked
    // against the frame's hex dump.
    const QString source = fieldSourceText(i);
    if (QLineEdit* box = w_.text1[i.slot()]) box->setToolTip(source);
    QRadioButton* option = w_.option1[i.slot()];
    if (option == nullptr) continue;
    option->setToolTip(source);
    connect(option, &QRadioButton::clicked, this, [this, i] { optionClicked(i); });
    option->installEventFilter(this);
  }
  if (w_.check1 != nullptr) {
    connect(w_.check1, &QCheckBox::clicked, this, &RecordViewer::redrawChart);
  }
  if (w_.chart != nullptr) {
    w_.chart->setDecimalSeparator(decimalSeparator_);
    // The slider's own signals then refresh the grid and the time labels.
    if (w_.hScroll1 != nullptr) {
      connect(w_.chart, &TrendChart::recordClicked, w_.hScroll1, &QScrollBar::setValue);
    }
  }
}

void RecordViewer::showRecord(int position) {
  if (position < 1 || position > store_.capacity()) return;
  const RecordPosition at(position);

  for (BeaconType type : telemetry::kBeaconTypes) {
    const std::optional<telemetry::RecordView> record = store_.recordAt(type, at);
    if (!record) continue;
    const telemetry::FieldRange range = telemetry::fieldRange(type);
    for (FieldIndex i = range.first; i <= range.last; ++i) {
      QLineEdit* box = w_.text1[i.slot()];
      if (box == nullptr) continue;
      const std::string text = telemetry::valueText(record->value(i), decimalSeparator_);
      // A drag rewrites every box at every step; a box whose text stays is
      // left alone, which spares its redraw.
      const QLatin1String shown(text.data(), static_cast<qsizetype>(text.size()));
      if (box->text() != shown) box->setText(shown);
    }
  }

  const std::optional<BeaconType> selected = telemetry::beaconTypeOf(selectedField_);
  if (!selected) return;
  if (const std::optional<telemetry::RecordView> record = store_.recordAt(*selected, at)) {
    if (w_.label10 != nullptr) w_.label10->setText(latin1(rxTimestampText(record->rxTimestamp())));
    if (w_.label7 != nullptr) w_.label7->setText(latin1(obcTimeText(record->obcTime())));
  }
  const int count = store_.recordCount(*selected);
  if (count >= 1 && w_.label3 != nullptr) {
    const auto first = store_.recordAt(*selected, RecordPosition(1));
    const auto last = store_.recordAt(*selected, RecordPosition(count));
    if (first && last) {
      w_.label3->setText(latin1(timeSpanText(first->rxTimestamp(), last->rxTimestamp())));
    }
  }
}

void RecordViewer::sliderMoved() {
  const std::optional<BeaconType> selected = telemetry::beaconTypeOf(selectedField_);
  if (!selected) return;
  // May clamp the position and run this once more, nested, for the same display.
  const int maximum = setSliderMaximum(*selected);
  const int position = sliderPosition();
  setPositionText(position, maximum);
  showRecord(position);
}

void RecordViewer::selectField(FieldIndex field, bool triadRequested) {
  const std::optional<BeaconType> type = telemetry::beaconTypeOf(field);
  if (!type) return;
  const std::size_t k = field.slot();
  selectedField_ = field;

  if (w_.frame1 != nullptr) {
    const QString caption = w_.option1[k] != nullptr ? w_.option1[k]->text() : QString();
    const QString unit = w_.label2[k] != nullptr ? w_.label2[k]->text() : QString();
    w_.frame1->setTitle(
        QString::fromStdString(frameCaption(caption.toStdString(), unit.toStdString())));
  }

  for (std::size_t i = 0; i < w_.text1.size(); ++i) {
    if (i == k) continue;
    if (w_.text1[i] != nullptr) setBoxColour(w_.text1[i], kOtherBox);
    if (w_.option1[i] != nullptr) unsetOption(w_.option1[i]);
  }
  if (w_.text1[k] != nullptr) setBoxColour(w_.text1[k], kSelectedBox);
  // A click on the set button would unset a button that is not auto-exclusive.
  if (w_.option1[k] != nullptr) w_.option1[k]->setChecked(true);

  const int maximum = setSliderMaximum(*type);
  const int position = sliderPosition();
  setPositionText(position, maximum);
  showRecord(position);

  if (w_.chart == nullptr) return;
  if (triadRequested) {
    if (const std::optional<Triad> triad = triadOf(field)) {
      w_.chart->plotTriad(store_, *triad, field);
    }
  } else {
    w_.chart->plotField(store_, field, w_.check1 == nullptr || w_.check1->isChecked());
  }
}

void RecordViewer::importFileDone() {
  for (QWidget* widget : {static_cast<QWidget*>(w_.frame1), static_cast<QWidget*>(w_.hScroll1),
                          static_cast<QWidget*>(w_.text2)}) {
    if (widget != nullptr) {
      widget->window()->unsetCursor();
      break;
    }
  }
  while (QGuiApplication::overrideCursor() != nullptr) QGuiApplication::restoreOverrideCursor();

  selectField(kImportField, false);
  if (QRadioButton* option = w_.option1[kImportField.slot()]) option->setChecked(true);
  sliderMoved();
}

bool RecordViewer::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      break;
    default:
      return QObject::eventFilter(watched, event);
  }
  const auto found = std::find(w_.option1.begin(), w_.option1.end(), watched);
  if (found == w_.option1.end()) return QObject::eventFilter(watched, event);
  const FieldIndex field(static_cast<int>(found - w_.option1.begin()));

  // The clicked signal follows the release (or key) that this event is.
  shiftAtClick_ = static_cast<QInputEvent*>(event)->modifiers().testFlag(Qt::ShiftModifier);

  if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
  if (mouse->button() != Qt::RightButton) return false;

  // A button ignores the right mouse button; here a right click selects the
  // field and asks for its vector.
  if (event->type() == QEvent::MouseButtonRelease) {
    const bool inside = (*found)->rect().contains(mouse->position().toPoint());
    const bool pressedHere = rightPressed_ == field;
    rightPressed_ = kNoField;
    if (pressedHere && inside) selectField(field, true);
  } else {
    rightPressed_ = field;
  }
  return true;
}

void RecordViewer::optionClicked(FieldIndex field) {
  const bool triad = shiftAtClick_;
  shiftAtClick_ = false;
  selectField(field, triad);
}

void RecordViewer::redrawChart() {
  if (w_.chart == nullptr) return;
  w_.chart->plotField(store_, selectedField_, w_.check1 == nullptr || w_.check1->isChecked());
}

int RecordViewer::sliderPosition() const {
  // During a drag without tracking the value lags behind the thumb.
  return w_.hScroll1 != nullptr ? w_.hScroll1->sliderPosition() : 1;
}

int RecordViewer::setSliderMaximum(BeaconType type) {
  const int count = store_.recordCount(type);
  // Qt cannot hold a maximum below the minimum: a type without records keeps
  // the slider at 1, and the position text still names the count 0.
  if (w_.hScroll1 != nullptr) w_.hScroll1->setMaximum(std::max(count, w_.hScroll1->minimum()));
  return count;
}

void RecordViewer::setPositionText(int position, int maximum) {
  if (w_.text2 != nullptr) w_.text2->setText(latin1(positionText(position, maximum)));
}

}  // namespace vornal::view
