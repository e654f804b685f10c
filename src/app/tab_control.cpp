/*
 * Gives each tab page a single child named "sheet" and, when a tab is added, the control is
 * resized or it is shown, moves every sheet back by the page origin the style reports and sizes it
 * as the whole control, so the sheet's children are placed in tab control coordinates.
 */
#include "app/tab_control.h"

#include <QStyle>
#include <QStyleOptionTabWidgetFrame>

namespace vornal::app {

TabControl::TabControl(QWidget* parent) : QTabWidget(parent) {}

QWidget* TabControl::addSheet(const QString& caption) {
  auto* page = new QWidget;
  auto* sheet = new QWidget(page);
  sheet->setObjectName(QStringLiteral("sheet"));
  addTab(page, caption);
  alignSheets();
  return sheet;
}

void TabControl::resizeEvent(QResizeEvent* event) {
  QTabWidget::resizeEvent(event);
  alignSheets();
}

void TabControl::showEvent(QShowEvent* event) {
  QTabWidget::showEvent(event);
  alignSheets();
}

void TabControl::alignSheets() {
  // Where QTabWidget puts its pages, asked of the style the same way it does.
  QStyleOptionTabWidgetFrame option;
  initStyleOption(&option);
  const QPoint pageOrigin =
      style()->subElementRect(QStyle::SE_TabWidgetTabContents, &option, this).topLeft();
  for (int i = 0; i < count(); ++i) {
    if (auto* sheet = widget(i)->findChild<QWidget*>(QStringLiteral("sheet"),
                                                     Qt::FindDirectChildrenOnly)) {
      // With page contents starting at (2, 24), a sheet lands at (-2, -24) inside its page and
      // spans the control's full size.
      sheet->setGeometry(QRect(-pageOrigin, size()));
    }
  }
}

}  // namespace vornal::app
