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

#include "document/decoder_document.h"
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

QString utf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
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

}  // namespace

RecordViewer::RecordViewer(const ViewerControls& controls, const telemetry::RecordStore& store,
                           char decimalSeparator, QObject* parent)
    : QObject(parent), c_(controls), store_(store), decimalSeparator_(decimalSeparator) {
  QScrollBar* slider = c_.recordSlider;
  slider->setMinimum(1);
  // Change: every new position, including the slider's own clamping and,
  // while tracking, every step of a drag.
  connect(slider, &QScrollBar::valueChanged, this, &RecordViewer::sliderMoved);
  // Scroll: without tracking the value only follows at the end of a drag.
  connect(slider, &QScrollBar::sliderMoved, this, [this] {
    if (!c_.recordSlider->hasTracking()) sliderMoved();
  });
  for (FieldIndex i(0); i.value < kFieldCount; ++i) {
    // Where the value comes from, so that a doubted value can be checked
    // against the frame's hex dump.
    const QString source = fieldSourceText(i);
    c_.valueBoxes[i.slot()]->setToolTip(source);
    QRadioButton* button = c_.fieldButtons[i.slot()];
    button->setToolTip(source);
    connect(button, &QRadioButton::clicked, this, [this, i] { optionClicked(i); });
    button->installEventFilter(this);
  }
  connect(c_.barStyleBox, &QCheckBox::clicked, this, &RecordViewer::redrawChart);
  c_.chart->setDecimalSeparator(decimalSeparator_);
  // The slider's own signals then refresh the grid and the time labels.
  connect(c_.chart, &TrendChart::recordClicked, slider, &QScrollBar::setValue);
}

void RecordViewer::subscribe(const document::DecoderDocument& document) {
  using document::DecoderDocument;
  connect(&document, &DecoderDocument::importStarted, this, &RecordViewer::clearValues);
  connect(&document, &DecoderDocument::fileFinished, this, &RecordViewer::importFileDone);
  connect(&document, &DecoderDocument::recordsAppended, this, &RecordViewer::showAppendedRecords);
}

void RecordViewer::clearValues() {
  for (FieldIndex i(0); i.value < kFieldCount; ++i) {
    c_.fieldButtons[i.slot()]->setText(utf8(telemetry::fieldCaption(i)));
  }
  for (FieldIndex i(0); i.value < kFieldCount; ++i) {
    const std::string_view unit = telemetry::fieldUnit(i);
    if (!unit.empty()) c_.unitLabels[i.slot()]->setText(utf8(unit));
  }
  for (QLineEdit* box : c_.valueBoxes) box->clear();
}

void RecordViewer::showRecord(int position) {
  if (position < 1 || position > store_.capacity()) return;
  const RecordPosition at(position);

  for (BeaconType type : telemetry::kBeaconTypes) {
    const std::optional<telemetry::RecordView> record = store_.recordAt(type, at);
    if (!record) continue;
    const telemetry::FieldRange range = telemetry::fieldRange(type);
    for (FieldIndex i = range.first; i <= range.last; ++i) {
      QLineEdit* box = c_.valueBoxes[i.slot()];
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
    c_.rxTimeLabel->setText(latin1(rxTimestampText(record->rxTimestamp())));
    c_.obcTimeLabel->setText(latin1(obcTimeText(record->obcTime())));
  }
  const int count = store_.recordCount(*selected);
  if (count >= 1) {
    const auto first = store_.recordAt(*selected, RecordPosition(1));
    const auto last = store_.recordAt(*selected, RecordPosition(count));
    if (first && last) {
      c_.timeSpanLabel->setText(latin1(timeSpanText(first->rxTimestamp(), last->rxTimestamp())));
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

  c_.chartFrame->setTitle(QString::fromStdString(frameCaption(
      c_.fieldButtons[k]->text().toStdString(), c_.unitLabels[k]->text().toStdString())));

  for (std::size_t i = 0; i < c_.valueBoxes.size(); ++i) {
    if (i == k) continue;
    setBoxColour(c_.valueBoxes[i], kOtherBox);
    unsetOption(c_.fieldButtons[i]);
  }
  setBoxColour(c_.valueBoxes[k], kSelectedBox);
  // A click on the set button would unset a button that is not auto-exclusive.
  c_.fieldButtons[k]->setChecked(true);

  const int maximum = setSliderMaximum(*type);
  const int position = sliderPosition();
  setPositionText(position, maximum);
  showRecord(position);

  if (triadRequested) {
    // A field outside every vector leaves the chart as it is.
    if (const std::optional<Triad> triad = triadOf(field)) {
      chartsVector_ = true;
      c_.chart->plotTriad(store_, *triad, field);
    } else {
      chartsVector_ = false;
    }
  } else {
    chartsVector_ = false;
    c_.chart->plotField(store_, field, c_.barStyleBox->isChecked());
  }
}

void RecordViewer::importFileDone() {
  c_.chartFrame->window()->unsetCursor();
  while (QGuiApplication::overrideCursor() != nullptr) QGuiApplication::restoreOverrideCursor();

  selectField(kImportField, false);
  c_.fieldButtons[kImportField.slot()]->setChecked(true);
  sliderMoved();
}

void RecordViewer::showAppendedRecords() {
  const int before = shownCount_;
  const int positionBefore = c_.recordSlider->sliderPosition();
  sliderMoved();
  const std::optional<BeaconType> selected = telemetry::beaconTypeOf(selectedField_);
  const int now = selected ? store_.recordCount(*selected) : 0;
  QScrollBar* slider = c_.recordSlider;
  if (!slider->isSliderDown() && positionBefore >= before && now > slider->value()) {
    slider->setValue(now);
  }
}

void RecordViewer::replot() {
  const std::optional<Triad> triad = triadOf(selectedField_);
  if (chartsVector_ && triad) {
    c_.chart->plotTriad(store_, *triad, selectedField_);
  } else {
    c_.chart->plotField(store_, selectedField_, c_.barStyleBox->isChecked());
  }
}

exports::ShownValues RecordViewer::shownValues() const {
  exports::ShownValues shown;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    shown[i] = c_.valueBoxes[i]->text().toLatin1().toStdString();
  }
  return shown;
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
  const auto found = std::find(c_.fieldButtons.begin(), c_.fieldButtons.end(), watched);
  if (found == c_.fieldButtons.end()) return QObject::eventFilter(watched, event);
  const FieldIndex field(static_cast<int>(found - c_.fieldButtons.begin()));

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
  // The bar box charts the selected field alone, also after a vector.
  chartsVector_ = false;
  c_.chart->plotField(store_, selectedField_, c_.barStyleBox->isChecked());
}

int RecordViewer::sliderPosition() const {
  // During a drag without tracking the value lags behind the thumb.
  return c_.recordSlider->sliderPosition();
}

int RecordViewer::setSliderMaximum(BeaconType type) {
  const int count = store_.recordCount(type);
  shownCount_ = count;
  // Qt cannot hold a maximum below the minimum: a type without records keeps
  // the slider at 1, and the position text still names the count 0.
  c_.recordSlider->setMaximum(std::max(count, c_.recordSlider->minimum()));
  return count;
}

void RecordViewer::setPositionText(int position, int maximum) {
  c_.positionBox->setText(latin1(positionText(position, maximum)));
}

}  // namespace vornal::view
