/*
 * Builds the window's two fonts from ordered family lists, so font matching takes the first family
 * found on the machine. The style hint guides the choice when none of them is installed.
 */
#include "app/fonts.h"

namespace vornal::app {

QFont fontOf(const QStringList& families, qreal pointSize, QFont::StyleHint hint, bool bold) {
  QFont font;
  font.setFamilies(families);
  font.setStyleHint(hint);
  // setPointSizeF keeps the fractional size 8.25, which an integer point size would round.
  font.setPointSizeF(pointSize);
  font.setBold(bold);
  return font;
}

QFont formFont() {
  return fontOf({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                 QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                 QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans")},
                8.25, QFont::SansSerif);
}

QFont debugLogFont() {
  QFont font = fontOf({QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"),
                       QStringLiteral("Nimbus Mono PS"), QStringLiteral("DejaVu Sans Mono")},
                      8.25, QFont::TypeWriter, true);
  // Asks font matching for a monospaced face as well, in case none of the listed families exists.
  font.setFixedPitch(true);
  return font;
}

}  // namespace vornal::app
