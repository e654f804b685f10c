#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include <QMainWindow>
#include <QStringList>

#include "input/kiss_import.h"
#include "telemetry/beacon_definitions.h"
#include "telemetry/record_store.h"
#include "view/record_viewer.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;

namespace vornal::app {

class InfoDialog;
class TabControl;

// Object names: a single control carries its own name ("Text4", "HScroll1",
// "MenuFileOpen"); a member of a control array carries the array's name, an
// underscore and its FieldIndex ("Text1_5", "Option1_5", "Label2_5").
QString arrayMemberName(const char* arrayName, int index);

// The main window (Form1): the value grid on seven tabs, the debug tab, the
// record slider, the chart frame and the status box, with the File, TLM File and
// Info commands. It owns the record store and the import session; the viewer
// and the exports work on the controls and the store it hands out.
class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // Chooses the files for "Open KISS File"; nothing means the user cancelled.
  // The window asks the open-file dialog unless another chooser is set.
  using FileChooser = std::function<std::optional<QStringList>(QWidget* parent)>;

  // `applicationFolder` is the executable's folder: its conf.ini comes before
  // the user's, and unless a conf.ini says otherwise the screenshots go there
  // while it can be written (see loadConfiguration).
  explicit MainWindow(const QString& applicationFolder, QWidget* parent = nullptr);
  ~MainWindow() override;

  QString imageFolder() const { return imageFolder_; }
  // The conf.ini read at start-up; empty when there was none.
  QString confPath() const { return confPath_; }

  telemetry::RecordStore& store() { return *store_; }
  input::KissImporter& importer() { return importer_; }

  // The controls that the record viewer reads and writes; its chart is not part
  // of the window, so `chart` is left empty.
  view::ViewerWidgets viewerWidgets() const;
  // The room for the trend chart inside Frame1, with a layout that takes it.
  QWidget* chartArea() const { return chartArea_; }
  QPushButton* screenshotButton() const { return command1_; }
  QLineEdit* statusBox() const { return text4_; }
  // The hidden capture picture, always the size of the client area.
  QLabel* capturePicture() const { return picture2_; }
  QAction* writeCsvAction() const { return writeCsv_; }
  QAction* writeTlmAction() const { return writeTlm_; }
  InfoDialog* infoDialog() const { return info_; }

  // Run at the end of every file of an import, after the mouse pointer is back.
  void setRefreshHook(std::function<void()> hook) { refreshHook_ = std::move(hook); }
  // Run once an import has appended its count lines.
  void setImportDoneHook(std::function<void()> hook) { importDoneHook_ = std::move(hook); }
  void setFileChooser(FileChooser chooser) { chooseFiles_ = std::move(chooser); }
  // The chooser of "Open Text File (gr-satellies)".
  void setTextFileChooser(FileChooser chooser) { chooseTextFiles_ = std::move(chooser); }

  // The file list of the last confirmed choice, in reading order.
  QStringList fileList() const;

  // "Open KISS File": clears the display and the store, asks for files and reads
  // them; a cancelled choice reads the last confirmed files again.
  void importKissFiles();
  // "Open Text File (gr-satellies)": the same, with the text files' dialog.
  void importTextFiles();
  // Reads the given files as if they had been chosen in the dialog (command line,
  // drag and drop).
  void importFiles(const QStringList& paths);

  void showInfo();
  void exitProgram();

  // The steps that every import shares, for inputs that are not a file list
  // (live reception): the display and the store emptied before reading; the log
  // lines added since `logSize` shown on the debug tab; the count lines added
  // once the input is done.
  void prepareImport();
  void appendLogSince(std::size_t logSize);
  void appendCountLines();

 signals:
  // An import of files is about to empty the store.
  void importStarted();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void buildMenus();
  void buildClientArea();
  void buildFieldTabs();
  void buildDebugTab(QWidget* sheet);
  void readConfiguration(const QString& applicationFolder);

  void fillFieldLabels();
  void setFileList(const QStringList& paths);
  void readFileList();
  void importChosenFiles(const FileChooser& chooser);

  std::unique_ptr<telemetry::RecordStore> store_;
  input::KissImporter importer_;

  QString imageFolder_;
  QString confPath_;
  FileChooser chooseFiles_;
  FileChooser chooseTextFiles_;
  std::function<void()> refreshHook_;
  std::function<void()> importDoneHook_;
  bool importing_ = false;

  TabControl* ssTab1_ = nullptr;
  QButtonGroup* optionGroup_ = nullptr;
  std::array<QRadioButton*, telemetry::kFieldCount> option1_{};
  std::array<QLineEdit*, telemetry::kFieldCount> text1_{};
  std::array<QLabel*, telemetry::kFieldCount> label2_{};
  QLabel* label3_ = nullptr;
  QLabel* label7_ = nullptr;
  QLabel* label10_ = nullptr;
  QGroupBox* frame1_ = nullptr;
  QWidget* chartArea_ = nullptr;
  QCheckBox* check1_ = nullptr;
  QPushButton* command1_ = nullptr;
  QLineEdit* text4_ = nullptr;
  QLineEdit* text2_ = nullptr;
  QScrollBar* hScroll1_ = nullptr;
  QListWidget* list3_ = nullptr;
  QLabel* picture2_ = nullptr;
  QPlainTextEdit* text5_ = nullptr;
  QListWidget* list1_ = nullptr;

  QAction* writeCsv_ = nullptr;
  QAction* writeTlm_ = nullptr;
  InfoDialog* info_ = nullptr;
};

}  // namespace vornal::app
