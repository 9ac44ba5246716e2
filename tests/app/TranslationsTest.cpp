// The window texts in another language: which translation the locale picks and from where, the
// main window's menus and a question box in German, and each language's access keys.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "Translations.h"
#include "Unit1.h"
#include "Unit2.h"
#include "password.h"
#include "setpsw.h"

namespace quillmere {
namespace {

// The compiled translations of this build, in the application folder.
const std::string kBuilt = QUILLMERE_BUILT_TRANSLATIONS;

QString Translated(const char* context, const char* text) {
  return QCoreApplication::translate(context, text);
}

// The main window's menu titles, and each menu's item texts.
QStringList MenuTitles(const TForm1& window) {
  QStringList titles;
  for (const QAction* action : window.menuBar()->actions()) titles.append(action->text());
  return titles;
}

TEST(Translations, TheLocaleChoosesTheLanguageAndEnglishLoadsNothing) {
  const struct {
    QLocale locale;
    const char* language;  // empty: the texts stay English
  } cases[] = {
      {QLocale(QLocale::German, QLocale::Germany), "de"},
      {QLocale(QLocale::German, QLocale::Switzerland), "de"},
      {QLocale(QLocale::French, QLocale::Canada), "fr"},
      {QLocale(QLocale::Spanish, QLocale::Mexico), "es"},
      {QLocale(QLocale::Italian, QLocale::Italy), ""},  // no translation: English
      {QLocale(QLocale::English, QLocale::UnitedKingdom), ""},
      {QLocale::c(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale.name().toStdString());
    {
      const Translations translations(c.locale, {kBuilt});
      EXPECT_EQ(translations.Language(), QString::fromUtf8(c.language));
      const QString file = Translated("quillmere::TForm1", "&File");
      if (*c.language == '\0')
        EXPECT_EQ(file, "&File");
      else
        EXPECT_NE(file, "&File");
    }
    EXPECT_EQ(Translated("quillmere::TForm1", "&File"), "&File") << "English again once gone";
  }
}

// Three places, in order: translations/ beside the executable, then the installed folder.
TEST(Translations, TheFirstFolderHoldingAGoodFileWins) {
  QTemporaryDir top;
  ASSERT_TRUE(top.isValid());
  const QString first = top.filePath("portable"), second = top.filePath("installed");
  ASSERT_TRUE(QDir().mkpath(first) && QDir().mkpath(second));
  const QString german = QString::fromStdString(kBuilt + "/quillmere_de.qm");
  const QString french = QString::fromStdString(kBuilt + "/quillmere_fr.qm");
  // The installed folder holds French under the German name, to tell the two apart.
  ASSERT_TRUE(QFile::copy(french, second + "/quillmere_de.qm"));
  const std::vector<std::string> folders{first.toStdString(), second.toStdString()};
  const QLocale locale(QLocale::German, QLocale::Germany);
  const struct {
    const char* name;
    const char* portableFile;  // nullptr: none; "": garbage
    const char* file;          // "&File" as it then reads
  } cases[] = {
      {"the portable folder's file", "de", "&Datei"},
      {"no file beside: the installed one", nullptr, "&Fichier"},
      {"a damaged file beside: the installed one", "", "&Fichier"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(first + "/quillmere_de.qm");
    if (c.portableFile != nullptr && *c.portableFile != '\0') {
      ASSERT_TRUE(QFile::copy(german, first + "/quillmere_de.qm"));
    } else if (c.portableFile != nullptr) {
      QFile garbage(first + "/quillmere_de.qm");
      ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
      garbage.write("not a translation");
    }
    const Translations translations(locale, folders);
    EXPECT_EQ(Translated("quillmere::TForm1", "&File"), QString::fromUtf8(c.file));
  }
  const std::vector<std::string> places = TranslationFolders("/opt/quillmere/bin/");
  ASSERT_FALSE(places.empty());
  EXPECT_EQ(places.front(), "/opt/quillmere/bin/translations");
}

TEST(Translations, GermanMainWindowAndQuestionBox) {
  const Translations translations(QLocale(QLocale::German, QLocale::Germany), {kBuilt});
  const TForm1 window;
  EXPECT_EQ(MenuTitles(window), (QStringList{"&Datei", "&Passwort", "&Optionen", "&Hilfe"}));
  EXPECT_EQ(window.menuhide->text(), "&Verstecken");
  EXPECT_EQ(window.menuunhide->text(), "&Anzeigen");
  EXPECT_EQ(window.Exit1->text(), "&Beenden");

  // The real box: Qt's own translation gives the standard buttons.
  QStringList buttons;
  QTimer::singleShot(0, [&buttons] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) {
      ADD_FAILURE() << "no question box open";
      return;
    }
    for (QAbstractButton* button : box->buttons()) buttons.append(button->text().remove(u'&'));
    box->button(QMessageBox::No)->click();
  });
  EXPECT_FALSE(CurrentDialogs().AskYesNo(QStringLiteral("Trotzdem verstecken?")));
  buttons.sort();
  EXPECT_EQ(buttons, (QStringList{"Ja", "Nein"}));
}

TEST(Translations, AccessKeysAreUniqueInEveryMenuOfEveryLanguage) {
  for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::German), QLocale(QLocale::French),
                                QLocale(QLocale::Spanish)}) {
    SCOPED_TRACE(locale.name().toStdString());
    const Translations translations(locale, {kBuilt});
    const TForm1 window;
    std::vector<QList<QAction*>> menus{window.menuBar()->actions()};
    for (const QAction* title : window.menuBar()->actions())
      menus.push_back(title->menu()->actions());
    for (const QList<QAction*>& menu : menus) {
      QStringList keys;
      for (const QAction* action : menu) {
        if (action->isSeparator()) continue;
        const QString key = QKeySequence::mnemonic(action->text()).toString();
        if (key.isEmpty()) continue;  // an item without a key is reached with the arrows
        EXPECT_FALSE(keys.contains(key))
            << action->text().toStdString() << " takes " << key.toStdString() << " again";
        keys.append(key);
      }
    }
  }
}

// The windows place their texts at fixed spots, as the program always has: every text, in every
// language, must fit its own box and its window, and end before the field it names.
TEST(Translations, EveryTextFitsItsPlaceInTheFixedWindows) {
  for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::German), QLocale(QLocale::French),
                                QLocale(QLocale::Spanish)}) {
    SCOPED_TRACE(locale.name().toStdString());
    const Translations translations(locale, {kBuilt});
    const TfrmSetpsw setPassword;
    const TfrmPassword prompt;
    const TfrmAbout about;
    const TForm1 main;
    for (const QWidget* window :
         std::initializer_list<const QWidget*>{&setPassword, &prompt, &about, &main}) {
      for (const QWidget* widget : window->findChildren<QWidget*>()) {
        const auto* label = qobject_cast<const QLabel*>(widget);
        const auto* button = qobject_cast<const QAbstractButton*>(widget);
        if (label != nullptr && !label->pixmap().isNull()) continue;
        if (label == nullptr && button == nullptr) continue;
        const QString text = label != nullptr ? label->text() : button->text();
        if (text.isEmpty()) continue;
        SCOPED_TRACE((window->windowTitle() + " / " + text).toStdString());
        if (button != nullptr) {
          // A push button's size hint has a minimum width of its own: the text and its margins.
          const int needed = button->fontMetrics().horizontalAdvance(QString(text).remove(u'&'));
          EXPECT_LE(needed + 8, button->width()) << "the text is cut off";
        } else if (!label->wordWrap()) {
          EXPECT_LE(label->sizeHint().width(), label->width()) << "the text is cut off";
        }
        const QRect box(widget->mapTo(window, QPoint(0, 0)), widget->size());
        EXPECT_TRUE(window->rect().contains(box)) << "the text runs out of the window";
        if (label != nullptr && label->buddy() != nullptr) {
          const QWidget* field = label->buddy();
          EXPECT_FALSE(box.intersects(QRect(field->mapTo(window, QPoint(0, 0)), field->size())))
              << "the text runs into its field";
        }
        // Nor into the text beside it.
        for (const QWidget* other :
             widget->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
          const auto* otherLabel = qobject_cast<const QLabel*>(other);
          if (other == widget || otherLabel == nullptr || otherLabel->text().isEmpty()) continue;
          EXPECT_FALSE(widget->geometry().intersects(other->geometry()))
              << "the text runs into \"" << otherLabel->text().toStdString() << '"';
        }
      }
    }
  }
}

}  // namespace
}  // namespace quillmere
