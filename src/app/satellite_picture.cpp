#include "app/satellite_picture.h"

#include <cstdint>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>

namespace vornal::app {
namespace {

constexpr int kStarCount = 90;

// A small linear congruential sequence, so the star field is the same on every run.
class StarSequence {
 public:
  int next(int bound) {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<int>((state_ >> 8) % static_cast<std::uint32_t>(bound));
  }

 private:
  std::uint32_t state_ = 20190111u;
};

void drawSpace(QPainter& p, const QRectF& area) {
  QLinearGradient sky(area.topLeft(), area.bottomLeft());
  sky.setColorAt(0.0, QColor(2, 4, 16));
  sky.setColorAt(1.0, QColor(10, 22, 58));
  p.fillRect(area, sky);

  StarSequence stars;
  p.setPen(Qt::NoPen);
  for (int i = 0; i < kStarCount; ++i) {
    const int x = stars.next(static_cast<int>(area.width()));
    const int y = stars.next(static_cast<int>(area.height() * 0.75));
    const int shade = 150 + stars.next(106);
    const qreal size = stars.next(4) == 0 ? 2.0 : 1.0;
    p.setBrush(QColor(shade, shade, qMin(255, shade + 20)));
    p.drawEllipse(QPointF(x, y), size / 2 + 0.3, size / 2 + 0.3);
  }
}

void drawEarth(QPainter& p, const QRectF& area) {
  // A large globe whose top rim crosses the lower third of the picture.
  const QPointF centre(area.width() * 0.42, area.height() + 430);
  const qreal radius = 540;

  QRadialGradient glow(centre, radius + 26);
  glow.setColorAt(radius / (radius + 26), QColor(120, 190, 255, 170));
  glow.setColorAt(1.0, QColor(120, 190, 255, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(glow);
  p.drawEllipse(centre, radius + 26, radius + 26);

  QRadialGradient ocean(centre + QPointF(-120, -300), radius * 1.3);
  ocean.setColorAt(0.0, QColor(70, 140, 215));
  ocean.setColorAt(0.7, QColor(25, 80, 160));
  ocean.setColorAt(1.0, QColor(8, 30, 80));
  QPainterPath globe;
  globe.addEllipse(centre, radius, radius);
  p.setBrush(ocean);
  p.drawPath(globe);

  p.save();
  p.setClipPath(globe);
  p.setBrush(QColor(78, 130, 62));
  p.drawEllipse(QRectF(20, 236, 120, 46));
  p.drawEllipse(QRectF(90, 258, 70, 50));
  p.setBrush(QColor(150, 128, 80));
  p.drawEllipse(QRectF(205, 230, 90, 34));
  p.setBrush(QColor(98, 140, 70));
  p.drawEllipse(QRectF(232, 250, 70, 60));

  p.setBrush(QColor(255, 255, 255, 150));
  p.drawEllipse(QRectF(-10, 228, 80, 12));
  p.drawEllipse(QRectF(120, 240, 110, 14));
  p.drawEllipse(QRectF(170, 270, 90, 12));
  p.drawEllipse(QRectF(40, 285, 70, 10));
  p.restore();
}

// Solar cells on one face: a dark blue panel with a light grid.
void drawCellFace(QPainter& p, const QPolygonF& face, int columns, int rows) {
  p.setPen(QPen(QColor(180, 180, 190), 1.2));
  p.setBrush(QColor(28, 36, 92));
  p.drawPolygon(face);

  const QPointF origin = face[0];
  const QPointF across = face[1] - face[0];
  const QPointF down = face[3] - face[0];
  p.setPen(QPen(QColor(110, 130, 200), 0.7));
  for (int c = 1; c < columns; ++c) {
    const QPointF a = origin + across * (static_cast<qreal>(c) / columns);
    p.drawLine(a, a + down);
  }
  for (int r = 1; r < rows; ++r) {
    const QPointF a = origin + down * (static_cast<qreal>(r) / rows);
    p.drawLine(a, a + across);
  }
}

void drawCubeSat(QPainter& p) {
  p.save();
  p.translate(150, 122);
  p.rotate(-28);

  // A 3U body: 10 x 10 x 34 cm, seen slightly from the side and from above.
  const qreal w = 44;
  const qreal h = 136;
  const QPointF depth(20, -12);
  const QPointF a(-w / 2, -h / 2);
  const QPointF b(w / 2, -h / 2);
  const QPointF c(w / 2, h / 2);
  const QPointF d(-w / 2, h / 2);

  // Antennas: two long whips and two short ones, unrolled from the top end.
  const QPointF top = (a + b + depth) / 2 + (b - a) * 0.0;
  p.setPen(QPen(QColor(225, 225, 230), 1.6, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(top, top + QPointF(-95, -18));
  p.drawLine(top, top + QPointF(95, 4));
  p.drawLine(top, top + QPointF(-40, -46));
  p.drawLine(top, top + QPointF(44, -40));

  // Side face and top face, then the front face over them.
  drawCellFace(p, QPolygonF({b, b + depth, c + depth, c}), 1, 6);
  p.setPen(QPen(QColor(170, 170, 178), 1.2));
  p.setBrush(QColor(200, 200, 206));
  p.drawPolygon(QPolygonF({a, a + depth, b + depth, b}));
  drawCellFace(p, QPolygonF({a, b, c, d}), 2, 6);

  // The frame's rails at the corners and the unit boundaries.
  p.setPen(QPen(QColor(212, 175, 90), 2.2));
  p.drawLine(a, d);
  p.drawLine(b, c);
  p.drawLine(b + depth, c + depth);
  for (int unit = 0; unit <= 3; ++unit) {
    const qreal y = -h / 2 + h * unit / 3;
    p.drawLine(QPointF(-w / 2, y), QPointF(w / 2, y));
    p.drawLine(QPointF(w / 2, y), QPointF(w / 2, y) + depth);
  }

  // The camera looks down at the Earth from the bottom end.
  p.setPen(QPen(QColor(60, 60, 60), 1));
  p.setBrush(QColor(20, 20, 20));
  p.drawEllipse(QPointF(0, h / 2 + 3), 8, 4);
  p.setBrush(QColor(70, 110, 170));
  p.drawEllipse(QPointF(0, h / 2 + 3), 4, 2);
  p.restore();
}

}  // namespace

QImage satellitePicture() {
  QImage image(kSatellitePictureWidth, kSatellitePictureHeight, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF area(0, 0, kSatellitePictureWidth, kSatellitePictureHeight);
  drawSpace(p, area);
  drawEarth(p, area);
  drawCubeSat(p);
  p.end();
  return image;
}

}  // namespace vornal::app
