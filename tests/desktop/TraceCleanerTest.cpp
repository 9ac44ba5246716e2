// The trace cleaner over a real thumbnail cache and real recent-file lists.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QImage>
#include <QString>
#include <QUrl>

#include <map>
#include <string>
#include <vector>

#include "DesktopTestSupport.h"
#include "TraceCleaner.h"

namespace quillmere::test {
namespace {

std::string QtUri(const fs::path& path) {
  return QUrl::fromLocalFile(QString::fromStdString(path.string())).toEncoded().toStdString();
}

std::string Md5Name(const std::string& uri) {
  return QCryptographicHash::hash(QByteArray::fromStdString(uri), QCryptographicHash::Md5)
             .toHex()
             .toStdString() +
         ".png";
}

// A thumbnail as the standard describes it; without `uri`, one that lacks its text chunk.
void WriteThumbnail(const fs::path& file, const std::string& uri, bool withUri = true) {
  fs::create_directories(file.parent_path());
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(0x336699);
  if (withUri) image.setText("Thumb::URI", QString::fromStdString(uri));
  image.setText("Thumb::MTime", "1700000000");
  ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "PNG")) << file;
}

class TraceCleanerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folders.home = (tree / "home/ann").string();
    folders.cacheHome = (tree / "cache").string();
    folders.dataHome = (tree / "data").string();
    folders.configHome = (tree / "config").string();
    for (const char* name :
         {"a b.txt", "r\xC3\xA9sum\xC3\xA9 \xE2\x82\xAC.pdf", "100% sure.txt", "#tag/x#1.jpg",
          "sub dir/deeper/\xC3\xBC \xC3\xB1?.png", "[draft] notes.txt"}) {
      inside.push_back(privateFolder / name);
      WriteFile(inside.back(), "secret");
    }
    outside = {home / "Private2/secret.txt", home / "other.txt", home / "Privat"};
    for (const auto& file : outside) WriteFile(file, "open");
  }

  fs::path Thumbs(const std::string& size) const { return tree / "cache/thumbnails" / size; }

  TempTree tree;
  XdgFolders folders;
  const fs::path home = tree / "home/ann";
  const fs::path privateFolder = home / "Private";
  std::vector<fs::path> inside, outside;
};

TEST_F(TraceCleanerTest, RemovesExactlyTheTracesOfFilesInsideTheFolder) {
  // Thumbnails of inside files in every size and in a failure folder; some URIs escaped the
  // way GLib does it, which differs from Qt's.
  const char* sizes[] = {"normal", "large", "xx-large", "fail/gnome-thumbnail-factory"};
  std::vector<fs::path> doomed;
  for (std::size_t i = 0; i < inside.size(); ++i) {
    const std::string uri = QtUri(inside[i]);
    doomed.push_back(Thumbs(sizes[i % 4]) / Md5Name(uri));
    WriteThumbnail(doomed.back(), uri);
  }
  const std::string glibUri = "file://" + home.string() + "/Private/100%25%20sure.txt";
  doomed.push_back(Thumbs("large") / Md5Name(glibUri));
  WriteThumbnail(doomed.back(), glibUri);
  const std::string folderUri = QtUri(privateFolder);
  doomed.push_back(Thumbs("normal") / Md5Name(folderUri));
  WriteThumbnail(doomed.back(), folderUri);

  for (const auto& file : outside) {
    WriteThumbnail(Thumbs("normal") / Md5Name(QtUri(file)), QtUri(file));
    WriteThumbnail(Thumbs("fail/gnome-thumbnail-factory") / Md5Name(QtUri(file)), QtUri(file));
  }
  // What must stay although it names inside files: links (to a thumbnail and to a folder of
  // thumbnails) and files that are not thumbnails.
  WriteThumbnail(tree / "elsewhere/t.png", QtUri(inside[0]));
  WriteThumbnail(tree / "elsewhere/xl" / Md5Name(QtUri(inside[1])), QtUri(inside[1]));
  fs::create_symlink(tree / "elsewhere/t.png", Thumbs("normal") / "link.png");
  fs::create_symlink(tree / "elsewhere/xl", Thumbs("x-large"));
  WriteFile(Thumbs("normal") / "notes.txt", QtUri(inside[0]));
  WriteThumbnail(Thumbs("normal") / Md5Name(QtUri(inside[2])).replace(0, 1, "0"), "", false);

  // Recent-file lists.
  const std::string in1 = Xbel::Entry(QtUri(inside[0]));
  const std::string in2 = Xbel::Entry(glibUri);
  const std::string out1 = Xbel::Entry(QtUri(outside[0]));
  const std::string out2 = Xbel::Entry(QtUri(outside[1]));
  const fs::path xbel = tree / "data/recently-used.xbel";
  WriteFile(xbel, Xbel::Head() + in1 + out1 + in2 + out2 + Xbel::Tail(), 0600);
  const fs::path kde = tree / "data/RecentDocuments";
  WriteFile(kde / "in1.desktop",
            "[Desktop Entry]\nType=Link\nURL[$e]=" + QtUri(inside[1]) + "\nName=in1\n");
  WriteFile(kde / "in2.desktop",
            "[Desktop "
            "Entry]\nName=in2\nURL[$e]=$HOME/Private/sub\\sdir/deeper/\xC3\xBC\\s\xC3\xB1?.png\n");
  WriteFile(kde / "out1.desktop", "[Desktop Entry]\nURL[$e]=" + QtUri(outside[0]) + "\n");
  WriteFile(kde / "out2.desktop", "[Desktop Entry]\nURL=" + outside[2].string() + "\n");
  WriteFile(kde / "note.txt", "[Desktop Entry]\nURL=" + QtUri(inside[0]) + "\n");
  WriteFile(tree / "elsewhere/in.desktop", "[Desktop Entry]\nURL=" + QtUri(inside[0]) + "\n");
  fs::create_symlink(tree / "elsewhere/in.desktop", kde / "link.desktop");

  std::map<std::string, std::string> expected = Snapshot(tree.root());
  for (const auto& file : doomed) expected.erase(fs::relative(file, tree.root()).string());
  expected.erase("data/RecentDocuments/in1.desktop");
  expected.erase("data/RecentDocuments/in2.desktop");
  expected["data/recently-used.xbel"] = "file 384 " + Xbel::Head() + out1 + out2 + Xbel::Tail();

  const TraceCleanResult result = TraceCleaner(folders).Clean(privateFolder.string() + "/");

  EXPECT_EQ(result.thumbnailsRemoved, static_cast<int>(doomed.size()));
  EXPECT_EQ(result.recentEntriesRemoved, 4);
  // The linked size folder is named, not followed.
  ASSERT_EQ(result.problems.size(), 1u);
  EXPECT_EQ(result.problems[0],
            Thumbs("x-large").string() + ": not a folder (a symbolic link is not followed)");
  EXPECT_EQ(Snapshot(tree.root()), expected);
}

TEST_F(TraceCleanerTest, AListThatCannotBeRewrittenIsLeftAloneAndReported) {
  const std::string whole = Xbel::Head() + Xbel::Entry(QtUri(inside[0])) + Xbel::Tail();
  const fs::path xbel = tree / "data/recently-used.xbel";
  const fs::path thumbnail = Thumbs("normal") / Md5Name(QtUri(inside[0]));
  const struct {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"cut short", [&] { WriteFile(xbel, whole.substr(0, whole.size() - 30), 0600); }},
      {"a link",
       [&] {
         WriteFile(tree / "elsewhere/list.xbel", whole);
         fs::create_directories(xbel.parent_path());
         fs::create_symlink(tree / "elsewhere/list.xbel", xbel);
       }},
  };
  for (const auto& c : cases) {
    fs::remove(xbel);
    c.make();
    WriteThumbnail(thumbnail, QtUri(inside[0]));
    const auto before = Snapshot(tree / "data"), linked = Snapshot(tree / "elsewhere");

    const TraceCleanResult result = TraceCleaner(folders).Clean(privateFolder.string());

    EXPECT_EQ(Snapshot(tree / "data"), before) << c.what;
    EXPECT_EQ(Snapshot(tree / "elsewhere"), linked) << c.what;
    ASSERT_EQ(result.problems.size(), 1u) << c.what;
    EXPECT_NE(result.problems[0].find("recently-used.xbel"), std::string::npos) << c.what;
    // The rest is cleaned all the same.
    EXPECT_EQ(result.thumbnailsRemoved, 1) << c.what;
    EXPECT_FALSE(fs::exists(thumbnail)) << c.what;
  }
}

TEST_F(TraceCleanerTest, NamesCollectedBeforeHidingAlsoCatchThumbnailsWithoutTheirChunk) {
  const fs::path chunkless = Thumbs("normal") / Md5Name(QtUri(inside[4]));
  const fs::path qtNamed = Thumbs("normal") / Md5Name(QtUri(inside[5]));  // keeps '[' and ']'
  const fs::path glibNamed =
      Thumbs("large") / Md5Name("file://" + home.string() + "/Private/100%25%20sure.txt");
  const fs::path outsider = Thumbs("normal") / Md5Name(QtUri(outside[0]));
  for (const auto& file : {chunkless, qtNamed, glibNamed, outsider})
    WriteThumbnail(file, "", false);
  // A thumbnail of a file that has left the folder: its name is no longer to be found.
  const fs::path stale = Thumbs("normal") / Md5Name(QtUri(privateFolder / "gone.jpg"));
  WriteThumbnail(stale, QtUri(privateFolder / "gone.jpg"));

  const ThumbnailNames names = CollectThumbnailNames(privateFolder.string());
  TraceCleanResult result = TraceCleaner(folders).Clean({privateFolder.string()}, {&names, false});
  EXPECT_EQ(result.thumbnailsRemoved, 3);
  EXPECT_FALSE(fs::exists(chunkless));
  EXPECT_FALSE(fs::exists(qtNamed));
  EXPECT_FALSE(fs::exists(glibNamed));
  EXPECT_TRUE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(outsider));

  result = TraceCleaner(folders).Clean({privateFolder.string()}, {&names, true});
  EXPECT_EQ(result.thumbnailsRemoved, 1);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(outsider));
}

TEST_F(TraceCleanerTest, MissingPlacesAreNothingToDo) {
  const TraceCleanResult result = TraceCleaner(folders).Clean(privateFolder.string());
  EXPECT_EQ(result.thumbnailsRemoved + result.recentEntriesRemoved, 0);
  EXPECT_TRUE(result.problems.empty());
}

}  // namespace
}  // namespace quillmere::test
