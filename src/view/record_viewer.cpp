#include "view/record_viewer.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QRadioButton>
#include <QScrollBar>

#include <algorithm>
#include <cstdlib>

#include "document/decoder_document.h"
#include "telemetry/value_text.h"
#include "view/field_source.h"
#include "view/shown_text.h"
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

// Beyond a limit: tints that read against the box's own text colour, light
// ones under dark text and dark ones under the light text of a dark palette.
QColor limitColour(limits::Level level, const QLineEdit* box) {
  const bool darkText = box->palette().color(QPalette::Text).lightness() < 128;
  if (level == limits::Level::Red) return darkText ? QColor(0xFF, 0x8C, 0x8C) : QColor(0x8B, 0x1A, 0x1A);
  return darkText ? QColor(0xFF, 0xE8, 0x6E) : QColor(0x7A, 0x62, 0x00);
}

// The tooltip a box has without limits: its text, if any, then the source.
QString plainBoxToolTip(const QString& text, const QString& source) {
  return text.isEmpty() ? source : plainToolTip(singleLine(text) + QLatin1Char('\n') + source);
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
    : QObject(parent), c_(controls), store_(&store), decimalSeparator_(decimalSeparator) {
  for (QLabel* label : {c_.timeSpanLabel, c_.obcTimeLabel, c_.rxTimeLabel}) {
    label->setTextFormat(Qt::PlainText);
  }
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
    sources_[i.slot()] = source;
    QLineEdit* box = c_.valueBoxes[i.slot()];
    box->setToolTip(source);
    // A narrow box cuts a long value off: its tooltip shows it whole, first.
    connect(box, &QLineEdit::textChanged, box, [box, source](const QString& text) {
      box->setToolTip(plainBoxToolTip(text, source));
    });
    QRadioButton* button = c_.fieldButtons[i.slot()];
    button->setToolTip(source);
    connect(button, &QRadioButton::clicked, this, [this, i] { optionClicked(i); });
    button->installEventFilter(this);
  }
  connect(c_.barStyleBox, &QCheckBox::clicked, this, &RecordViewer::redrawChart);
  c_.chart->setDecimalSeparator(decimalSeparator_);
  // The slider's own signals then refresh the grid and the time labels. A
  // chart left standing after a field without a vector shows other records
  // than the slider's: a click there moves nothing.
  connect(c_.chart, &TrendChart::recordClicked, this, [this](int position) {
    if (chartedField_ == selectedField_) c_.recordSlider->setValue(position);
  });
  // The slider answers the arrow, Page and Home/End keys once it has focus.
  slider->setFocusPolicy(Qt::StrongFocus);
  slider->installEventFilter(this);
  connect(c_.positionBox, &QLineEdit::returnPressed, this, &RecordViewer::positionEntered);
  // Text left without Enter does nothing: the box shows the position again.
  connect(c_.positionBox, &QLineEdit::editingFinished, this, [this] {
    setPositionText(sliderPosition(), shownCount_);
  });
}

void RecordViewer::subscribe(const document::DecoderDocument& document) {
  using document::DecoderDocument;
  connect(&document, &DecoderDocument::importStarted, this, &RecordViewer::clearValues);
  connect(&document, &DecoderDocument::fileFinished, this, &RecordViewer::importFileDone);
  connect(&document, &DecoderDocument::recordsAppended, this, &RecordViewer::showAppendedRecords);
  connect(&document, &DecoderDocument::storeReplaced, this,
          [this](const telemetry::RecordStore& store) { store_ = &store; });
  // The boxes kept the record before while the page was read.
  connect(&document, &DecoderDocument::spanRecordsArrived, this, [this] { showRecord(sliderPosition()); });
  document_ = &document;
  // Over an archive span the chart reads the archive's trend itself.
  c_.chart->setSpanSource([&document] { return document.archiveSpan(); });
}

int RecordViewer::recordCount(BeaconType type) const {
  return document_ != nullptr ? document_->recordCount(type) : store_->recordCount(type);
}

std::optional<telemetry::RecordView> RecordViewer::recordAt(BeaconType type, int position) const {
  if (document_ != nullptr) return document_->recordAt(type, position);
  if (position < 1 || position > store_->capacity()) return std::nullopt;
  return store_->recordAt(type, RecordPosition(position));
}

void RecordViewer::showReception(telemetry::BeaconType type, qint64 id) {
  if (document_ == nullptr || telemetry::beaconTypeOf(selectedField_) != type) return;
  if (const std::optional<int> position = document_->positionOfReception(type, id)) {
    c_.recordSlider->setValue(*position);
  }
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
  if (limits_ != nullptr) {
    clearLimitLevels();
    emit limitsChecked();
  }
}

void RecordViewer::showRecord(int position) {
  const bool span = document_ != nullptr && document_->spanRecords() != nullptr;
  if (position < 1 || (!span && position > store_->capacity())) return;
  const RecordPosition at(position);

  for (BeaconType type : telemetry::kBeaconTypes) {
    // A record of a span whose page is still being read keeps the old text.
    const std::optional<telemetry::RecordView> record = recordAt(type, position);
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

  if (limits_ != nullptr) checkLimits(at);

  const std::optional<BeaconType> selected = telemetry::beaconTypeOf(selectedField_);
  if (!selected) return;
  if (const std::optional<telemetry::RecordView> record = recordAt(*selected, position)) {
    setSingleLineText(c_.rxTimeLabel, latin1(rxTimestampText(record->rxTimestamp())));
    setSingleLineText(c_.obcTimeLabel, latin1(obcTimeText(record->obcTime())));
  }
  const int count = recordCount(*selected);
  if (count >= 1) {
    const auto first = recordAt(*selected, 1);
    const auto last = recordAt(*selected, count);
    if (first && last) {
      setSingleLineText(c_.timeSpanLabel, latin1(timeSpanText(first->rxTimestamp(), last->rxTimestamp())));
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

  for (std::size_t i = 0; i < c_.valueBoxes.size(); ++i) {
    if (i == k) continue;
    setBoxColour(c_.valueBoxes[i], boxColour(FieldIndex(static_cast<int>(i))));
    unsetOption(c_.fieldButtons[i]);
  }
  setBoxColour(c_.valueBoxes[k], boxColour(field));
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
      chartedField_ = field;
      setChartLimits(kNoField);
      c_.chart->plotTriad(*store_, *triad, field);
    }
  } else {
    chartsVector_ = false;
    chartedField_ = field;
    setChartLimits(field);
    c_.chart->plotField(*store_, field, c_.barStyleBox->isChecked());
  }
  showChartCaption();
}

void RecordViewer::showChartCaption() {
  if (chartedField_ == kNoField) return;
  const auto captionOf = [this](FieldIndex field) { return c_.fieldButtons[field.slot()]->text().toStdString(); };
  const std::string unit = c_.unitLabels[chartedField_.slot()]->text().toStdString();
  const std::optional<Triad> triad = chartsVector_ ? triadOf(chartedField_) : std::nullopt;
  const std::string caption =
      triad ? vectorCaption({captionOf((*triad)[0]), captionOf((*triad)[1]), captionOf((*triad)[2])})
            : captionOf(chartedField_);
  c_.chartFrame->setTitle(QString::fromStdString(frameCaption(caption, unit)));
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
  const int now = selected ? recordCount(*selected) : 0;
  QScrollBar* slider = c_.recordSlider;
  if (!slider->isSliderDown() && positionBefore >= before && now > slider->value()) {
    slider->setValue(now);
  }
}

void RecordViewer::replot() {
  chartedField_ = selectedField_;
  const std::optional<Triad> triad = triadOf(selectedField_);
  chartsVector_ = chartsVector_ && triad;
  if (chartsVector_) {
    setChartLimits(kNoField);
    c_.chart->plotTriad(*store_, *triad, selectedField_);
  } else {
    setChartLimits(selectedField_);
    c_.chart->plotField(*store_, selectedField_, c_.barStyleBox->isChecked());
  }
  showChartCaption();
}

void RecordViewer::setLimits(const limits::LimitTable* table) {
  clearLimitLevels();
  limits_ = table != nullptr && !table->empty() ? table : nullptr;
  showRecord(sliderPosition());
  if (limits_ == nullptr) emit limitsChecked();
}

QColor RecordViewer::boxColour(FieldIndex field) const {
  const limits::Level level = levels_[field.slot()];
  if (level != limits::Level::None) return limitColour(level, c_.valueBoxes[field.slot()]);
  return field == selectedField_ ? kSelectedBox : kOtherBox;
}

void RecordViewer::clearLimitLevels() {
  for (const FieldIndex field : outOfLimits_) {
    levels_[field.slot()] = limits::Level::None;
    QLineEdit* box = c_.valueBoxes[field.slot()];
    setBoxColour(box, boxColour(field));
    box->setToolTip(plainBoxToolTip(box->text(), sources_[field.slot()]));
  }
  outOfLimits_.clear();
}

void RecordViewer::checkLimits(RecordPosition at) {
  // The boxes out of limits before are repainted only when they are no longer:
  // a drag along values that stay red repaints nothing.
  std::vector<FieldIndex> before;
  before.swap(outOfLimits_);
  for (const FieldIndex field : before) levels_[field.slot()] = limits::Level::None;
  for (const BeaconType type : telemetry::kBeaconTypes) {
    const std::span<const limits::FieldEntry> entries = limits_->entries(type);
    // A position above the count shows the empty record, which is no value.
    if (entries.empty() || at.value > recordCount(type)) continue;
    const std::optional<telemetry::RecordView> record = recordAt(type, at.value);
    if (!record) continue;
    for (const limits::FieldEntry& entry : entries) {
      const double value = record->value(entry.field);
      if (limits::insideLimits(entry, value)) continue;
      const limits::Check check = limits::checkValue(entry.limits, value);
      if (check.level == limits::Level::None) continue;
      levels_[entry.field.slot()] = check.level;
      outOfLimits_.push_back(entry.field);
      QLineEdit* box = c_.valueBoxes[entry.field.slot()];
      setBoxColour(box, boxColour(entry.field));
      box->setToolTip(plainToolTip(singleLine(box->text()) + QLatin1Char('\n') +
                                   utf8(limits::levelText(check.level)) + QStringLiteral(": ") +
                                   utf8(limits::explanation(check, value, decimalSeparator_)) +
                                   QLatin1Char('\n') + sources_[entry.field.slot()]));
    }
  }
  for (const FieldIndex field : before) {
    if (levels_[field.slot()] != limits::Level::None) continue;
    QLineEdit* box = c_.valueBoxes[field.slot()];
    setBoxColour(box, boxColour(field));
    box->setToolTip(plainBoxToolTip(box->text(), sources_[field.slot()]));
  }
  emit limitsChecked();
}

void RecordViewer::setChartLimits(FieldIndex field) {
  const limits::FieldLimits* limits =
      limits_ != nullptr && field != kNoField ? limits_->limitsOf(field) : nullptr;
  c_.chart->setLimits(limits != nullptr ? std::optional<limits::FieldLimits>(*limits) : std::nullopt);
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
  if (watched == c_.recordSlider && event->type() == QEvent::KeyPress) {
    return sliderKey(static_cast<QKeyEvent*>(event)->key());
  }
  const auto found = std::find(c_.fieldButtons.begin(), c_.fieldButtons.end(), watched);
  if (found == c_.fieldButtons.end()) return QObject::eventFilter(watched, event);
  const FieldIndex field(static_cast<int>(found - c_.fieldButtons.begin()));

  // The clicked signal follows the release (or key) that this event is.
  shiftAtClick_ = static_cast<QInputEvent*>(event)->modifiers().testFlag(Qt::ShiftModifier);

  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right) {
      moveAmongVisibleOptions(*found, key);
      return true;
    }
  }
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

void RecordViewer::moveAmongVisibleOptions(QRadioButton* from, int key) {
  // Qt's own arrow movement takes every button of the group that is not
  // hidden itself, also those on tabs behind the shown one; this one looks at
  // the shown buttons only, scored as Qt scores them.
  const auto globalRect = [](const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); };
  const QRect target = globalRect(from);
  const QPoint goal = target.center();
  QRadioButton* candidate = nullptr;
  long long bestScore = -1;
  for (QRadioButton* button : c_.fieldButtons) {
    if (button == from || !button->isVisible() || !button->isEnabled()) continue;
    const QRect rect = globalRect(button);
    const QPoint p = rect.center();
    const long long dx = std::abs(p.x() - goal.x());
    const long long dy = std::abs(p.y() - goal.y());
    const bool vertical = key == Qt::Key_Up || key == Qt::Key_Down;
    long long score = 0;
    if (vertical && rect.x() < target.right() && target.x() < rect.right()) {
      score = (dy << 16) + dx;
    } else if (!vertical && rect.y() < target.bottom() && target.y() < rect.bottom()) {
      score = (dx << 16) + dy;
    } else {
      score = (1LL << 30) + dx * dx + dy * dy;
    }
    if (candidate != nullptr && score > bestScore) continue;
    const bool ahead = (key == Qt::Key_Up && p.y() < goal.y()) || (key == Qt::Key_Down && p.y() > goal.y()) ||
                       (key == Qt::Key_Left && p.x() < goal.x()) || (key == Qt::Key_Right && p.x() > goal.x());
    if (ahead) {
      candidate = button;
      bestScore = score;
    }
  }
  if (candidate == nullptr) return;
  const bool wasChecked = from->isChecked();
  candidate->setFocus(key == Qt::Key_Up || key == Qt::Key_Left ? Qt::BacktabFocusReason : Qt::TabFocusReason);
  if (wasChecked) {
    shiftAtClick_ = false;
    candidate->click();
  }
}

void RecordViewer::optionClicked(FieldIndex field) {
  const bool triad = shiftAtClick_;
  shiftAtClick_ = false;
  selectField(field, triad);
}

void RecordViewer::redrawChart() {
  // The bar box charts the selected field alone, also after a vector.
  chartsVector_ = false;
  chartedField_ = selectedField_;
  setChartLimits(selectedField_);
  c_.chart->plotField(*store_, selectedField_, c_.barStyleBox->isChecked());
  showChartCaption();
}

bool RecordViewer::sliderKey(int key) {
  QScrollBar* slider = c_.recordSlider;
  QAbstractSlider::SliderAction action = QAbstractSlider::SliderNoAction;
  switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Up:
      action = QAbstractSlider::SliderSingleStepSub;
      break;
    case Qt::Key_Right:
    case Qt::Key_Down:
      action = QAbstractSlider::SliderSingleStepAdd;
      break;
    case Qt::Key_PageUp:
      action = QAbstractSlider::SliderPageStepSub;
      break;
    case Qt::Key_PageDown:
      action = QAbstractSlider::SliderPageStepAdd;
      break;
    case Qt::Key_Home:
      action = QAbstractSlider::SliderToMinimum;
      break;
    case Qt::Key_End:
      action = QAbstractSlider::SliderToMaximum;
      break;
    default:
      return false;
  }
  slider->triggerAction(action);
  return true;
}

void RecordViewer::positionEntered() {
  // "500" or "#500"; the text after a slash ("#5 / 12") names the count.
  QString text = c_.positionBox->text().trimmed();
  if (text.startsWith(QLatin1Char('#'))) text.remove(0, 1);
  if (const qsizetype slash = text.indexOf(QLatin1Char('/')); slash >= 0) text.truncate(slash);
  bool number = false;
  const int position = text.trimmed().toInt(&number);
  const std::optional<BeaconType> selected = telemetry::beaconTypeOf(selectedField_);
  const int count = selected ? recordCount(*selected) : 0;
  if (number && position >= 1 && position <= count) c_.recordSlider->setValue(position);
  setPositionText(sliderPosition(), shownCount_);
}

int RecordViewer::sliderPosition() const {
  // During a drag without tracking the value lags behind the thumb.
  return c_.recordSlider->sliderPosition();
}

int RecordViewer::setSliderMaximum(BeaconType type) {
  const int count = recordCount(type);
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
