// quillmere-engine hiding folders that programs still use, and removing the desktop's traces
// of what it hid: a real thumbnail cache and real recent-file lists in a temporary tree.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QImage>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <string>
#include <vector>

#include "BusyChild.h"
#include "DesktopTestSupport.h"
#include "GlibXbel.h"
#include "ToolRunner.h"

namespace quillmere::test {
namespace {

// toEncoded escapes whatever a URI can't carry, so "photo 1.jpg" becomes "photo%201.jpg".
// Thumbnail names, their text chunks and the recent-file entries are all built from this one
// spelling, and a different escaping would change the hash in WriteThumbnail.
std::string Uri(const fs::path& path) {
  return QUrl::fromLocalFile(QString::fromStdString(path.string())).toEncoded().toStdString();
}

// A thumbnail as the freedesktop.org standard names and marks it; without `withUri`, one that
// lacks its text chunk, found by its name alone.
fs::path WriteThumbnail(const fs::path& cache, const std::string& size, const fs::path& file,
                        bool withUri = true) {
  const std::string uri = Uri(file);
  // The file name is the MD5 of the encoded URI as 32 hex digits, so the tool can find a thumbnail
  // only by hashing exactly the same spelling of the path.
  const fs::path thumbnail =
      cache / "thumbnails" / size /
      (QCryptographicHash::hash(QByteArray::fromStdString(uri), QCryptographicHash::Md5)
           .toHex()
           .toStdString() +
       ".png");
  fs::create_directories(thumbnail.parent_path());
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(0x336699);
  if (withUri) image.setText("Thumb::URI", QString::fromStdString(uri));
  image.setText("Thumb::MTime", "1700000000");
  // EXPECT rather than ASSERT, because ASSERT returns without a value and can't stand in a
  // function that returns a path.
  EXPECT_TRUE(image.save(QString::fromStdString(thumbnail.string()), "PNG")) << thumbnail;
  return thumbnail;
}

// Gives each test its own tree and a tool that runs against it. The members depend on their order:
// tree comes first because the tool and the three paths are built from it. The tests write into
// cache and data directly and expect the tool to clean those same folders.
class EngineToolTracesTest : public ::testing::Test {
 protected:
  fs::path MakeFolder(const std::string& name) const {
    const fs::path folder = home / name;
    WriteFile(folder / "notes.txt", "private notes\n");
    // One file sits a level down and has a space in its name, so cleaning has to reach nested
    // files and escaped URIs.
    WriteFile(folder / "sub/photo 1.jpg", "jpeg");
    return folder;
  }
  bool Add(const fs::path& folder) const { return tool.Run({"add", folder.string()}).status == 0; }
  // One line per folder: index, state and path, separated by tabs, in the order of adding.
  std::string List() const { return tool.Run({"list"}).out; }

  TempTree tree;
  ToolRunner tool{tree.root()};
  const fs::path home = tree / "home", cache = tree / "cache", data = tree / "data";
};

TEST_F(EngineToolTracesTest, AFolderInUseIsNamedAndLeftAsItWasUnlessForced) {
  const fs::path folder = MakeFolder("Private");
  ASSERT_TRUE(Add(folder));
  // Taken after the add, so the comparisons below measure only what hide and unhide do.
  const auto before = SnapshotWithoutFolderModes(folder);
  const struct {
    BusyChild::Use use;
    const char* what;
  } cases[] = {{BusyChild::Use::WorkingFolder, "working folder inside"},
               {BusyChild::Use::OpenFile, "a file inside open"}};
  for (const auto& c : cases) {
    // Each child lives for one pass of the loop. The unforced hide that follows the loop succeeds
    // only if both are gone by then.
    const BusyChild child(folder, c.use);
    const ToolRun run = tool.Run({"hide", folder.string()});
    EXPECT_EQ(run.status, 1) << c.what;
    // The whole error text is compared, so a further program in the list or a second line would
    // fail the test.
    EXPECT_EQ(run.err, "quillmere-engine: these programs are using " + folder.string() + ": " +
                           child.Listed() + "; close them, or hide it with --force\n")
        << c.what;
    EXPECT_EQ(run.out, "") << c.what;
    EXPECT_EQ(SnapshotWithoutFolderModes(folder), before) << c.what;
    EXPECT_EQ(List(), "0\tVisible\t" + folder.string() + "\n") << c.what;
  }
  {
    // This child is given the parent folder and uses nothing, so a running process nearby must not
    // block the hide. The braces end it before the forced case starts its own child.
    const BusyChild bystander(folder.parent_path(), BusyChild::Use::Nothing);
    const ToolRun run = tool.Run({"hide", folder.string()});
    EXPECT_EQ(run.status, 0) << "a process that does not use it: " << run.err;
    EXPECT_FALSE(fs::exists(folder));
    // Brings the folder back by its list index, since the forced hide below needs a visible folder
    // to start from.
    ASSERT_EQ(tool.Run({"unhide", "0"}).status, 0);
  }
  const BusyChild child(folder, BusyChild::Use::WorkingFolder);
  const ToolRun forced = tool.Run({"hide", "--force", folder.string()});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(List(), "0\tHidden\t" + folder.string() + "\n");
  ASSERT_EQ(tool.Run({"unhide", "0"}).status, 0);
  // By now the folder has been hidden and shown twice, once beside the bystander and once by
  // force.
  EXPECT_EQ(SnapshotWithoutFolderModes(folder), before);
}

TEST_F(EngineToolTracesTest, HideRemovesTheFoldersTracesAndNothingElse) {
  const fs::path folder = MakeFolder("Private");
  // The folder itself can have a thumbnail too. The last name holds a space, a percent sign, a
  // hash and two-byte letters, all of which change in a URI: its end, "100% #1.pdf", becomes
  // "100%25%20%231.pdf".
  const std::vector<fs::path> inside = {folder, folder / "notes.txt", folder / "sub/photo 1.jpg",
                                        folder / "sub/r\xC3\xA9sum\xC3\xA9 100% #1.pdf"};
  WriteFile(inside.back(), "pdf");
  // A sibling whose path starts with the same text, and a file beside the folder.
  const std::vector<fs::path> outside = {home / "Private2/notes.txt", home / "Private.jpg"};
  for (const fs::path& file : outside) WriteFile(file, "open");
  ASSERT_TRUE(Add(folder));

  std::vector<fs::path> doomed;
  // Even positions go to "normal" and odd ones to "large", two each. The failure record added
  // below is the fifth thumbnail, and the second for inside[2].
  for (std::size_t i = 0; i < inside.size(); ++i)
    doomed.push_back(WriteThumbnail(cache, i % 2 ? "large" : "normal", inside[i]));
  doomed.push_back(WriteThumbnail(cache, "fail/gnome-thumbnail-factory", inside[2]));
  for (const fs::path& file : outside) {
    WriteThumbnail(cache, "normal", file);
    WriteThumbnail(cache, "x-large", file);
  }
  // The expected cache is today's content less the doomed files, so it has to be taken before the
  // hide. Each erase must return 1, which proves that the thumbnail was really there to be
  // removed.
  auto cacheAfter = SnapshotWithoutFolderModes(cache);
  for (const fs::path& thumbnail : doomed)
    ASSERT_EQ(cacheAfter.erase(fs::relative(thumbnail, cache).string()), 1u) << thumbnail;

  // The entries that stay, in the order they have in the list below, where entries of the hidden
  // folder stand before and between them.
  const std::string kept = Xbel::Entry(Uri(outside[0]), "sibling") + Xbel::Entry(Uri(outside[1]));
  WriteFile(data / "recently-used.xbel",
            Xbel::Head() + Xbel::Entry(Uri(inside[1])) + Xbel::Entry(Uri(outside[0]), "sibling") +
                Xbel::Entry(Uri(inside[3])) + Xbel::Entry(Uri(outside[1])) + Xbel::Tail());
  WriteFile(data / "RecentDocuments/photo.desktop",
            "[Desktop Entry]\nName=photo 1.jpg\nType=Link\nURL[$e]=" + Uri(inside[2]) + "\n");
  // The target lies beside the folder and only begins with the same text, so this entry has to
  // survive.
  WriteFile(data / "RecentDocuments/Private.jpg.desktop",
            "[Desktop Entry]\nName=Private.jpg\nType=Link\nURL[$e]=$HOME/Private.jpg\n");
  const auto recentAfter = SnapshotWithoutFolderModes(data / "RecentDocuments");

  const ToolRun run = tool.Run({"hide", folder.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // Five thumbnails are the four from the loop plus the failure record; three entries are two
  // bookmarks in the XBEL list plus photo.desktop.
  EXPECT_EQ(run.out, "Removed 5 thumbnails and 3 recent-file entries of " + folder.string() + "\n");
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(SnapshotWithoutFolderModes(cache), cacheAfter);
  // The remaining list is compared with the form GLib would write, not with the input text less
  // two entries.
  EXPECT_EQ(ReadFile(data / "recently-used.xbel"),
            AsGlibWrites(Xbel::Head() + kept + Xbel::Tail()));
  auto recentExpected = recentAfter;
  recentExpected.erase("photo.desktop");
  EXPECT_EQ(SnapshotWithoutFolderModes(data / "RecentDocuments"), recentExpected);
}

// Cleaning that fails is reported and leaves the list alone, but never undoes the hide.
TEST_F(EngineToolTracesTest, AListThatDoesNotParseIsReportedAndTheFolderHiddenAllTheSame) {
  const fs::path folder = MakeFolder("Private");
  ASSERT_TRUE(Add(folder));
  const fs::path thumbnail = WriteThumbnail(cache, "normal", folder / "notes.txt");
  // A complete entry for the hidden folder comes first and the text breaks off after it. A cleaner
  // that dropped entries before reaching the error would change the file, and the comparison below
  // would show it.
  const std::string broken =
      Xbel::Head() + Xbel::Entry(Uri(folder / "notes.txt")) + "\n  <bookmark href=";
  WriteFile(data / "recently-used.xbel", broken);

  const ToolRun run = tool.Run({"hide", folder.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(fs::exists(thumbnail));
  EXPECT_EQ(ReadFile(data / "recently-used.xbel"), broken);
  // rfind with position 0 matches only at the start of the text, so the prefix is fixed while the
  // wording of the reason stays open.
  EXPECT_EQ(run.out.rfind("Removed 1 thumbnail and 0 recent-file entries of " + folder.string() +
                              "; not cleaned: ",
                          0),
            0u)
      << run.out;
  // The reason must fit on the same line: one line break in the whole output, and likewise in the
  // error text.
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
  EXPECT_EQ(run.err.rfind("quillmere-engine: not cleaned: ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find("recently-used.xbel"), std::string::npos) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

// Switched off, hiding leaves the folders in place: their traces are no secret then.
TEST_F(EngineToolTracesTest, WithHidingSwitchedOffTracesStay) {
  const fs::path folder = MakeFolder("Private");
  ASSERT_TRUE(Add(folder));
  const fs::path thumbnail = WriteThumbnail(cache, "normal", folder / "notes.txt");
  ASSERT_EQ(tool.Run({"disable"}).status, 0);
  const ToolRun run = tool.Run({"hide", folder.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(fs::exists(folder));
  EXPECT_TRUE(fs::exists(thumbnail));
  // The list records the wish to hide, even though the folder is still in its place.
  EXPECT_EQ(List(), "0\tHidden\t" + folder.string() + "\n");
}

TEST_F(EngineToolTracesTest, HideAllLeavesBusyFoldersVisibleUnlessForcedAndCleansOnce) {
  const fs::path a = MakeFolder("a"), busy = MakeFolder("busy"), c = MakeFolder("c"),
                 hidden = MakeFolder("hidden");
  for (const fs::path& folder : {a, busy, c, hidden}) ASSERT_TRUE(Add(folder));
  // Hidden beforehand, so hide-all has nothing to do for it and must leave it out of its count of
  // folders.
  ASSERT_EQ(tool.Run({"hide", hidden.string()}).status, 0);
  // Without their text chunks: only the names of both folders' files find them.
  const fs::path thumbA = WriteThumbnail(cache, "normal", a / "notes.txt", false),
                 thumbBusy = WriteThumbnail(cache, "normal", busy / "notes.txt"),
                 thumbC = WriteThumbnail(cache, "large", c / "sub/photo 1.jpg", false);

  {
    const BusyChild child(busy, BusyChild::Use::WorkingFolder);
    const ToolRun run = tool.Run({"hide-all"});
    // One busy folder is enough for status 1, yet a and c are hidden and cleaned all the same.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "quillmere-engine: these programs are using " + busy.string() + ": " +
                           child.Listed() + "; close them, or hide it with --force\n");
    // One summary covers the run: thumbA and thumbC, from the two folders hidden just now.
    EXPECT_EQ(run.out, "Removed 2 thumbnails and 0 recent-file entries of 2 folders\n");
    EXPECT_EQ(List(), "0\tHidden\t" + a.string() + "\n1\tVisible\t" + busy.string() +
                          "\n2\tHidden\t" + c.string() + "\n3\tHidden\t" + hidden.string() + "\n");
    EXPECT_FALSE(fs::exists(thumbA));
    EXPECT_FALSE(fs::exists(thumbC));
    EXPECT_TRUE(fs::exists(thumbBusy));

    // The child is still running here, and busy is the only folder left to hide. With a single
    // folder the summary gives its path instead of a number.
    const ToolRun forced = tool.Run({"hide-all", "--force"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(forced.out,
              "Removed 1 thumbnail and 0 recent-file entries of " + busy.string() + "\n");
    EXPECT_FALSE(fs::exists(busy));
    EXPECT_FALSE(fs::exists(thumbBusy));
  }
  const ToolRun again = tool.Run({"hide-all"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "") << "nothing was left to hide";
}

}  // namespace
}  // namespace quillmere::test
