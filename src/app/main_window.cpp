#include "app/main_window.h"

#include <algorithm>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "app/configuration.h"
#include "input/text_frames.h"
#include "app/dialog_result.h"
#include "app/field_grid.h"
#include "app/fonts.h"
#include "app/info_dialog.h"
#include "app/program_info.h"
#include "app/tab_control.h"
#include "view/shown_text.h"
#include "app/twips.h"
#include "document/decoder_document.h"

namespace vornal::app {
namespace {

// The client area below the menu bar.
constexpr int kClientWidth = 12090;
constexpr int kClientHeight = 11265;

const QColor kControlGrey(240, 240, 240);

const QString kTooManyFiles = QStringLiteral("Es wurden zu viele Dateien ausgewählt!");
const QString kKissFilters = QStringLiteral("KISS Files (*.kss);;All Files (*)");
const QString kKissSuffix = QStringLiteral("kss");
const QString kTextFilters = QStringLiteral("Text Files (*.txt *.log *.csv);;All Files (*)");

QString toQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void fillWith(QWidget* widget, QPalette::ColorRole role, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(role, colour);
  widget->setPalette(palette);
  if (role == QPalette::Window) {
    widget->setAutoFillBackground(true);
  }
}

template <typename Widget>
Widget* place(Widget* widget, const char* name, const QRect& geometry) {
  widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(geometry);
  return widget;
}

// A text set by the program is shown from its first character, as a form's text
// box does; QLineEdit would show its end when it is wider than the box.
void showFromStart(QLineEdit* box) {
  QObject::connect(box, &QLineEdit::textChanged, box, [box] {
    if (!box->hasFocus()) {
      box->setCursorPosition(0);
    }
  });
}

std::optional<QStringList> chooseWithFileDialog(QWidget* parent, const QString& filters,
                                                const QString& folder) {
  QStringList files = QFileDialog::getOpenFileNames(parent, QString(), folder, filters);
  if (files.isEmpty()) {
    return std::nullopt;
  }
  return files;
}

// The dialog's 2048 places are characters (UTF-16 units), so each path is
// measured with one byte per character.
bool fitsDialogResult(const QStringList& paths) {
  std::vector<std::string> measured;
  measured.reserve(static_cast<std::size_t>(paths.size()));
  for (const QString& path : paths) {
    measured.push_back(path.toLatin1().toStdString());
  }
  return dialogResultLength(measured) <= kDialogResultCapacity;
}

// The first bytes tell a text file of frames as the import tells it; the
// import reads it whole anyway.
bool isTextFrameFile(const QString& path) {
  constexpr auto kProbeBytes = static_cast<qint64>(input::kDetectionWindow);
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return false;
  }
  const QByteArray head = file.read(kProbeBytes);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(head.constData());
  return input::detectFormat(std::span(bytes, static_cast<std::size_t>(head.size()))) != input::InputFormat::Kiss;
}

// KISS files by their name, text files of frames by their content.
QStringList frameFilesIn(const QMimeData* mime) {
  QStringList files;
  if (mime == nullptr || !mime->hasUrls()) {
    return files;
  }
  for (const QUrl& url : mime->urls()) {
    if (!url.isLocalFile()) {
      continue;
    }
    const QString path = url.toLocalFile();
    if (QFileInfo(path).suffix().compare(kKissSuffix, Qt::CaseInsensitive) == 0 || isTextFrameFile(path)) {
      files << path;
    }
  }
  return files;
}

// Imports do not nest: the one pass of pending events before each file could
// otherwise start a second import that resets the store under the first.
class ImportGuard {
 public:
  explicit ImportGuard(bool& flag) : flag_(flag) { flag_ = true; }
  ~ImportGuard() { flag_ = false; }
  ImportGuard(const ImportGuard&) = delete;
  ImportGuard& operator=(const ImportGuard&) = delete;

 private:
  bool& flag_;
};

}  // namespace

QString arrayMemberName(const char* arrayName, int index) {
  return QString::fromLatin1(arrayName) + QLatin1Char('_') + QString::number(index);
}

MainWindow::MainWindow(document::DecoderDocument& document, const QString& applicationFolder,
                       QWidget* parent)
    : QMainWindow(parent),
      document_(document),
      chooseFiles_([this](QWidget* parent) {
        return chooseWithFileDialog(parent, kKissFilters, inputFolder());
      }),
      chooseTextFiles_([this](QWidget* parent) {
        return chooseWithFileDialog(parent, kTextFilters, inputFolder());
      }) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QString::fromStdString(windowCaption()));
  setAcceptDrops(true);

  buildMenus();
  buildClientArea();

  readConfiguration(applicationFolder);
  subscribe();

  resize(twipsToPixels(kClientWidth), twipsToPixels(kClientHeight) + menuBar()->sizeHint().height());
}

MainWindow::~MainWindow() = default;

void MainWindow::buildMenus() {
  QMenuBar* bar = menuBar();
  // The client area is measured below the window's own menu bar, also on
  // desktops with a global menu.
  bar->setNativeMenuBar(false);

  QMenu* file = bar->addMenu(QStringLiteral("File"));
  fileMenu_ = file;
  file->setObjectName(QStringLiteral("MnuFile"));
  QAction* openText = file->addAction(QStringLiteral("Open Text File (gr-satellies)"));
  openText->setObjectName(QStringLiteral("MnuOpenText"));
  connect(openText, &QAction::triggered, this, &MainWindow::importTextFiles);
  QAction* open = file->addAction(QStringLiteral("Open KISS File"));
  open->setObjectName(QStringLiteral("MenuFileOpen"));
  connect(open, &QAction::triggered, this, &MainWindow::importKissFiles);
  QAction* exit = file->addAction(QStringLiteral("Exit"));
  exit->setObjectName(QStringLiteral("MenuFileExit"));
  connect(exit, &QAction::triggered, this, &MainWindow::exitProgram);

  QMenu* tlm = bar->addMenu(QStringLiteral("TLM File"));
  tlm->setObjectName(QStringLiteral("MnuSettings"));
  writeCsvAction_ = tlm->addAction(QStringLiteral("Write CSV File"));
  writeCsvAction_->setObjectName(QStringLiteral("WriteCSVFile"));
  writeTlmAction_ = tlm->addAction(QStringLiteral("Write TLM File"));
  writeTlmAction_->setObjectName(QStringLiteral("WriteTLMFile"));

  // "Info" is a command of its own on the menu bar, not a menu.
  QAction* info = bar->addAction(QStringLiteral("Info"));
  info->setObjectName(QStringLiteral("MnuInfo"));
  connect(info, &QAction::triggered, this, &MainWindow::showInfo);
}

void MainWindow::buildClientArea() {
  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("clientArea"));
  client->setFont(formFont());
  fillWith(client, QPalette::Window, kControlGrey);
  setCentralWidget(client);

  fieldTabs_ = place(new TabControl(client), "SSTab1", twipsRect(120, 120, 11895, 5415));
  buildFieldTabs();
  buildDebugTab(fieldTabs_->addSheet(toQString(kDebugTabCaption)));
  fieldTabs_->setCurrentIndex(0);
  // The pages take the form's grey, so the grey cells do not stand out as stripes.
  for (int t = 0; t < fieldTabs_->count(); ++t) {
    fillWith(fieldTabs_->widget(t), QPalette::Window, kControlGrey);
  }

  QFont bold = client->font();
  bold.setBold(true);
  timeSpanLabel_ = place(new QLabel(client), "Label3", twipsRect(120, 5640, 5535, 255));
  timeSpanLabel_->setFont(bold);
  obcTimeLabel_ = place(new QLabel(client), "Label7", twipsRect(5880, 5640, 2895, 375));
  rxTimeLabel_ = place(new QLabel(client), "Label10", twipsRect(8880, 5640, 3015, 255));
  // A form's label writes its text from its top edge; Label7 is taller than
  // its neighbours, and centred text would sit lower than theirs.
  for (QLabel* label : {timeSpanLabel_, obcTimeLabel_, rxTimeLabel_}) {
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  }

  chartFrame_ = place(new QGroupBox(client), "Frame1", twipsRect(120, 6000, 11895, 4695));
  chartFrame_->setFont(fontOf(client->font().families(), 9.75, QFont::SansSerif, true));
  chartArea_ = place(new QWidget(chartFrame_), "chartArea", twipsRect(120, 240, 11655, 4335));
  auto* chartLayout = new QVBoxLayout(chartArea_);
  chartLayout->setContentsMargins(0, 0, 0, 0);
  // Only the frame's caption is bold; the check box keeps the form's font.
  barStyleBox_ = place(new QCheckBox(QStringLiteral("B"), chartFrame_), "Check1",
                  twipsRect(11400, 4320, 375, 255));
  barStyleBox_->setFont(client->font());
  // The box is 25 px wide: the caption only fits with a narrow gap after the tick.
  barStyleBox_->setStyleSheet(QStringLiteral("QCheckBox { spacing: 2px; }"));
  barStyleBox_->setChecked(true);
  barStyleBox_->raise();

  screenshotButton_ = place(new QPushButton(QStringLiteral("S"), client), "Command1",
                    twipsRect(120, 10800, 495, 315));
  statusBox_ = place(new QLineEdit(client), "Text4", twipsRect(720, 10800, 8535, 285));
  positionBox_ = place(new QLineEdit(client), "Text2", twipsRect(9600, 10800, 1095, 285));
  recordSlider_ = place(new QScrollBar(Qt::Horizontal, client), "HScroll1",
                    twipsRect(10800, 10800, 1215, 375));
  // No records yet: the slider stands at 1 with nowhere to go.
  recordSlider_->setRange(1, 1);
  recordSlider_->setValue(1);

  capturePicture_ = place(new QLabel(client), "Picture2", client->rect());
  capturePicture_->hide();
  client->installEventFilter(this);

  for (QLineEdit* box : {statusBox_, positionBox_}) {
    box->setAcceptDrops(false);
    showFromStart(box);
  }
  connect(positionBox_, &QLineEdit::textChanged, this, &MainWindow::fitPositionBox);
}

void MainWindow::fitPositionBox() {
  // An archive window holds far more records than an import: "#80672 / 90910"
  // is wider than the box's place. The box then grows to the left by what the
  // widest position of its count needs, and the status box gives up as much.
  const QRect place = twipsRect(9600, 10800, 1095, 285);
  const QRect statusPlace = twipsRect(720, 10800, 8535, 285);
  const QString count = positionBox_->text().section(QLatin1Char('/'), 1).trimmed();
  const QString widest = QStringLiteral("#") + count + QStringLiteral(" / ") + count;
  const QMargins margins = positionBox_->contentsMargins() + positionBox_->textMargins();
  const int frame = positionBox_->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, positionBox_);
  // Qt's line edit keeps 2 px either side of its text, and a pixel for the cursor.
  const int needed = positionBox_->fontMetrics().horizontalAdvance(widest) + 2 * frame + 2 * 2 + 1 +
                     margins.left() + margins.right();
  const int grow = std::clamp(needed - place.width(), 0, statusPlace.width() / 2);
  positionBox_->setGeometry(place.adjusted(-grow, 0, 0, 0));
  statusBox_->setGeometry(statusPlace.adjusted(0, 0, -grow, 0));
}

void MainWindow::buildFieldTabs() {
  std::array<QWidget*, kFieldTabs.size()> sheets{};
  for (std::size_t t = 0; t < kFieldTabs.size(); ++t) {
    sheets[t] = fieldTabs_->addSheet(toQString(kFieldTabs[t].caption));
  }

  fieldButtonGroup_ = new QButtonGroup(this);
  fieldButtonGroup_->setExclusive(true);
  for (telemetry::FieldIndex i(0); i.value < telemetry::kFieldCount; ++i) {
    const GridCell cell = fieldCell(i);
    const CellOrigin origin = cellOrigin(cell);
    QWidget* sheet = sheets[static_cast<std::size_t>(cell.tab)];
    const std::size_t slot = i.slot();

    auto* option = new QRadioButton(sheet);
    option->setObjectName(arrayMemberName("Option1", i.value));
    option->setGeometry(twipsRect(origin.left, origin.top, kOptionWidth, kOptionHeight));
    fillWith(option, QPalette::Window, kControlGrey);
    option->setText(toQString(telemetry::fieldCaption(i)));
    fieldButtonGroup_->addButton(option, i.value);
    fieldButtons_[slot] = option;

    auto* value = new QLineEdit(sheet);
    value->setObjectName(arrayMemberName("Text1", i.value));
    value->setGeometry(
        twipsRect(origin.left + kValueBoxLeft, origin.top, kValueBoxWidth, kValueBoxHeight));
    fillWith(value, QPalette::Base, kControlGrey);
    value->setAcceptDrops(false);
    showFromStart(value);
    valueBoxes_[slot] = value;

    auto* unit = new QLabel(sheet);
    unit->setObjectName(arrayMemberName("Label2", i.value));
    unit->setGeometry(twipsRect(origin.left + kUnitLeft, origin.top, kUnitWidth, kUnitHeight));
    fillWith(unit, QPalette::Window, kControlGrey);
    unit->setText(toQString(telemetry::fieldUnit(i)));
    unitLabels_[slot] = unit;
  }
}

void MainWindow::buildDebugTab(QWidget* sheet) {
  debugLogView_ = place(new QPlainTextEdit(sheet), "Text5", twipsRect(120, 480, 10095, 4815));
  debugLogView_->setFont(debugLogFont());
  debugLogView_->setReadOnly(true);
  debugLogView_->setLineWrapMode(QPlainTextEdit::NoWrap);
  debugLogView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  debugLogView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  debugLogView_->setAcceptDrops(false);
  debugLogView_->viewport()->setAcceptDrops(false);
  // The log of a long reception or a huge file would fill the memory: the
  // view keeps a tail, one block more for the line that says so. Nobody
  // undoes a log, and the undo steps would keep every line a second time.
  debugLogView_->setUndoRedoEnabled(false);
  debugLogView_->setMaximumBlockCount(kShownLogLines + 1);
  new view::LineBreakMarks(debugLogView_->document());

  countList_ = place(new QListWidget(sheet), "List1", twipsRect(10320, 480, 1455, 4740));
}

void MainWindow::readConfiguration(const QString& applicationFolder) {
  const StartupConfiguration configuration = loadConfiguration(applicationFolder);
  confPath_ = configuration.confPath;
  limitsPath_ = configuration.limitsPath;
  imageFolder_ = configuration.imageFolder;
  screenshotButton_->setVisible(configuration.screenshotShown);
}

void MainWindow::subscribe() {
  using document::DecoderDocument;
  connect(&document_, &DecoderDocument::fileStarted, this, &MainWindow::fileStarted);
  connect(&document_, &DecoderDocument::fileFailed, this, &MainWindow::showStatus);
  connect(&document_, &DecoderDocument::recordLimitReached, this, &MainWindow::showStatus);
  connect(&document_, &DecoderDocument::fileProgress, this, &MainWindow::fileProgress);
  connect(&document_, &DecoderDocument::importCancelled, this, &MainWindow::showStatus);
  connect(&document_, &DecoderDocument::fileFinished, this, [this] {
    readingFile_ = false;
    showPendingLog();
    QApplication::restoreOverrideCursor();
    delete progress_;
    progress_ = nullptr;
  });
  connect(&document_, &DecoderDocument::logAppended, this, &MainWindow::appendLog);
  connect(&document_, &DecoderDocument::importFinished, this, &MainWindow::appendCountLines);
}

view::ViewerControls MainWindow::viewerControls() const {
  view::ViewerControls controls;
  controls.valueBoxes = valueBoxes_;
  controls.fieldButtons = fieldButtons_;
  controls.unitLabels = unitLabels_;
  controls.timeSpanLabel = timeSpanLabel_;
  controls.obcTimeLabel = obcTimeLabel_;
  controls.rxTimeLabel = rxTimeLabel_;
  controls.positionBox = positionBox_;
  controls.recordSlider = recordSlider_;
  controls.chartFrame = chartFrame_;
  controls.barStyleBox = barStyleBox_;
  return controls;
}

view::ScreenshotControls MainWindow::screenshotControls() const {
  view::ScreenshotControls controls;
  controls.clientArea = centralWidget();
  controls.capturePicture = capturePicture_;
  controls.barStyleBox = barStyleBox_;
  controls.screenshotButton = screenshotButton_;
  return controls;
}

void MainWindow::showStatus(const QString& text) { statusBox_->setText(text); }

void MainWindow::setLimitsShown(bool shown) {
  // The status box yields the room between it and the position box.
  constexpr int kStatusLeft = 720;
  constexpr int kStatusWidth = 8535;
  constexpr int kStatusWidthBesideLimits = 4920;
  constexpr int kLimitsLineLeft = 5700;
  if (shown && limitsLine_ == nullptr) {
    limitsLine_ = place(new QLabel(centralWidget()), "limitsLine", twipsRect(kLimitsLineLeft, 10830, 3840, 255));
    limitsLine_->setTextFormat(Qt::PlainText);
  }
  statusBox_->setGeometry(
      twipsRect(kStatusLeft, 10800, shown ? kStatusWidthBesideLimits : kStatusWidth, 285));
  if (limitsLine_ != nullptr) limitsLine_->setVisible(shown);
  if (!shown) showOutOfLimits({});
}

void MainWindow::showOutOfLimits(std::span<const telemetry::FieldIndex> fields) {
  std::array<int, kFieldTabs.size()> counts{};
  for (const telemetry::FieldIndex field : fields) {
    const GridCell cell = fieldCell(field);
    if (cell.tab >= 0) ++counts[static_cast<std::size_t>(cell.tab)];
  }
  for (std::size_t t = 0; t < counts.size(); ++t) {
    // Only a caption that changes is set again: the tab bar lays itself out anew.
    if (counts[t] == tabOutOfLimits_[t]) continue;
    tabOutOfLimits_[t] = counts[t];
    fieldTabs_->setTabText(static_cast<int>(t), toQString(tabCaption(kFieldTabs[t], counts[t])));
  }
  if (limitsLine_ != nullptr) {
    limitsLine_->setText(toQString(outOfLimitsLine(static_cast<int>(fields.size()))));
  }
}

QString MainWindow::inputFolder() const {
  const QString input = document_.inputPathText();
  return input.isEmpty() ? QString() : QFileInfo(input).absolutePath();
}

void MainWindow::importKissFiles() { importChosenFiles(chooseFiles_); }

void MainWindow::importTextFiles() { importChosenFiles(chooseTextFiles_); }

void MainWindow::importChosenFiles(const FileChooser& chooser) {
  if (importing_) {
    return;
  }
  const ImportGuard guard(importing_);
  document_.beginImport();
  const std::optional<QStringList> chosen = chooser ? chooser(this) : std::nullopt;
  if (chosen) {
    if (!fitsDialogResult(*chosen)) {
      QMessageBox box(QMessageBox::NoIcon, toQString(kProgramTitle), kTooManyFiles,
                      QMessageBox::Ok, this);
      box.exec();
      return;
    }
    document_.setFileList(*chosen);
  }
  document_.readFileList();
}

void MainWindow::importFiles(const QStringList& paths) {
  if (importing_) {
    return;
  }
  const ImportGuard guard(importing_);
  document_.beginImport();
  QStringList absolute;
  for (const QString& path : paths) {
    absolute << QFileInfo(path).absoluteFilePath();
  }
  document_.setFileList(absolute);
  document_.readFileList();
}

void MainWindow::fileStarted(const QString& path) {
  readingFile_ = true;
  statusBox_->setText(path);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Once, so that the status box shows the path before the window blocks; user
  // input waits until the import is done.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void MainWindow::fileProgress(qint64 done, qint64 total) {
  // A file of one slice is read before anyone could wish to cancel it.
  if (progress_ == nullptr) {
    if (done >= total) return;
    progress_ = new QProgressDialog(statusBox_->text(), QStringLiteral("Cancel"), 0, kProgressSteps, this);
    progress_->setObjectName(QStringLiteral("importProgress"));
    progress_->setWindowTitle(toQString(kProgramTitle));
    // Modal to the window: while a file is read, only Cancel takes input.
    progress_->setWindowModality(Qt::WindowModal);
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    progress_->setMinimumDuration(0);
    connect(progress_, &QProgressDialog::canceled, &document_, &document::DecoderDocument::cancelImport);
    progress_->show();
    // The wait cursor would sit on Cancel as well.
    QApplication::restoreOverrideCursor();
  }
  progress_->setValue(static_cast<int>(done * kProgressSteps / std::max<qint64>(total, 1)));
  QCoreApplication::processEvents();
}

void MainWindow::appendCountLines(const QStringList& lines) {
  countList_->addItems(lines);
  // The newest counts are the ones of interest; the earlier stay above.
  countList_->scrollToBottom();
}

void MainWindow::appendLog(const QString& text) {
  if (!readingFile_) {
    showLog(text, false);
    return;
  }
  // While a file is read the tab only gets the tail of its lines, once at its
  // end: laying out every line of a huge file as it arrives took minutes.
  if (!pendingLog_.isEmpty()) pendingLog_ += QLatin1Char('\n');
  pendingLog_ += text;
  pendingLines_ += text.count(QLatin1Char('\n')) + 1;
  if (pendingLines_ > kShownLogLines) {
    qsizetype cut = 0;
    for (qsizetype n = pendingLines_ - kShownLogLines; n > 0; --n) {
      cut = pendingLog_.indexOf(QLatin1Char('\n'), cut) + 1;
    }
    pendingLog_.remove(0, cut);
    pendingLines_ = kShownLogLines;
    pendingDropped_ = true;
  }
}

void MainWindow::showPendingLog() {
  if (pendingLog_.isEmpty()) return;
  showLog(pendingLog_, pendingDropped_);
  pendingLog_ = QString();
  pendingLines_ = 0;
  pendingDropped_ = false;
}

void MainWindow::showLog(const QString& text, bool earlierDropped) {
  // Lines the view would drop at once are not handed to it at all.
  qsizetype from = 0;
  qsizetype lines = 1;
  for (qsizetype at = text.size(); at-- > 0;) {
    if (text[at] == QLatin1Char('\n') && ++lines > kShownLogLines) {
      from = at + 1;
      break;
    }
  }
  if (from > 0 || earlierDropped) {
    debugLogView_->clear();
    debugLogView_->appendPlainText(droppedLinesText());
    logLinesDropped_ = true;
  }
  // appendPlainText starts its own paragraph, which is why the document leaves
  // the last line ending off.
  debugLogView_->appendPlainText(from > 0 ? text.sliced(from) : text);
  QTextDocument* shown = debugLogView_->document();
  if (shown->blockCount() > kShownLogLines) logLinesDropped_ = true;
  // The view dropped its first lines: the first one left says so.
  if (logLinesDropped_ && shown->firstBlock().text() != droppedLinesText()) {
    QTextCursor first(shown->firstBlock());
    first.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    first.insertText(droppedLinesText());
  }
  // The caret goes to the start of the newest line: the log shows its latest
  // lines, read from their start, where the reception time stands.
  QTextCursor caret = debugLogView_->textCursor();
  caret.movePosition(QTextCursor::End);
  caret.movePosition(QTextCursor::StartOfBlock);
  debugLogView_->setTextCursor(caret);
}

QString MainWindow::droppedLinesText() { return QStringLiteral("\u2026 earlier lines dropped"); }

void MainWindow::showInfo() {
  if (infoDialog_ == nullptr) {
    infoDialog_ = new InfoDialog(this, confPath_);
  }
  infoDialog_->show();
  infoDialog_->raise();
  infoDialog_->activateWindow();
}

void MainWindow::exitProgram() {
  close();
  QCoreApplication::quit();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == centralWidget() && event->type() == QEvent::Resize) {
    capturePicture_->setGeometry(centralWidget()->rect());
  }
  return QMainWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (infoDialog_ != nullptr) {
    infoDialog_->close();
  }
  QMainWindow::closeEvent(event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (!frameFilesIn(event->mimeData()).isEmpty()) {
    event->acceptProposedAction();
  }
}

void MainWindow::dropEvent(QDropEvent* event) {
  const QStringList files = frameFilesIn(event->mimeData());
  if (files.isEmpty()) {
    return;
  }
  event->acceptProposedAction();
  // Read after the drop has been answered, so the program the files came from
  // is not kept waiting for the whole import.
  QTimer::singleShot(0, this, [this, files] { importFiles(files); });
}

}  // namespace vornal::app
