// The window texts in the user's language: Quillmere's own translation with Qt's for the same
// language, so that the standard buttons ("Yes", "Cancel") speak it too.
#pragma once

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QTranslator>

#include <string>
#include <vector>

namespace quillmere {

// Where the compiled translations are looked for, in this order, for an executable in
// `exeFolder`: translations/ beside it (the application folder), then the installed folder as
// seen from the executable (for an install moved to another prefix), then the installed folder
// at the configured prefix.
std::vector<std::string> TranslationFolders(const std::string& exeFolder);

// The translators in use from construction on. Destroying them puts the English texts back;
// windows made while they were in use keep their texts.
class Translations {
 public:
  // Loads quillmere_<language>.qm for the first of `locale`'s interface languages that has one
  // in `folders` (the first folder holding it wins), and Qt's own translation for that
  // language. The language's own file ("de") is looked for in every folder before a region's
  // ("de_DE"). Only a file that no other user could have written or put there is read (see
  // ReadTrustedFile); one refused is named on standard error. An English or C language before
  // it keeps the texts English.
  Translations(const QLocale& locale, const std::vector<std::string>& folders);
  // The same for the user's locale (LC_ALL, LC_MESSAGES, LANG, then LANGUAGE) and the folders
  // of the running executable.
  Translations();
  Translations(const Translations&) = delete;
  Translations& operator=(const Translations&) = delete;

  // The language of the loaded translation ("de"), or empty when the texts stay English.
  const QString& Language() const { return language_; }

 private:
  QString language_;
  // QTranslator reads a file loaded from memory in place: the bytes live as long as it does.
  QByteArray ownData_;
  QTranslator own_;
  QTranslator qt_;
};

}  // namespace quillmere
