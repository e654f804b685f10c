#include "app/info_dialog.h"

#include <QGroupBox>
#include <QLabel>
#include <QPalette>
#include <QPixmap>

#include "app/fonts.h"
#include "app/program_info.h"
#include "app/satellite_picture.h"
#include "app/twips.h"

namespace vornal::app {
namespace {

// The dialog's outer size is 9015 x 5955 twips on the desktop it was drawn for;
// Qt sizes the client area and leaves the frame to the window manager, so the
// client area is the smallest box that holds every control at its place.
constexpr int kClientWidth = 8925;
constexpr int kClientHeight = 5775;

const QColor kGrey(128, 128, 128);
const QColor kLinkBlue(0, 0, 255);

QString capitalDisclaimer() {
  return QStringLiteral(
      "This program is provided by the VORNAL-1 ground-station team \"as is\", without "
      "warranty of any kind, express or implied, including but not limited to the "
      "warranties of merchantability, fitness for a particular purpose and "
      "non-infringement. In no event shall the team be liable for any claim, damages or "
      "other liability arising from, out of or in connection with the program or the use "
      "of the telemetry it decodes.")
      .toUpper();
}

}  // namespace

QString confPathText(const QString& confPath) {
  return confPath.isEmpty() ? QStringLiteral("Settings: no conf.ini found, defaults in use")
                            : QStringLiteral("Settings: ") + confPath;
}

InfoDialog::InfoDialog(QWidget* parent, const QString& confPath)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName(QStringLiteral("Info"));
  setWindowTitle(QStringLiteral("Info"));
  setModal(false);
  setFixedSize(twipsSize(kClientWidth, kClientHeight));
  setFont(formFont());

  // White everywhere: the dialog, its frame and every label.
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  setAutoFillBackground(true);

  QLabel* title = addLabel("Label1", QString::fromUtf8(kProgramTitle), 120, 120, 4335, 375);
  QFont large = font();
  large.setPointSizeF(13.5);
  title->setFont(large);

  addLabel("Label3", QStringLiteral("VORNAL-1 team, 2018-2019"), 120, 600, 3255,
           255);
  addLabel("Label10", QStringLiteral("All rights reserved."), 120, 840, 3255, 255);

  QLabel* tag = addLabel("Label8", QString::fromUtf8(kProgramTag), 120, 1080, 735, 255);
  QFont bold = tag->font();
  bold.setBold(true);
  tag->setFont(bold);
  QPalette black = tag->palette();
  black.setColor(QPalette::WindowText, Qt::black);
  tag->setPalette(black);

  auto* frame = new QGroupBox(this);
  frame->setObjectName(QStringLiteral("Frame1"));
  frame->setGeometry(twipsRect(120, 1440, 3375, 615));
  frame->setAutoFillBackground(true);
  QLabel* version =
      addLabel("Label2", QString::fromStdString(versionLine()), 120, 240, 3135, 255, frame);
  version->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);

  addLabel("Label6", QStringLiteral("Homepage:"), 120, 2280, 855, 255);
  addLabel("Label7", QStringLiteral("e-mail:"), 120, 2520, 615, 255);
  const QString addresses[] = {QStringLiteral("vornal1.example.org"),
                               QStringLiteral("gs@vornal1.example.org")};
  const char* addressNames[] = {"Label4", "Label5"};
  const int addressTops[] = {2280, 2520};
  for (int i = 0; i < 2; ++i) {
    // Plain text that looks like a link; the dialog has no commands.
    QLabel* address = addLabel(addressNames[i], addresses[i], 1080, addressTops[i], 1815, 255);
    QFont underlined = address->font();
    underlined.setUnderline(true);
    address->setFont(underlined);
    QPalette blue = address->palette();
    blue.setColor(QPalette::WindowText, kLinkBlue);
    address->setPalette(blue);
  }

  // In the free row between the addresses and the paragraph. A long path is
  // shortened in the middle; the tooltip holds it whole.
  const QString confText = confPathText(confPath);
  QLabel* conf = addLabel("ConfPath", confText, 120, 2790, 3975, 255);
  conf->setText(conf->fontMetrics().elidedText(confText, Qt::ElideMiddle, conf->width()));
  conf->setToolTip(confText);

  QLabel* about = addLabel(
      "Label9",
      QStringLiteral("VORNAL-1 is a three-unit CubeSat, built and operated by a student "
                     "team to train young engineers and to test attitude control in orbit. "
                     "Its imaging payload, a small camera, takes pictures of the Earth."),
      120, 3120, 3975, 1335);
  about->setWordWrap(true);
  about->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  auto* picture = new QLabel(this);
  picture->setObjectName(QStringLiteral("Image1"));
  picture->setGeometry(twipsRect(4200, 120, 4725, 4500));
  picture->setPixmap(QPixmap::fromImage(satellitePicture()));
  picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  QLabel* disclaimer = addLabel("Label11", capitalDisclaimer(), 120, 4680, 8775, 1095);
  disclaimer->setWordWrap(true);
  disclaimer->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  disclaimer->setFont(fontOf({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                              QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans")},
                             8.25, QFont::SansSerif));
  QPalette grey = disclaimer->palette();
  grey.setColor(QPalette::WindowText, kGrey);
  disclaimer->setPalette(grey);
  // Without Arial or a font of its widths (Debian installs DejaVu Sans only)
  // the paragraph takes more lines than its place holds: the place and the
  // dialog grow downwards so that its last line is not cut off.
  const int needed = disclaimer->heightForWidth(disclaimer->width());
  if (needed > disclaimer->height()) {
    const int extra = needed - disclaimer->height();
    disclaimer->resize(disclaimer->width(), needed);
    setFixedSize(width(), height() + extra);
  }
}

QLabel* InfoDialog::addLabel(const char* name, const QString& text, int left, int top, int width,
                             int height, QWidget* container) {
  auto* label = new QLabel(text, container ? container : this);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(twipsRect(left, top, width, height));
  label->setAutoFillBackground(true);
  return label;
}

}  // namespace vornal::app
