/*
 * Collects what the rules of conf_ini.h need from this machine through Qt, runs them, and returns
 * the results as QStrings. Paths cross between Qt and the plain functions in the local 8-bit
 * encoding, through QFile::encodeName and decodeName. Both sides therefore name the same bytes on
 * disk.
 */
#include "app/configuration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "app/conf_ini.h"

namespace vornal::app {
namespace {

std::string localPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString fromLocalPath(const std::string& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

// A picture folder that does not exist would make every screenshot fail.
QString existingPicturesFolder() {
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  // An empty result makes defaultImageFolder fall back to the home folder.
  return !pictures.isEmpty() && QFileInfo(pictures).isDir() ? pictures : QString();
}

}  // namespace

StartupConfiguration loadConfiguration(const QString& applicationFolder) {
  ImageFolderPlaces places;
  places.programFolder = localPath(applicationFolder);
  places.programFolderWritable = QFileInfo(applicationFolder).isWritable();
  places.picturesFolder = localPath(existingPicturesFolder());
  places.homeFolder = localPath(QDir::homePath());

  ConfEnvironment environment;
  // qgetenv gives an empty value for an unset variable, which matches ConfEnvironment's rule for
  // "unset".
  environment.xdgConfigHome = qgetenv("XDG_CONFIG_HOME").toStdString();
  environment.home = qgetenv("HOME").toStdString();
  const auto isFile = [](const std::string& path) { return QFileInfo(fromLocalPath(path)).isFile(); };
  const std::string confPath = findConfFile(places.programFolder, environment, isFile);

  ConfSettings settings;
  // The default is set before reading, so a conf.ini without IMAGE_PATH keeps it.
  settings.imageFolder = defaultImageFolder(places);
  if (!confPath.empty()) {
    settings = readConfFile(confPath, settings);
  }

  StartupConfiguration result;
  result.confPath = fromLocalPath(confPath);
  result.imageFolder = fromLocalPath(settings.imageFolder);
  result.screenshotShown = settings.screenshotShown;
  // limits.ini is searched on its own, even when no conf.ini was found.
  result.limitsPath = fromLocalPath(findLimitsFile(places.programFolder, environment, isFile));
  return result;
}

}  // namespace vornal::app
