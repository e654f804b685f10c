#pragma once

#include <QColor>
#include <QString>
#include <QSyntaxHighlighter>

class QLabel;
class QTextDocument;

// Texts that come from an input file (reception times, OBC times, values) are
// shown as they are: never read as markup, never split over lines.
namespace vornal::view {

// A lone CR or LF shows as the two characters "\r" or "\n", which every font
// has (the control pictures U+240D and U+240A are in no font a default Debian
// desktop installs), so that one record's text stays on one line.
QString singleLine(QString text);

// The colour the "\r" and "\n" marks are drawn in where a control can colour
// them, so that they stand out from the text's own characters.
inline constexpr QColor kLineBreakMarkColour{0xC0, 0x00, 0x00};

// Shows the text on the label on one line: as plain text, or, when it holds a
// lone CR or LF, as markup that draws their marks in kLineBreakMarkColour and
// everything else exactly as it is.
void setSingleLineText(QLabel* label, const QString& text);

// Draws the "\r" and "\n" marks of the debug log's reception times (before a
// line's first " | ") in kLineBreakMarkColour.
class LineBreakMarks : public QSyntaxHighlighter {
 public:
  explicit LineBreakMarks(QTextDocument* document) : QSyntaxHighlighter(document) {}

 protected:
  void highlightBlock(const QString& text) override;
};

// A tooltip that Qt shows exactly as written: a text Qt would take for markup
// is escaped and wrapped (runs of spaces kept), any other is left as it is.
QString plainToolTip(const QString& text);

}  // namespace vornal::view
