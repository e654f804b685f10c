#pragma once

#include <QString>

// Texts that come from an input file (reception times, OBC times, values) are
// shown as they are: never read as markup, never split over lines.
namespace vornal::view {

// A lone CR or LF becomes the visible symbol U+240D or U+240A, so that one
// record's text stays on one line.
QString singleLine(QString text);

// A tooltip that Qt shows exactly as written: a text Qt would take for markup
// is escaped and wrapped (runs of spaces kept), any other is left as it is.
QString plainToolTip(const QString& text);

}  // namespace vornal::view
