#pragma once

#include <QDialog>

class QLabel;

// The Info dialog: title, credits, version, a word about the satellite, its
// picture and the disclaimer, and which conf.ini the program read. It has no
// commands; the close box closes it.
namespace vornal::app {

// "Settings: <path>", or that no conf.ini was found.
QString confPathText(const QString& confPath);

class InfoDialog : public QDialog {
  Q_OBJECT

 public:
  // `confPath` is the conf.ini read at start-up; empty when there was none.
  explicit InfoDialog(QWidget* parent = nullptr, const QString& confPath = QString());

 private:
  QLabel* addLabel(const char* name, const QString& text, int left, int top, int width,
                   int height, QWidget* container = nullptr);
};

}  // namespace vornal::app
