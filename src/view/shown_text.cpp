#include "view/shown_text.h"

#include <QTextDocument>

namespace vornal::view {

QString singleLine(QString text) {
  for (QChar& c : text) {
    if (c == QLatin1Char('\r')) c = QChar(0x240D);
    else if (c == QLatin1Char('\n')) c = QChar(0x240A);
  }
  return text;
}

QString plainToolTip(const QString& text) {
  if (!Qt::mightBeRichText(text)) return text;
  return Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}

}  // namespace vornal::view
