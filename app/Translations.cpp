#include "Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

#include <fstream>
#include <iterator>
#include <optional>

#include "ConfigLocation.h"

namespace quillmere {

namespace {

std::string WithSlash(const std::string& folder) {
  return folder.empty() || folder.back() == '/' ? folder : folder + '/';
}

// The whole file, read through its byte path: the application folder's name need not be valid
// UTF-8, which a QString path could not name.
std::optional<QByteArray> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// "de-DE" gives "de_DE" and "de"; "de" gives "de".
QStringList FileLanguages(const QString& uiLanguage) {
  QString name = uiLanguage;
  name.replace(u'-', u'_');
  QStringList names{name};
  const qsizetype cut = name.indexOf(u'_');
  if (cut > 0) names.append(name.left(cut));
  return names;
}

bool KeepsEnglish(const QString& uiLanguage) {
  const QString language = FileLanguages(uiLanguage).constLast();
  return language == u"C" || language == u"POSIX" || language == u"en";
}

}  // namespace

std::vector<std::string> TranslationFolders(const std::string& exeFolder) {
  return {WithSlash(exeFolder) + "translations",
          WithSlash(exeFolder) + QUILLMERE_TRANSLATIONS_FROM_BIN, QUILLMERE_INSTALLED_TRANSLATIONS};
}

Translations::Translations(const QLocale& locale, const std::vector<std::string>& folders) {
  if (locale.language() == QLocale::C) return;
  for (const QString& uiLanguage : locale.uiLanguages()) {
    if (KeepsEnglish(uiLanguage)) return;
    for (const QString& language : FileLanguages(uiLanguage)) {
      for (const std::string& folder : folders) {
        std::optional<QByteArray> data =
            ReadFile(WithSlash(folder) + "quillmere_" + language.toStdString() + ".qm");
        if (!data) continue;
        ownData_ = std::move(*data);
        if (!own_.load(reinterpret_cast<const uchar*>(ownData_.constData()),
                       static_cast<int>(ownData_.size()))) {
          ownData_.clear();
          continue;  // not a translation file: the next place may hold a good one
        }
        language_ = language;
        QCoreApplication::installTranslator(&own_);
        // Without Qt's file the standard buttons stay English, the rest is still translated.
        if (qt_.load(QStringLiteral("qtbase_") + language,
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
          QCoreApplication::installTranslator(&qt_);
        return;
      }
    }
  }
}

Translations::Translations()
    : Translations(QLocale::system(), [] {
        try {
          return TranslationFolders(ExecutableFolder());
        } catch (const LocationError&) {
          return std::vector<std::string>{};  // nowhere to look: the English texts
        }
      }()) {}

}  // namespace quillmere
