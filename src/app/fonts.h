#pragma once

#include <QFont>
#include <QStringList>

// The fonts of the window and the Info dialog. The layout was drawn for the
// narrow Windows faces; each font names them first and then faces of about
// their width, so that texts fit their places on any desktop.
namespace vornal::app {

QFont fontOf(const QStringList& families, qreal pointSize, QFont::StyleHint hint,
             bool bold = false);

// MS Sans Serif 8.25 point: every control that names no font of its own.
QFont formFont();
// Courier New, bold, 8.25 point: the debug log.
QFont debugLogFont();

}  // namespace vornal::app
