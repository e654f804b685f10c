#pragma once

#include <QDialog>

class QLabel;

// The Info dialog: title, credits, version, a word about the satellite, its
// picture and the disclaimer. It has no commands; the close box closes it.
namespace vornal::app {

class InfoDialog : public QDialog {
  Q_OBJECT

 public:
  explicit InfoDialog(QWidget* parent = nullptr);

 private:
  QLabel* addLabel(const char* name, const QString& text, int left, int top, int width,
                   int height, QWidget* container = nullptr);
};

}  // namespace vornal::app
