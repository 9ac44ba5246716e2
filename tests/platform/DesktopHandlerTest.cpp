// Whether the desktop's program for a file opens a window: a fake xdg-mime on PATH names it,
// its desktop entry lies in temporary XDG data folders.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <filesystem>
#include <memory>
#include <string>

#include "DesktopHandler.h"
#include "Dialogs.h"
#include "ScopedEnv.h"
#include "TestFiles.h"

namespace quillmere {
namespace {

using test::ScopedEnv;
using test::WriteFile;

const std::string kGraphical =
    "[Desktop Entry]\nType=Application\nName=Browser\nExec=browser %u\nTerminal=false\n";
const std::string kTerminal =
    "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor %F\nTerminal=true\n";

// A private PATH, XDG_DATA_HOME and XDG_DATA_DIRS (two folders), and a fake xdg-mime that
// records its arguments and answers what the test says.
class DesktopHandlerTest : public testing::Test {
 protected:
  void SetUp() override { Fresh(); }

  // A new, empty tree in place of the last one.
  void Fresh() {
    root_ = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(root_->isValid());
    env_.Set("PATH", Path("bin") + ":/usr/bin:/bin");
    env_.Set("XDG_DATA_HOME", Path("home"));
    env_.Set("XDG_DATA_DIRS", Path("first") + ":" + Path("second"));
  }

  std::string Path(const std::string& name) const {
    return root_->path().toStdString() + "/" + name;
  }

  // xdg-mime prints `answer` and ends with `status`.
  void FakeXdgMime(const std::string& answer, int status = 0) {
    WriteFile(Path("bin/xdg-mime"),
              "#!/bin/sh\necho \"$*\" >> '" + Path("asked") + "'\nprintf '" + answer + "'\nexit " +
                  std::to_string(status) + "\n",
              0755);
  }
  void Entry(const std::string& dataDir, const std::string& name, const std::string& text) {
    WriteFile(Path(dataDir + "/applications/" + name), text);
  }
  std::string Asked() const {
    QFile file(QString::fromStdString(Path("asked")));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
  }

  std::unique_ptr<QTemporaryDir> root_;
  ScopedEnv env_;
};

TEST_F(DesktopHandlerTest, OnlyAKnownGraphicalProgramCountsAsOpeningAWindow) {
  struct Case {
    const char* name;
    std::string answer;  // xdg-mime's output
    int status;
    std::string dataDir, entryName, entry;  // where an entry is put, if anywhere
    bool window;
  };
  const Case cases[] = {
      {"graphical", "browser.desktop\n", 0, "first", "browser.desktop", kGraphical, true},
      {"terminal editor", "editor.desktop\n", 0, "first", "editor.desktop", kTerminal, false},
      {"no Terminal key", "b.desktop\n", 0, "second", "b.desktop",
       "[Desktop Entry]\nType=Application\nExec=b\n", true},
      {"spaces around the key", "e.desktop\n", 0, "first", "e.desktop",
       "[Desktop Entry]\nExec=e\nTerminal = true\n", false},
      {"Terminal=true only in an action", "b.desktop\n", 0, "first", "b.desktop",
       kGraphical + "\n[Desktop Action new]\nExec=b --new\nTerminal=true\n", true},
      {"hidden (deleted) entry", "b.desktop\n", 0, "first", "b.desktop",
       kGraphical + "Hidden=true\n", false},
      {"no [Desktop Entry] group", "b.desktop\n", 0, "first", "b.desktop", "Exec=b\n", false},
      {"entry in a subfolder named by the id's dash", "kde-browser.desktop\n", 0, "second",
       "kde/browser.desktop", kGraphical, true},
      {"id without an entry anywhere", "gone.desktop\n", 0, "", "", "", false},
      {"no program set", "", 0, "", "", "", false},
      {"xdg-mime fails", "browser.desktop\n", 4, "first", "browser.desktop", kGraphical, false},
      {"an answer that is no desktop id", "/usr/bin/browser\n", 0, "", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    FakeXdgMime(c.answer, c.status);
    if (!c.entryName.empty()) Entry(c.dataDir, c.entryName, c.entry);
    EXPECT_EQ(DesktopOpensInAWindow(QStringLiteral("text/html")), c.window);
    EXPECT_EQ(Asked(), "query default text/html\n");
  }
}

TEST_F(DesktopHandlerTest, TheUsersOwnEntryComesBeforeTheSystemsAndNoXdgMimeMeansNoWindow) {
  FakeXdgMime("browser.desktop\n");
  Entry("second", "browser.desktop", kGraphical);
  EXPECT_TRUE(DesktopOpensInAWindow(QStringLiteral("text/html")));
  // The user's own copy of the entry asks for a terminal: it wins.
  Entry("home", "browser.desktop", kTerminal);
  EXPECT_EQ(FindDesktopEntry(QStringLiteral("browser.desktop")),
            QString::fromStdString(Path("home/applications/browser.desktop")));
  EXPECT_FALSE(DesktopOpensInAWindow(QStringLiteral("text/html")));

  std::filesystem::remove(Path("bin/xdg-mime"));
  Entry("home", "browser.desktop", kGraphical);
  EXPECT_EQ(DefaultHandlerId(QStringLiteral("text/html")), QString());
  EXPECT_FALSE(DesktopOpensInAWindow(QStringLiteral("text/html")));
}

// The real desktop opening refuses a page whose program runs in a terminal, and starts nothing:
// the caller then shows the page in its own window.
TEST_F(DesktopHandlerTest, ShellOpenGivesAPageForATerminalProgramBackUnopened) {
  SetDialogs(nullptr);
  // The system's MIME database tells the page's type; its applications come after ours.
  env_.Set("XDG_DATA_DIRS", Path("first") + ":/usr/share");
  FakeXdgMime("editor.desktop\n");
  Entry("first", "editor.desktop", kTerminal);
  // Whatever the desktop would start leaves a mark.
  for (const char* opener : {"xdg-open", "gio", "kde-open", "gnome-open", "editor"})
    WriteFile(Path(std::string("bin/") + opener),
              "#!/bin/sh\necho \"$0 $*\" >> '" + Path("started") + "'\n", 0755);
  WriteFile(Path("help/help.html"), "<html><body><p>Help</p></body></html>\n");

  EXPECT_FALSE(ShellOpen(QString::fromStdString(Path("help/help.html"))));
  // The question was put before any opening: the offscreen platform would not start a program
  // even for a graphical one, so the asking is what shows the check ran.
  EXPECT_EQ(Asked(), "query default text/html\n");
  EXPECT_FALSE(std::filesystem::exists(Path("started")));
}

}  // namespace
}  // namespace quillmere
