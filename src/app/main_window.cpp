#include "app/main_window.h"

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
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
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
#include "app/twips.h"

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

std::optional<QStringList> chooseWithFileDialog(QWidget* parent, const QString& filters) {
  QStringList files = QFileDialog::getOpenFileNames(parent, QString(), QString(), filters);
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

// The first bytes tell a text file of frames; the import reads it whole anyway.
bool isTextFrameFile(const QString& path) {
  constexpr qint64 kProbeBytes = 4096;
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

// Latin-1 log bytes as text, every CR LF one line break. One pass: the log of a
// full pass runs to megabytes, and a replace over the converted text took a
// quarter of the time the debug tab needs for it.
QString logText(std::string_view bytes) {
  QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
  QChar* out = text.data();
  qsizetype length = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      continue;
    }
    out[length++] = QChar(static_cast<uchar>(bytes[i]));
  }
  text.truncate(length);
  return text;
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

MainWindow::MainWindow(const QString& applicationFolder, QWidget* parent)
    : QMainWindow(parent),
      store_(std::make_unique<telemetry::RecordStore>(telemetry::kRecordCapacity)),
      importer_(*store_),
      chooseFiles_([](QWidget* parent) { return chooseWithFileDialog(parent, kKissFilters); }),
      chooseTextFiles_([](QWidget* parent) { return chooseWithFileDialog(parent, kTextFilters); }) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QString::fromStdString(windowCaption()));
  setAcceptDrops(true);

  buildMenus();
  buildClientArea();

  fillFieldLabels();
  readConfiguration(applicationFolder);

  resize(twipsToPixels(kClientWidth), twipsToPixels(kClientHeight) + menuBar()->sizeHint().height());
}

MainWindow::~MainWindow() = default;

void MainWindow::buildMenus() {
  QMenuBar* bar = menuBar();
  // The client area is measured below the window's own menu bar, also on
  // desktops with a global menu.
  bar->setNativeMenuBar(false);

  QMenu* file = bar->addMenu(QStringLiteral("File"));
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
  writeCsv_ = tlm->addAction(QStringLiteral("Write CSV File"));
  writeCsv_->setObjectName(QStringLiteral("WriteCSVFile"));
  writeTlm_ = tlm->addAction(QStringLiteral("Write TLM File"));
  writeTlm_->setObjectName(QStringLiteral("WriteTLMFile"));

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

  ssTab1_ = place(new TabControl(client), "SSTab1", twipsRect(120, 120, 11895, 5415));
  buildFieldTabs();
  buildDebugTab(ssTab1_->addSheet(toQString(kDebugTabCaption)));
  ssTab1_->setCurrentIndex(0);
  // The pages take the form's grey, so the grey cells do not stand out as stripes.
  for (int t = 0; t < ssTab1_->count(); ++t) {
    fillWith(ssTab1_->widget(t), QPalette::Window, kControlGrey);
  }

  QFont bold = client->font();
  bold.setBold(true);
  label3_ = place(new QLabel(client), "Label3", twipsRect(120, 5640, 5535, 255));
  label3_->setFont(bold);
  label7_ = place(new QLabel(client), "Label7", twipsRect(5880, 5640, 2895, 375));
  label10_ = place(new QLabel(client), "Label10", twipsRect(8880, 5640, 3015, 255));

  frame1_ = place(new QGroupBox(client), "Frame1", twipsRect(120, 6000, 11895, 4695));
  frame1_->setFont(fontOf(client->font().families(), 9.75, QFont::SansSerif, true));
  chartArea_ = place(new QWidget(frame1_), "chartArea", twipsRect(120, 240, 11655, 4335));
  auto* chartLayout = new QVBoxLayout(chartArea_);
  chartLayout->setContentsMargins(0, 0, 0, 0);
  // Only the frame's caption is bold; the check box keeps the form's font.
  check1_ = place(new QCheckBox(QStringLiteral("B"), frame1_), "Check1",
                  twipsRect(11400, 4320, 375, 255));
  check1_->setFont(client->font());
  // The box is 25 px wide: the caption only fits with a narrow gap after the tick.
  check1_->setStyleSheet(QStringLiteral("QCheckBox { spacing: 2px; }"));
  check1_->setChecked(true);
  check1_->raise();

  command1_ = place(new QPushButton(QStringLiteral("S"), client), "Command1",
                    twipsRect(120, 10800, 495, 315));
  text4_ = place(new QLineEdit(client), "Text4", twipsRect(720, 10800, 8535, 285));
  text2_ = place(new QLineEdit(client), "Text2", twipsRect(9600, 10800, 1095, 285));
  hScroll1_ = place(new QScrollBar(Qt::Horizontal, client), "HScroll1",
                    twipsRect(10800, 10800, 1215, 375));
  // No records yet: the slider stands at 1 with nowhere to go.
  hScroll1_->setRange(1, 1);
  hScroll1_->setValue(1);

  list3_ = place(new QListWidget(client), "List3", twipsRect(12960, 360, 6855, 2010));
  list3_->hide();

  picture2_ = place(new QLabel(client), "Picture2", client->rect());
  picture2_->hide();
  client->installEventFilter(this);

  for (QLineEdit* box : {text4_, text2_}) {
    box->setAcceptDrops(false);
    showFromStart(box);
  }
}

void MainWindow::buildFieldTabs() {
  std::array<QWidget*, kFieldTabs.size()> sheets{};
  for (std::size_t t = 0; t < kFieldTabs.size(); ++t) {
    sheets[t] = ssTab1_->addSheet(toQString(kFieldTabs[t].caption));
  }

  optionGroup_ = new QButtonGroup(this);
  optionGroup_->setExclusive(true);
  for (telemetry::FieldIndex i(0); i.value < telemetry::kFieldCount; ++i) {
    const GridCell cell = fieldCell(i);
    const CellOrigin origin = cellOrigin(cell);
    QWidget* sheet = sheets[static_cast<std::size_t>(cell.tab)];
    const std::size_t slot = i.slot();

    auto* option = new QRadioButton(sheet);
    option->setObjectName(arrayMemberName("Option1", i.value));
    option->setGeometry(twipsRect(origin.left, origin.top, kOptionWidth, kOptionHeight));
    fillWith(option, QPalette::Window, kControlGrey);
    optionGroup_->addButton(option, i.value);
    option1_[slot] = option;

    auto* value = new QLineEdit(sheet);
    value->setObjectName(arrayMemberName("Text1", i.value));
    value->setGeometry(
        twipsRect(origin.left + kValueBoxLeft, origin.top, kValueBoxWidth, kValueBoxHeight));
    fillWith(value, QPalette::Base, kControlGrey);
    value->setAcceptDrops(false);
    showFromStart(value);
    text1_[slot] = value;

    auto* unit = new QLabel(sheet);
    unit->setObjectName(arrayMemberName("Label2", i.value));
    unit->setGeometry(twipsRect(origin.left + kUnitLeft, origin.top, kUnitWidth, kUnitHeight));
    fillWith(unit, QPalette::Window, kControlGrey);
    label2_[slot] = unit;
  }
}

void MainWindow::buildDebugTab(QWidget* sheet) {
  text5_ = place(new QPlainTextEdit(sheet), "Text5", twipsRect(120, 480, 10095, 4815));
  text5_->setFont(debugLogFont());
  text5_->setReadOnly(true);
  text5_->setLineWrapMode(QPlainTextEdit::NoWrap);
  text5_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  text5_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  text5_->setAcceptDrops(false);
  text5_->viewport()->setAcceptDrops(false);

  list1_ = place(new QListWidget(sheet), "List1", twipsRect(10320, 480, 1455, 4740));
}

void MainWindow::readConfiguration(const QString& applicationFolder) {
  const StartupConfiguration configuration = loadConfiguration(applicationFolder);
  confPath_ = configuration.confPath;
  imageFolder_ = configuration.imageFolder;
  command1_->setVisible(configuration.screenshotShown);
}

view::ViewerWidgets MainWindow::viewerWidgets() const {
  view::ViewerWidgets widgets;
  widgets.text1 = text1_;
  widgets.option1 = option1_;
  widgets.label2 = label2_;
  widgets.label3 = label3_;
  widgets.label7 = label7_;
  widgets.label10 = label10_;
  widgets.text2 = text2_;
  widgets.hScroll1 = hScroll1_;
  widgets.frame1 = frame1_;
  widgets.check1 = check1_;
  return widgets;
}

QStringList MainWindow::fileList() const {
  QStringList paths;
  for (int row = 0; row < list3_->count(); ++row) {
    paths << list3_->item(row)->text();
  }
  return paths;
}

void MainWindow::fillFieldLabels() {
  for (telemetry::FieldIndex i(0); i.value < telemetry::kFieldCount; ++i) {
    option1_[i.slot()]->setText(toQString(telemetry::fieldCaption(i)));
  }
  for (telemetry::FieldIndex i(0); i.value < telemetry::kFieldCount; ++i) {
    const std::string_view unit = telemetry::fieldUnit(i);
    if (!unit.empty()) {
      label2_[i.slot()]->setText(toQString(unit));
    }
  }
}

void MainWindow::prepareImport() {
  fillFieldLabels();
  for (QLineEdit* box : text1_) {
    box->clear();
  }
  store_->resetStore();
}

void MainWindow::setFileList(const QStringList& paths) {
  list3_->clear();
  list3_->addItems(paths);
}

void MainWindow::importKissFiles() { importChosenFiles(chooseFiles_); }

void MainWindow::importTextFiles() { importChosenFiles(chooseTextFiles_); }

void MainWindow::importChosenFiles(const FileChooser& chooser) {
  if (importing_) {
    return;
  }
  const ImportGuard guard(importing_);
  emit importStarted();
  prepareImport();
  const std::optional<QStringList> chosen = chooser ? chooser(this) : std::nullopt;
  if (chosen) {
    if (!fitsDialogResult(*chosen)) {
      QMessageBox box(QMessageBox::NoIcon, toQString(kProgramTitle), kTooManyFiles,
                      QMessageBox::Ok, this);
      box.exec();
      return;
    }
    setFileList(*chosen);
  }
  readFileList();
}

void MainWindow::importFiles(const QStringList& paths) {
  if (importing_) {
    return;
  }
  const ImportGuard guard(importing_);
  emit importStarted();
  prepareImport();
  QStringList absolute;
  for (const QString& path : paths) {
    absolute << QFileInfo(path).absoluteFilePath();
  }
  setFileList(absolute);
  readFileList();
}

void MainWindow::readFileList() {
  for (const QString& path : fileList()) {
    importer_.setInputPath(QFile::encodeName(path).toStdString());
    text4_->setText(path);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Once, so that the status box shows the path before the window blocks; user
    // input waits until the import is done.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

    const std::size_t logSize = importer_.debugLog().size();
    // Every file is read by its content, whichever command chose it.
    const input::FrameFileResult result = input::readFrameFile(importer_.inputPath(), importer_);
    appendLogSince(logSize);
    if (const auto message = result.error ? result.error : input::skippedLinesMessage(importer_.inputPath(), result.skipped)) {
      text4_->setText(QString::fromLocal8Bit(message->data(), static_cast<qsizetype>(message->size())));
    }

    QApplication::restoreOverrideCursor();
    if (refreshHook_) {
      refreshHook_();
    }
  }

  appendCountLines();
  if (importDoneHook_) {
    importDoneHook_();
  }
}

void MainWindow::appendCountLines() {
  QStringList counts;
  for (const std::string& line : input::countLines(*store_)) {
    counts << QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size()));
  }
  list1_->addItems(counts);
}

void MainWindow::appendLogSince(std::size_t logSize) {
  const std::string& log = importer_.debugLog();
  if (log.size() <= logSize) {
    return;
  }
  // One append for the whole file: the log of a large pass runs to megabytes,
  // and a paragraph per line would take minutes. appendPlainText starts its own
  // paragraph, so the last line ending is dropped and CR LF becomes one break.
  QString tail = logText(std::string_view(log).substr(logSize));
  if (tail.endsWith(QLatin1Char('\n'))) {
    tail.chop(1);
  }
  text5_->appendPlainText(tail);
  // The caret goes to the start of the newest line: the log shows its latest
  // lines, read from their start, where the reception time stands.
  QTextCursor caret = text5_->textCursor();
  caret.movePosition(QTextCursor::End);
  caret.movePosition(QTextCursor::StartOfBlock);
  text5_->setTextCursor(caret);
}

void MainWindow::showInfo() {
  if (info_ == nullptr) {
    info_ = new InfoDialog(this, confPath_);
  }
  info_->show();
  info_->raise();
  info_->activateWindow();
}

void MainWindow::exitProgram() {
  close();
  QCoreApplication::quit();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == centralWidget() && event->type() == QEvent::Resize) {
    picture2_->setGeometry(centralWidget()->rect());
  }
  return QMainWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (info_ != nullptr) {
    info_->close();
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
