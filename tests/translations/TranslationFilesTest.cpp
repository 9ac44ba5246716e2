// The translation files in translations/: every message finished, with the placeholders and the
// access key of its English text, and every text of the sources in each file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <string>
#include <vector>

namespace {

// QStringLiteral needs the build to define both macros as string literals. An empty kLupdate makes
// the second test skip.
const QString kSourceDir = QStringLiteral(QUILLMERE_SOURCE_DIR);
const QString kLupdate = QStringLiteral(QUILLMERE_LUPDATE);
const char* const kLanguages[] = {"de", "fr", "es"};

// `type` is the translation element's attribute of that name: empty for a finished message,
// "unfinished" for one still to be translated.
struct Message {
  QString context, source, type;
  QStringList translations;  // one per plural form, or the one translation
};

// Reads the file in one forward pass. A file that cannot be opened or parsed fails the running
// test here, and the caller still gets the messages read up to then.
std::vector<Message> ReadMessages(const QString& path) {
  std::vector<Message> messages;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    ADD_FAILURE() << "cannot read " << path.toStdString();
    return messages;
  }
  QXmlStreamReader xml(&file);
  QString context;
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    if (xml.name() == u"name") {
      context = xml.readElementText();
    } else if (xml.name() == u"message") {
      // Added before its source and translation are read, as those branches fill in
      // messages.back(). The context comes from the last name element and holds for all messages
      // up to the next one.
      messages.push_back({context, {}, {}, {}});
    } else if (xml.name() == u"source") {
      messages.back().source = xml.readElementText();
    } else if (xml.name() == u"translation") {
      messages.back().type = xml.attributes().value("type").toString();
      // A plural message holds numerusform elements; a plain one holds its text.
      QString text;
      bool plural = false;
      // readElementText() would report an error at a numerusform child, so the tokens are read one
      // by one up to the closing tag. The white space between plural forms also lands in `text`,
      // which is then dropped.
      while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::Characters) text += xml.text();
        if (token == QXmlStreamReader::StartElement && xml.name() == u"numerusform") {
          plural = true;
          messages.back().translations.append(xml.readElementText());
        }
        if (token == QXmlStreamReader::EndElement && xml.name() == u"translation") break;
      }
      // An empty plain translation is still added, as an empty string, so the list stays empty
      // only for a message with no translation element.
      if (!plural) messages.back().translations.append(text);
    }
  }
  EXPECT_FALSE(xml.hasError()) << path.toStdString() << ": " << xml.errorString().toStdString();
  return messages;
}

QString TsFile(const char* language) {
  return kSourceDir + "/translations/quillmere_" + language + ".ts";
}

// %1..%99 and %n, sorted.
QStringList Placeholders(const QString& text) {
  static const QRegularExpression placeholder(QStringLiteral("%(\\d+|n)"));
  QStringList found;
  for (const auto& match : placeholder.globalMatch(text)) found.append(match.captured());
  // Word order may differ between languages: "%1 of %2" and "%2 / %1" both give %1, %2. Repeats
  // are kept, so the counts must match too.
  found.sort();
  return found;
}

// Single ampersands mark the access key; "&&" is a literal one.
int AccessKeys(QString text) {
  // "Save && &Quit" loses its "&&" and counts 1.
  return static_cast<int>(text.remove(QStringLiteral("&&")).count(u'&'));
}

TEST(TranslationFiles, EveryMessageIsFinishedWithTheEnglishPlaceholdersAndAccessKey) {
  for (const char* language : kLanguages) {
    SCOPED_TRACE(language);
    const std::vector<Message> messages = ReadMessages(TsFile(language));
    // Without this, a file that yields no messages would pass the loop below unchecked.
    EXPECT_GT(messages.size(), 50u);
    for (const Message& m : messages) {
      SCOPED_TRACE((m.context + " / " + m.source).toStdString());
      EXPECT_TRUE(m.type.isEmpty()) << "type=\"" << m.type.toStdString() << "\": not finished";
      ASSERT_FALSE(m.translations.isEmpty());
      for (const QString& translation : m.translations) {
        EXPECT_FALSE(translation.trimmed().isEmpty()) << "an empty translation";
        // Each plural form is compared with the source, so a singular form must keep %n too.
        EXPECT_EQ(Placeholders(translation), Placeholders(m.source)) << translation.toStdString();
        EXPECT_EQ(AccessKeys(translation), AccessKeys(m.source)) << translation.toStdString();
      }
    }
  }
}

// lupdate, run on a copy of each file, adds the sources' texts that the file lacks: unfinished.
TEST(TranslationFiles, EveryTextOfTheSourcesIsTranslated) {
  if (kLupdate.isEmpty()) GTEST_SKIP() << "Qt's lupdate is not installed (Debian: qt6-l10n-tools)";
  QTemporaryDir copies;
  ASSERT_TRUE(copies.isValid());
  for (const char* language : kLanguages) {
    SCOPED_TRACE(language);
    const QString copy = copies.filePath(QFileInfo(TsFile(language)).fileName());
    ASSERT_TRUE(QFile::copy(TsFile(language), copy));
    QProcess lupdate;
    // The source folders below are relative to this one.
    lupdate.setWorkingDirectory(kSourceDir);
    lupdate.start(kLupdate, {"-silent", "app", "forms", "platform", "access", "-ts", copy});
    ASSERT_TRUE(lupdate.waitForFinished(60000));
    ASSERT_EQ(lupdate.exitCode(), 0) << lupdate.readAllStandardError().toStdString();
    for (const Message& m : ReadMessages(copy)) {
      // Other types, such as that of a text gone from the sources, pass here; the test above
      // rejects them in the real files.
      EXPECT_NE(m.type, "unfinished")
          << m.context.toStdString() << " / \"" << m.source.toStdString()
          << "\" is not translated: run the lupdate target and translate it";
    }
  }
}

}  // namespace
