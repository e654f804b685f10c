#pragma once

#include <QImage>

// The picture of the Info dialog, drawn by the program itself: VORNAL-1, a
// three-unit CubeSat with deployed antennas, above the Earth.
namespace vornal::app {

inline constexpr int kSatellitePictureWidth = 315;
inline constexpr int kSatellitePictureHeight = 300;

// Always the same image: the stars come from a fixed sequence, not from chance.
QImage satellitePicture();

}  // namespace vornal::app
