#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// The window layout is kept in twips (1/1440 inch) so that it can be checked
// against the form's measures; Qt works in device-independent pixels, of which
// there are 96 per inch, so 15 twips make one pixel. Qt's high-dpi scaling takes
// it from there.
namespace vornal::app {

inline constexpr int kTwipsPerPixel = 15;

// Rounded to the nearest pixel; every measure of the layout is a multiple of 15.
constexpr int twipsToPixels(int twips) {
  return twips >= 0 ? (twips + kTwipsPerPixel / 2) / kTwipsPerPixel
                    : -((-twips + kTwipsPerPixel / 2) / kTwipsPerPixel);
}

inline QPoint twipsPoint(int left, int top) {
  return {twipsToPixels(left), twipsToPixels(top)};
}

inline QSize twipsSize(int width, int height) {
  return {twipsToPixels(width), twipsToPixels(height)};
}

inline QRect twipsRect(int left, int top, int width, int height) {
  return {twipsPoint(left, top), twipsSize(width, height)};
}

}  // namespace vornal::app
