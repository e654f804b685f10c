#pragma once

#include <array>
#include <functional>
#include <optional>
#include <span>

#include <QMainWindow>
#include <QStringList>

#include "app/field_grid.h"
#include "telemetry/beacon_definitions.h"
#include "view/record_viewer.h"
#include "view/screenshot.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QProgressDialog;
class QPushButton;
class QRadioButton;
class QScrollBar;

namespace vornal::document {
class DecoderDocument;
}

namespace vornal::app {

class InfoDialog;
class TabControl;

// Object names: a single control carries its own name ("Text4", "HScroll1",
// "MenuFileOpen"); a member of a control array carries the array's name, an
// underscore and its FieldIndex ("Text1_5", "Option1_5", "Label2_5").
QString arrayMemberName(const char* arrayName, int index);

// The main window (Form1): the value grid on seven tabs, the debug tab, the
// record slider, the chart frame and the status box, with the File, TLM File and
// Info commands. It lays the controls out and hands the ones others drive over
// once (viewerControls, screenshotControls, chartArea); of the document it shows
// the file being read, the debug log and the count lines.
class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // Chooses the files for "Open KISS File"; nothing means the user cancelled.
  // The window asks the open-file dialog unless another chooser is set.
  using FileChooser = std::function<std::optional<QStringList>(QWidget* parent)>;

  // `applicationFolder` is the executable's folder: its conf.ini comes before
  // the user's, and unless a conf.ini says otherwise the screenshots go there
  // while it can be written (see loadConfiguration).
  MainWindow(document::DecoderDocument& document, const QString& applicationFolder,
             QWidget* parent = nullptr);
  ~MainWindow() override;

  QString imageFolder() const { return imageFolder_; }
  // The conf.ini read at start-up; empty when there was none.
  QString confPath() const { return confPath_; }
  // The limits.ini found beside it; empty when there is none.
  QString limitsPath() const { return limitsPath_; }

  // With limits: a line beside the record slider counts the fields out of
  // limits in the record on show (the status box gives it room), and the tab
  // captions count theirs. Without, the window is as it always was.
  void setLimitsShown(bool shown);
  // The fields out of limits in the record on show, in field order.
  void showOutOfLimits(std::span<const telemetry::FieldIndex> fields);
  QLabel* limitsLine() const { return limitsLine_; }

  // The controls the record viewer drives; its chart is not part of the
  // window, so `chart` is left empty.
  view::ViewerControls viewerControls() const;
  view::ScreenshotControls screenshotControls() const;
  // The room for the trend chart inside Frame1, with a layout that takes it.
  QWidget* chartArea() const { return chartArea_; }
  // The File menu, for commands that add their own items to it.
  QMenu* fileMenu() const { return fileMenu_; }
  QAction* writeCsvAction() const { return writeCsvAction_; }
  QAction* writeTlmAction() const { return writeTlmAction_; }
  InfoDialog* infoDialog() const { return infoDialog_; }

  void setFileChooser(FileChooser chooser) { chooseFiles_ = std::move(chooser); }
  // The chooser of "Open Text File (gr-satellies)".
  void setTextFileChooser(FileChooser chooser) { chooseTextFiles_ = std::move(chooser); }

  // "Open KISS File": clears the display and the store, asks for files and reads
  // them; a cancelled choice reads the last confirmed files again.
  void importKissFiles();
  // "Open Text File (gr-satellies)": the same, with the text files' dialog.
  void importTextFiles();
  // Reads the given files as if they had been chosen in the dialog (command line,
  // drag and drop).
  void importFiles(const QStringList& paths);

  // The folder of the file read last (or of the live capture), where the
  // file dialogs start; empty before any input, for the working folder.
  QString inputFolder() const;

  // Lines of the debug log that the debug tab keeps at most; before them it
  // then shows droppedLinesText() as its first line.
  static constexpr int kShownLogLines = 20000;
  static QString droppedLinesText();

  // One line in the status box (Text4).
  void showStatus(const QString& text);

  void showInfo();
  void exitProgram();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // The position box (Text2) as wide as the widest position of its count.
  void fitPositionBox();
  void buildMenus();
  void buildClientArea();
  void buildFieldTabs();
  void buildDebugTab(QWidget* sheet);
  void readConfiguration(const QString& applicationFolder);
  void subscribe();

  void fileStarted(const QString& path);
  void appendLog(const QString& text);
  // Appends to the debug tab; `earlierDropped`: lines before `text` are gone.
  void showLog(const QString& text, bool earlierDropped);
  void showPendingLog();
  void appendCountLines(const QStringList& lines);
  // Shows how far a file has been read, with Cancel, and lets the window answer.
  void fileProgress(qint64 done, qint64 total);
  static constexpr int kProgressSteps = 1000;
  void importChosenFiles(const FileChooser& chooser);

  document::DecoderDocument& document_;
  QString imageFolder_;
  QString confPath_;
  QString limitsPath_;
  FileChooser chooseFiles_;
  FileChooser chooseTextFiles_;
  bool importing_ = false;
  bool logLinesDropped_ = false;  // the debug tab no longer holds the whole log
  bool readingFile_ = false;
  QString pendingLog_;  // the tail of the lines of the file being read
  qsizetype pendingLines_ = 0;
  bool pendingDropped_ = false;  // pendingLog_ lost lines of its start
  QProgressDialog* progress_ = nullptr;  // while a file of several slices is read

  QMenu* fileMenu_ = nullptr;                                    // MnuFile
  QAction* writeCsvAction_ = nullptr;                            // WriteCSVFile
  QAction* writeTlmAction_ = nullptr;                            // WriteTLMFile
  TabControl* fieldTabs_ = nullptr;                              // SSTab1
  QButtonGroup* fieldButtonGroup_ = nullptr;
  std::array<QRadioButton*, telemetry::kFieldCount> fieldButtons_{};  // Option1
  std::array<QLineEdit*, telemetry::kFieldCount> valueBoxes_{};       // Text1
  std::array<QLabel*, telemetry::kFieldCount> unitLabels_{};          // Label2
  QLabel* timeSpanLabel_ = nullptr;                              // Label3
  QLabel* obcTimeLabel_ = nullptr;                               // Label7
  QLabel* rxTimeLabel_ = nullptr;                                // Label10
  QGroupBox* chartFrame_ = nullptr;                              // Frame1
  QWidget* chartArea_ = nullptr;                                 // chartArea, MSChart1's room
  QCheckBox* barStyleBox_ = nullptr;                             // Check1
  QPushButton* screenshotButton_ = nullptr;                      // Command1
  QLineEdit* statusBox_ = nullptr;                               // Text4
  QLineEdit* positionBox_ = nullptr;                             // Text2
  QScrollBar* recordSlider_ = nullptr;                           // HScroll1
  QLabel* capturePicture_ = nullptr;                             // Picture2
  QLabel* limitsLine_ = nullptr;  // fields out of limits; only while limits are checked
  std::array<int, kFieldTabs.size()> tabOutOfLimits_{};
  QPlainTextEdit* debugLogView_ = nullptr;                       // Text5
  QListWidget* countList_ = nullptr;                             // List1
  InfoDialog* infoDialog_ = nullptr;
};

}  // namespace vornal::app
