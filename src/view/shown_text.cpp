/*
 * Shows text from an input file literally and on one line. A lone CR or LF becomes the
 * two-character mark "\r" or "\n". On labels the marks are coloured through escaped rich text, and
 * in the debug log a highlighter colours them only before a line's first " | ". Tooltips that Qt
 * would take for markup are escaped.
 */
#include "view/shown_text.h"

#include <algorithm>

#include <QLabel>
#include <QTextDocument>

namespace vornal::view {

namespace {

bool isLineBreak(QChar c) { return c == QLatin1Char('\r') || c == QLatin1Char('\n'); }

QString mark(QChar c) { return c == QLatin1Char('\r') ? QStringLiteral("\\r") : QStringLiteral("\\n"); }

}  // namespace

QString singleLine(QString text) {
  // Text without CR or LF comes back unchanged, without building a copy.
  if (std::none_of(text.begin(), text.end(), isLineBreak)) return text;
  QString shown;
  // Each mark is one character longer than the break it replaces, so the 8 spare characters cover
  // eight breaks.
  shown.reserve(text.size() + 8);
  for (const QChar c : text) {
    if (isLineBreak(c)) {
      shown += mark(c);
    } else {
      shown += c;
    }
  }
  return shown;
}

void setSingleLineText(QLabel* label, const QString& text) {
  if (std::none_of(text.begin(), text.end(), isLineBreak)) {
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return;
  }
  const QString colour = kLineBreakMarkColour.name();
  // white-space:pre stops rich text from collapsing runs of spaces.
  QString markup = QStringLiteral("<span style=\"white-space:pre\">");
  qsizetype start = 0;
  // i runs up to text.size() so the text after the last break is flushed. For "a\rb": i=1 adds "a"
  // and a coloured \r and sets start to 2, then i=3 adds "b".
  for (qsizetype i = 0; i <= text.size(); ++i) {
    if (i < text.size() && !isLineBreak(text[i])) continue;
    markup += text.mid(start, i - start).toHtmlEscaped();
    if (i < text.size()) {
      markup += QStringLiteral("<span style=\"color:") + colour + QStringLiteral("\">") + mark(text[i]) +
                QStringLiteral("</span>");
    }
    start = i + 1;
  }
  markup += QStringLiteral("</span>");
  label->setTextFormat(Qt::RichText);
  label->setText(markup);
}

void LineBreakMarks::highlightBlock(const QString& text) {
  qsizetype end = text.indexOf(QStringLiteral(" | "));
  if (end < 0) end = text.size();
  // at + 1 < end keeps the letter after a backslash inside the text and before the first " | ".
  for (qsizetype at = text.indexOf(QLatin1Char('\\')); at >= 0 && at + 1 < end;
       at = text.indexOf(QLatin1Char('\\'), at + 1)) {
    if (text[at + 1] == QLatin1Char('r') || text[at + 1] == QLatin1Char('n')) {
      setFormat(static_cast<int>(at), 2, kLineBreakMarkColour);
      ++at;
    }
  }
}

QString plainToolTip(const QString& text) {
  if (!Qt::mightBeRichText(text)) return text;
  return Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}

}  // namespace vornal::view
