// The window texts in another language: which translation the locale picks and from where, that
// only files no other user could have written or placed are read, the main window's menus and a
// question box in German, and each language's access keys.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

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

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "Translations.h"
#include "TrustedFile.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unprivileged.h"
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

namespace fs = std::filesystem;

// A portable copy unpacked in a sticky folder that every user may write in (as /tmp is), with
// the installed folder as the executable sees it, share/quillmere/translations, beside it: the
// place another user can make first.
class SharedFolderCopy {
 public:
  SharedFolderCopy() {
    std::string pattern = (fs::temp_directory_path() / "quillmere-shared-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    shared_ = pattern;
    ::chmod(shared_.c_str(), 01777);
    fs::create_directories(shared_ / "app" / "translations");
    places_ = TranslationFolders((shared_ / "app").string());
    fs::create_directories(places_.at(1));
  }
  ~SharedFolderCopy() {
    std::error_code ec;
    fs::remove_all(shared_, ec);
  }
  bool valid() const { return !shared_.empty() && places_.size() >= 2; }
  const fs::path& shared() const { return shared_; }
  // The application folder's translations/, then the installed folder beside the copy; the
  // configured prefix's folder is left out, since this machine may have one installed.
  std::vector<std::string> Folders() const { return {places_.at(0), places_.at(1)}; }
  fs::path Own(const std::string& name) const { return fs::path(places_.at(0)) / name; }
  fs::path Beside(const std::string& name) const { return fs::path(places_.at(1)) / name; }
  // share/ beside the application folder, and everything in it.
  fs::path BesideTop() const { return shared_ / "share"; }

 private:
  fs::path shared_;
  std::vector<std::string> places_;
};

// Hands a file or tree to the unprivileged user; false where that cannot be done.
bool GiveAway(const fs::path& path) {
  const UnprivilegedUser other = TheUnprivilegedUser();
  if (other.uid == ::geteuid()) return false;
  if (::lchown(path.c_str(), other.uid, other.gid) != 0) return false;
  if (fs::is_directory(fs::symlink_status(path)))
    for (const auto& entry : fs::recursive_directory_iterator(path))
      if (::lchown(entry.path().c_str(), other.uid, other.gid) != 0) return false;
  return true;
}

// Which file is read: "&File" tells English, "&Datei" German, "&Fichier" the French texts put
// under a German name.
TEST(Translations, OnlyFilesNoOtherUserCouldHaveWrittenOrPlacedAreRead) {
  const QString german = QString::fromStdString(kBuilt + "/quillmere_de.qm");
  const QString french = QString::fromStdString(kBuilt + "/quillmere_fr.qm");
  enum Owner { Us, Other };
  const struct {
    const char* name;
    const char* ownFile;     // in the application folder's translations/; nullptr: none
    const char* besideFile;  // in share/quillmere/translations beside the copy; nullptr: none
    Owner besideTreeOwner;   // of share/ and everything in it
    Owner besideFileOwner;
    mode_t besideFileMode;
    mode_t besideFolderMode;  // of share/quillmere
    Owner sharedOwner;        // of the sticky folder holding the copy
    const char* language;
    const char* file;
  } cases[] = {
      {"another user's region file beside the copy", nullptr, "quillmere_de_DE.qm", Other, Other,
       0644, 0755, Us, "", "&File"},
      {"another user's file in our folder", nullptr, "quillmere_de_DE.qm", Us, Other, 0644, 0755,
       Us, "", "&File"},
      {"a file others may write", nullptr, "quillmere_de_DE.qm", Us, Us, 0666, 0755, Us, "",
       "&File"},
      {"a file the group may write", nullptr, "quillmere_de.qm", Us, Us, 0664, 0755, Us, "",
       "&File"},
      {"a folder on the way others may write", nullptr, "quillmere_de.qm", Us, Us, 0644, 0777, Us,
       "", "&File"},
      {"a folder on the way the group may write", nullptr, "quillmere_de.qm", Us, Us, 0644, 0775,
       Us, "", "&File"},
      {"a sticky folder on the way others may write: ours in it are safe", nullptr,
       "quillmere_de_DE.qm", Us, Us, 0644, 01777, Us, "de_DE", "&Fichier"},
      {"a sticky folder of another user on the way", "quillmere_de.qm", nullptr, Us, Us, 0644, 0755,
       Other, "", "&File"},
      {"a region file of our own is read", nullptr, "quillmere_de_DE.qm", Us, Us, 0644, 0755, Us,
       "de_DE", "&Fichier"},
      {"the program's own file wins over a region file", "quillmere_de.qm", "quillmere_de_DE.qm",
       Us, Us, 0644, 0755, Us, "de", "&Datei"},
  };
  const QLocale locale(QLocale::German, QLocale::Germany);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SharedFolderCopy copy;
    ASSERT_TRUE(copy.valid());
    // The program's own file is German; whatever lies beside the copy is French.
    if (c.ownFile != nullptr) {
      ASSERT_TRUE(QFile::copy(german, QString::fromStdString(copy.Own(c.ownFile).string())));
    }
    if (c.besideFile != nullptr) {
      const fs::path file = copy.Beside(c.besideFile);
      ASSERT_TRUE(QFile::copy(french, QString::fromStdString(file.string())));
      ASSERT_EQ(::chmod(file.c_str(), c.besideFileMode), 0);
      ASSERT_EQ(::chmod((copy.BesideTop() / "quillmere").c_str(), c.besideFolderMode), 0);
    }
    const bool otherOwner =
        c.besideTreeOwner == Other || c.besideFileOwner == Other || c.sharedOwner == Other;
    if (otherOwner) {
      if (::geteuid() != 0) {
        std::fprintf(stderr, "skipped \"%s\": only root can hand a file to another user\n", c.name);
        continue;
      }
      if (c.besideTreeOwner == Other) {
        ASSERT_TRUE(GiveAway(copy.BesideTop()));
      }
      if (c.besideFileOwner == Other) {
        ASSERT_TRUE(GiveAway(copy.Beside(c.besideFile)));
      }
      if (c.sharedOwner == Other) {
        ASSERT_TRUE(GiveAway(copy.shared()));
      }
    }
    const Translations translations(locale, copy.Folders());
    EXPECT_EQ(translations.Language().toStdString(), c.language);
    EXPECT_EQ(Translated("quillmere::TForm1", "&File").toStdString(), c.file);
  }
}

// Run as an ordinary user, "ours" means that user's (or root's): the effective user decides, not
// a special case for root.
TEST(Translations, AnOrdinaryUserReadsItsOwnAndRootsFilesButNoOtherUsers) {
  const SharedFolderCopy copy;
  ASSERT_TRUE(copy.valid());
  const fs::path file = copy.Own("quillmere_de.qm");
  ASSERT_TRUE(QFile::copy(QString::fromStdString(kBuilt + "/quillmere_de.qm"),
                          QString::fromStdString(file.string())));
  ::chmod(file.c_str(), 0644);
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the file to one user, then another";
  const UnprivilegedUser user = TheUnprivilegedUser();
  const struct {
    uid_t owner;
    bool read;
  } owners[] = {{user.uid, true}, {0, true}, {user.uid == 1 ? 2u : 1u, false}};
  for (const auto& o : owners) {
    SCOPED_TRACE("owned by uid " + std::to_string(o.owner));
    ASSERT_EQ(::chown(file.c_str(), o.owner, o.owner), 0);
    const std::string found = RunUnprivileged([&]() -> std::string {
      std::string refusal;
      const bool read = ReadTrustedFile(file.string(), 1 << 24, &refusal).has_value();
      if (read == o.read) return "";
      return read ? "read" : "not read: " + refusal;
    });
    EXPECT_EQ(found, "");
  }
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
        // A dialog's texts keep off its sides: no closer than its buttons stand (7 pixels).
        if (window != &main) {
          EXPECT_TRUE(window->rect().adjusted(7, 0, -7, 0).contains(box))
              << "the text touches the window's side";
        }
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
