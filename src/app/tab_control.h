#pragma once

#include <QTabWidget>

// A tab control whose pages are laid out in the tab control's own coordinates,
// the way the window's layout measures them: each page holds a sheet that is
// shifted so that its origin is the tab control's top left corner, whatever room
// the style gives the tab bar.
namespace vornal::app {

class TabControl : public QTabWidget {
 public:
  explicit TabControl(QWidget* parent = nullptr);

  // Adds a tab and returns its sheet; children of the sheet are placed in tab
  // control coordinates.
  QWidget* addSheet(const QString& caption);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void alignSheets();
};

}  // namespace vornal::app
