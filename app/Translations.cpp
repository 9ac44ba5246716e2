#include "Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

#include <cstdio>
#include <optional>
#include <set>

#include "ConfigLocation.h"
#include "TrustedFile.h"

namespace quillmere {

namespace {

std::string WithSlash(const std::string& folder) {
  return folder.empty() || folder.back() == '/' ? folder : folder + '/';
}

// Far more than any translation of the window texts.
constexpr std::size_t kLongestTranslation = 16 * 1024 * 1024;

// The file's bytes when no other user could have written or placed it, read through its byte
// path: the application folder's name need not be valid UTF-8, which a QString path could not
// name. A file refused is named on standard error, so that a missing translation can be told.
std::optional<QByteArray> ReadTranslation(const std::string& path) {
  std::string refusal;
  const std::optional<std::string> bytes = ReadTrustedFile(path, kLongestTranslation, &refusal);
  if (!bytes) {
    if (!refusal.empty())
      std::fprintf(stderr, "Quillmere: the translation %s is not used: %s\n", path.c_str(),
                   refusal.c_str());
    return std::nullopt;
  }
  return QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size()));
}

// "de-DE" gives "de" and then "de_DE"; "de" gives "de". The program's own file for the
// language comes first, so that a region's file cannot stand in for it.
QStringList FileLanguages(const QString& uiLanguage) {
  QString name = uiLanguage;
  name.replace(u'-', u'_');
  const qsizetype cut = name.indexOf(u'_');
  if (cut <= 0) return {name};
  return {name.left(cut), name};
}

bool KeepsEnglish(const QString& uiLanguage) {
  const QString language = FileLanguages(uiLanguage).constFirst();
  return language == u"C" || language == u"POSIX" || language == u"en";
}

}  // namespace

std::vector<std::string> TranslationFolders(const std::string& exeFolder) {
  return {WithSlash(exeFolder) + "translations",
          WithSlash(exeFolder) + QUILLMERE_TRANSLATIONS_FROM_BIN, QUILLMERE_INSTALLED_TRANSLATIONS};
}

Translations::Translations(const QLocale& locale, const std::vector<std::string>& folders) {
  if (locale.language() == QLocale::C) return;
  // The interface languages name one language more than once ("de-Latn-DE", "de-DE", "de").
  std::set<std::string> tried;
  for (const QString& uiLanguage : locale.uiLanguages()) {
    if (KeepsEnglish(uiLanguage)) return;
    for (const QString& language : FileLanguages(uiLanguage)) {
      for (const std::string& folder : folders) {
        const std::string path = WithSlash(folder) + "quillmere_" + language.toStdString() + ".qm";
        if (!tried.insert(path).second) continue;
        std::optional<QByteArray> data = ReadTranslation(path);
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
