// Where the configuration file and the help page are: the executable's folder as bytes, the
// portable ini/ folder, the user's XDG configuration folder, and the folders a first write makes.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "ConfigLocation.h"
#include "IniFile.h"
#include "PasswordCode.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;

// Gives each test a new temporary folder of its own, so that links, files and folders made by one
// test cannot influence the next.
class ConfigLocationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "quillmere-where-XXXXXX").string();
    // mkdtemp replaces the six X in the string's own buffer, so `tmpl` holds the real folder name
    // afterwards.
    ASSERT_NE(nullptr, ::mkdtemp(tmpl.data()));
    root_ = tmpl + "/";
  }
  void TearDown() override {
    // With an error code remove_all reports a failure here instead of throwing out of the
    // teardown.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  unsigned Mode(const std::string& path) const {
    struct stat st;
    EXPECT_EQ(0, ::stat(path.c_str(), &st)) << path;
    // The mask drops the file type and keeps the permission bits with set-ID and sticky, so
    // results compare directly with values such as 0700.
    return st.st_mode & 07777;
  }

  std::string root_;  // ends with '/'
};

TEST_F(ConfigLocationTest, ExecutableFolderIsTheLinksTargetUpToItsLastSlash) {
  const std::string running = ExecutableFolder();
  ASSERT_FALSE(running.empty());
  EXPECT_EQ('/', running.front());
  EXPECT_EQ('/', running.back());
  // The folder is proved by finding the test program in it, so this line depends on that program
  // being named access_tests.
  EXPECT_TRUE(fs::exists(running + "access_tests")) << running;

  // The target is taken as bytes: a folder name that is not valid UTF-8 comes back unchanged.
  const std::string odd = "/opt/\xff\xfe caf\xe9/\xc3(bin/";
  // The target does not exist. A link's text is not checked when the link is made, so the expected
  // folder is simply that text up to and including its last slash.
  fs::create_symlink(odd + "quillmere", root_ + "exe");
  EXPECT_EQ(odd, ExecutableFolder(root_ + "exe"));
  // A long target, beyond any first guess of its length.
  const std::string deep = "/" + std::string(3000, 'd') + "/";
  // A name of 3000 characters is too long for a folder on the usual Linux file systems, but it
  // fits in a link's text, which is merely read here.
  fs::create_symlink(deep + "quillmere", root_ + "deep");
  EXPECT_EQ(deep, ExecutableFolder(root_ + "deep"));
}

TEST_F(ConfigLocationTest, ExecutableFolderThatCannotBeFoundIsAnError) {
  fs::create_symlink("quillmere", root_ + "relative");
  // Two ways to fail: no link at all, and a link whose target "quillmere" has no slash and so
  // names no absolute folder. Both must give a LocationError, not an empty or relative folder.
  for (const std::string& link : {root_ + "missing", root_ + "relative"}) {
    SCOPED_TRACE(link);
    try {
      ExecutableFolder(link);
      ADD_FAILURE() << "no error";
    } catch (const LocationError& e) {
      EXPECT_NE(std::string(e.what()).find("cannot find the folder of its program file"),
                std::string::npos)
          << e.what();
    }
  }
}

TEST_F(ConfigLocationTest, ConfigurationPathTable) {
  const std::string portable = root_ + "app\xff/";
  const std::string installed = root_ + "bin/";
  const std::string iniIsAFile = root_ + "odd/";
  fs::create_directories(portable + "ini");
  fs::create_directories(installed);
  fs::create_directories(iniIsAFile);
  std::ofstream(iniIsAFile + "ini") << "x";
  // Neither the home nor the XDG folder is created, so the expected paths must come from the
  // strings alone. The ini folder beside the executable is different: it has to exist as a folder
  // to be chosen.
  const std::string home = root_ + "home";
  const std::string xdg = root_ + "xdg";
  const std::string xdgWithSlash = xdg + "/";

  struct Case {
    const char* what;
    std::string exeFolder;
    const char* xdgConfigHome;
    const char* home;
    ConfigLocation expected;
  };
  // The rows go down the order of choice: ini/ beside the executable wins even when
  // XDG_CONFIG_HOME is set, then an absolute XDG_CONFIG_HOME, then .config under the home folder.
  // createFolder is false for the portable place and true for the two others. A slash at the end
  // of the XDG folder must not be doubled in the path.
  const Case cases[] = {
      {"ini/ beside the executable",
       portable,
       xdg.c_str(),
       home.c_str(),
       {portable + "ini/config.ini", false}},
      {"ini/ beside, folder without its slash",
       root_ + "app\xff",
       nullptr,
       home.c_str(),
       {portable + "ini/config.ini", false}},
      {"no ini/: XDG_CONFIG_HOME",
       installed,
       xdg.c_str(),
       home.c_str(),
       {xdg + "/quillmere/config.ini", true}},
      {"XDG_CONFIG_HOME with a slash",
       installed,
       xdgWithSlash.c_str(),
       home.c_str(),
       {xdg + "/quillmere/config.ini", true}},
      {"XDG_CONFIG_HOME unset",
       installed,
       nullptr,
       home.c_str(),
       {home + "/.config/quillmere/config.ini", true}},
      {"XDG_CONFIG_HOME empty",
       installed,
       "",
       home.c_str(),
       {home + "/.config/quillmere/config.ini", true}},
      {"XDG_CONFIG_HOME relative",
       installed,
       "rel/config",
       home.c_str(),
       {home + "/.config/quillmere/config.ini", true}},
      {"an ini file, not a folder",
       iniIsAFile,
       xdg.c_str(),
       home.c_str(),
       {xdg + "/quillmere/config.ini", true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ConfigLocation where = LocateConfig(c.exeFolder, c.xdgConfigHome, c.home);
    EXPECT_EQ(c.expected.path, where.path);
    EXPECT_EQ(c.expected.createFolder, where.createFolder);
  }

  // No usable $HOME: the account's home folder, never the working folder.
  for (const char* badHome : {static_cast<const char*>(nullptr), "", "relative/home"}) {
    // The account's home folder differs between machines, so just the leading slash and the fixed
    // ending are checked.
    const ConfigLocation where = LocateConfig(installed, nullptr, badHome);
    EXPECT_EQ('/', where.path.front()) << where.path;
    EXPECT_TRUE(where.path.ends_with("/.config/quillmere/config.ini")) << where.path;
  }
}

TEST_F(ConfigLocationTest, HelpPageBesideTheExecutableElseTheInstalledOne) {
  const std::string app = root_ + "app/";
  fs::create_directories(app + "help");
  // The help folder is there but has no page yet: the folder alone must not be enough to prefer it
  // over the installed page.
  EXPECT_EQ("/usr/share/doc/quillmere/help.html",
            LocateHelp(app, "/usr/share/doc/quillmere/help.html"));
  std::ofstream(app + "help/help.html") << "<html></html>";
  EXPECT_EQ(app + "help/help.html", LocateHelp(app, "/usr/share/doc/quillmere/help.html"));
  EXPECT_TRUE(LocateHelp().ends_with("/help.html")) << LocateHelp();
}

TEST_F(ConfigLocationTest, AnInstallMovedToAnotherPrefixFindsItsPageBesideItsBinFolder) {
  const std::string bin = root_ + "prefix/bin/";
  const std::string page = root_ + "prefix/share/doc/quillmere/help.html";
  fs::create_directories(bin);
  const std::string configured = "/usr/share/doc/quillmere/help.html";
  const std::string fromBin = "../share/doc/quillmere/help.html";
  // The configured path is the answer as long as the page relative to the bin folder does not
  // exist; the same call is repeated below once the page is there.
  EXPECT_EQ(configured, LocateHelp(bin, configured, fromBin)) << "no page there yet";
  fs::create_directories(root_ + "prefix/share/doc/quillmere");
  std::ofstream(page) << "<html></html>";
  // The result is compared as text, so the ".." stays in it: the path is the bin folder with the
  // relative part appended, not a normalised one.
  EXPECT_EQ(bin + fromBin, LocateHelp(bin, configured, fromBin));
}

TEST_F(ConfigLocationTest, FirstWriteMakesThePrivateFolderAndFile) {
  const mode_t oldMask = ::umask(0);  // the modes must not depend on the caller's mask
  const std::string xdg = root_ + "xdg";
  // The home folder may be null here because the absolute XDG folder is used before it is needed.
  // Neither xdg nor its quillmere subfolder exists yet, so the write has to make two levels.
  const ConfigLocation where = LocateConfig(root_, xdg.c_str(), nullptr);
  ASSERT_TRUE(where.createFolder);
  WritePasswordCode(where, "B0C83A4AAF526281");
  ::umask(oldMask);

  EXPECT_EQ("B0C83A4AAF526281", ReadPasswordCodeChecked(where.path));
  EXPECT_EQ(0700u, Mode(xdg));
  EXPECT_EQ(0700u, Mode(xdg + "/quillmere"));
  EXPECT_EQ(0600u, Mode(where.path));

  // An existing folder keeps its mode; the next write replaces the code only.
  ASSERT_EQ(0, ::chmod(xdg.c_str(), 0755));
  WritePasswordCode(where, "1234ABCD");
  EXPECT_EQ(0755u, Mode(xdg));
  EXPECT_EQ("1234ABCD", ReadPasswordCodeChecked(where.path));
}

TEST_F(ConfigLocationTest, PortableLocationNeverMakesItsFolder) {
  const ConfigLocation where{root_ + "app/ini/config.ini", false};
  try {
    WritePasswordCode(where, "1234ABCD");
    ADD_FAILURE() << "written without its folder";
  } catch (const EIniFileException& e) {
    EXPECT_EQ("Unable to write to " + where.path, e.what());
  }
  // Checks the outermost missing folder, so that a path made only halfway would show as well.
  EXPECT_FALSE(fs::exists(root_ + "app"));
}

TEST_F(ConfigLocationTest, UserFolderThatCannotBeMadeFailsTheWriteWithItsMessage) {
  // A regular file in the place of the XDG folder makes it impossible to create quillmere below
  // it, whoever runs the test.
  std::ofstream(root_ + "xdg") << "a file where the folder should be";
  const ConfigLocation where = LocateConfig(root_, (root_ + "xdg").c_str(), nullptr);
  try {
    WritePasswordCode(where, "1234ABCD");
    ADD_FAILURE() << "no error";
  } catch (const EIniFileException& e) {
    EXPECT_EQ("Unable to write to " + where.path, e.what());
  }
  EXPECT_TRUE(fs::is_regular_file(root_ + "xdg"));
}

}  // namespace
}  // namespace quillmere
