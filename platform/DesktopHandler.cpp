#include "DesktopHandler.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTextStream>

namespace quillmere {

namespace {

// xdg-mime is a shell script that may ask a desktop's own tool; it answers at once or not at
// all.
constexpr int kQueryTimeoutMs = 5000;

}  // namespace

QString DefaultHandlerId(const QString& mimeType) {
  const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
  if (program.isEmpty()) return {};
  QProcess query;
  query.setProcessChannelMode(QProcess::SeparateChannels);
  query.setStandardInputFile(QProcess::nullDevice());
  query.start(program, {QStringLiteral("query"), QStringLiteral("default"), mimeType});
  if (!query.waitForFinished(kQueryTimeoutMs)) {
    query.kill();
    query.waitForFinished();
    return {};
  }
  if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) return {};
  const QString answer = QString::fromUtf8(query.readAllStandardOutput()).section(u'\n', 0, 0);
  const QString id = answer.trimmed();
  // A desktop file id is a file name; anything else is no answer.
  if (!id.endsWith(QStringLiteral(".desktop")) || id.contains(u'/')) return {};
  return id;
}

QString FindDesktopEntry(const QString& desktopId) {
  if (desktopId.isEmpty() || desktopId.contains(u'/')) return {};
  // An id's dashes may stand for subfolders of applications/ ("kde-foo.desktop" is
  // applications/kde/foo.desktop); the whole name is tried first.
  QStringList names{desktopId};
  for (qsizetype dash = desktopId.indexOf(u'-'); dash > 0;
       dash = desktopId.indexOf(u'-', dash + 1)) {
    QString name = desktopId;
    name[dash] = u'/';
    names.append(name);
  }
  for (const QString& folder :
       QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
    for (const QString& name : names) {
      const QString path = folder + u'/' + name;
      if (QFile::exists(path)) return path;
    }
  }
  return {};
}

bool EntryOpensAWindow(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
  QTextStream in(&file);
  bool inMainGroup = false;
  bool sawMainGroup = false;
  while (!in.atEnd()) {
    const QString line = in.readLine().trimmed();
    if (line.startsWith(u'[')) {
      inMainGroup = line == QStringLiteral("[Desktop Entry]");
      sawMainGroup = sawMainGroup || inMainGroup;
      continue;
    }
    if (!inMainGroup) continue;
    const qsizetype equals = line.indexOf(u'=');
    if (equals <= 0) continue;
    const QString key = line.left(equals).trimmed();
    const QString value = line.mid(equals + 1).trimmed();
    if ((key == QStringLiteral("Terminal") || key == QStringLiteral("Hidden")) &&
        value == QStringLiteral("true"))
      return false;
  }
  return sawMainGroup;
}

bool DesktopOpensInAWindow(const QString& mimeType) {
  const QString entry = FindDesktopEntry(DefaultHandlerId(mimeType));
  return !entry.isEmpty() && EntryOpensAWindow(entry);
}

}  // namespace quillmere
