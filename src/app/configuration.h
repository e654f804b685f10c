#pragma once

#include <QString>

// The start-up's reading of the settings on this machine: which conf.ini, and
// the image folder when it names none. The rules themselves are the plain
// functions of conf_ini.h; this gathers what they need (environment, files,
// folders) through Qt.
namespace vornal::app {

struct StartupConfiguration {
  QString confPath;     // the conf.ini that was read; empty when there was none
  QString imageFolder;  // put in front of every screenshot file name
  bool screenshotShown = true;
  QString limitsPath;   // the limits.ini beside conf.ini; empty when there is none
};

// `applicationFolder` is the executable's folder.
StartupConfiguration loadConfiguration(const QString& applicationFolder);

}  // namespace vornal::app
