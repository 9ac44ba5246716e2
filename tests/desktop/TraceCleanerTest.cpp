// The trace cleaner over a real thumbnail cache and real recent-file lists.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QImage>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "DesktopTestSupport.h"
#include "FileUri.h"
#include "GlibXbel.h"
#include "TraceCleaner.h"

namespace quillmere::test {
namespace {

// Builds thumbnails, recent-file lists and private files in a temporary tree, runs TraceCleaner on
// it and checks what is gone and what is left. Several tests snapshot the tree first, edit that
// snapshot into the expected result and compare it with the tree afterwards, so an unwanted change
// fails as well as a missed trace. Where thumbnails must be found by name alone,
// CollectThumbnailNames has to run while the files are still in their folder, before the rename
// that stands for hiding. Trace URIs come in Qt's and in GLib's spelling.
std::string QtUri(const fs::path& path) {
  return QUrl::fromLocalFile(QString::fromStdString(path.string())).toEncoded().toStdString();
}

// A thumbnail is named by the MD5 of the URI text, not of the path. Two spellings of one file's
// URI therefore give two unrelated names, and each test has to choose its spelling.
std::string Md5Name(const std::string& uri) {
  return QCryptographicHash::hash(QByteArray::fromStdString(uri), QCryptographicHash::Md5)
             .toHex()
             .toStdString() +
         ".png";
}

// A thumbnail as the standard describes it; without `uri`, one that lacks its text chunk.
void WriteThumbnail(const fs::path& file, const std::string& uri, bool withUri = true) {
  // QImage::save creates no folders, so the size folder must exist first.
  fs::create_directories(file.parent_path());
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(0x336699);
  // Without this text the image says nothing about its source, and only the file name can tie it
  // to a file.
  if (withUri) image.setText("Thumb::URI", QString::fromStdString(uri));
  image.setText("Thumb::MTime", "1700000000");
  // A failed assertion returns from this helper only; the calling test is marked as failed but
  // runs on.
  ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "PNG")) << file;
}

// Gives each test a fresh tree with files inside the private folder and lookalikes outside it. The
// XdgFolders point into that tree, so the cleaner works on these folders and not on the user's
// own. The cache and data folders are not created here; tests that need them fill them.
class TraceCleanerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folders.home = (tree / "home/ann").string();
    folders.cacheHome = (tree / "cache").string();
    folders.dataHome = (tree / "data").string();
    folders.configHome = (tree / "config").string();
    // Names that need care in a URI: spaces, UTF-8, '%', '#', '?' and brackets. The order matters,
    // because tests pick files by index: 2 is the percent name, 4 the one with '?', 5 the one with
    // brackets.
    for (const char* name :
         {"a b.txt", "r\xC3\xA9sum\xC3\xA9 \xE2\x82\xAC.pdf", "100% sure.txt", "#tag/x#1.jpg",
          "sub dir/deeper/\xC3\xBC \xC3\xB1?.png", "[draft] notes.txt"}) {
      inside.push_back(privateFolder / name);
      WriteFile(inside.back(), "secret");
    }
    // Near misses: "Private2" begins with the folder's name and "Privat" is the beginning of it. A
    // comparison by plain text prefix would confuse them with the folder.
    outside = {home / "Private2/secret.txt", home / "other.txt", home / "Privat"};
    for (const auto& file : outside) WriteFile(file, "open");
  }

  fs::path Thumbs(const std::string& size) const { return tree / "cache/thumbnails" / size; }

  // Must stay declared before home and privateFolder, whose initialisers use it; members are
  // initialised in order of declaration.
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
  // Every thumbnail that has to go. The list serves twice, for the expected count and for the
  // entries erased from the snapshot.
  std::vector<fs::path> doomed;
  for (std::size_t i = 0; i < inside.size(); ++i) {
    const std::string uri = QtUri(inside[i]);
    // Spreads the six files over the four folders: files 0 and 4 land in normal, 1 and 5 in large,
    // 2 in xx-large and 3 in the failure folder.
    doomed.push_back(Thumbs(sizes[i % 4]) / Md5Name(uri));
    WriteThumbnail(doomed.back(), uri);
  }
  // Names the same file as inside[2]. That one's thumbnail went to xx-large, so this one in large
  // is a separate file and counts on its own.
  const std::string glibUri = "file://" + home.string() + "/Private/100%25%20sure.txt";
  doomed.push_back(Thumbs("large") / Md5Name(glibUri));
  WriteThumbnail(doomed.back(), glibUri);
  // A thumbnail of the folder itself is a trace too, not only those of the files in it.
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
  // The folder behind this link holds a thumbnail that would match, so following the link would
  // show up as a missing file in the final comparison.
  fs::create_symlink(tree / "elsewhere/xl", Thumbs("x-large"));
  WriteFile(Thumbs("normal") / "notes.txt", QtUri(inside[0]));
  // Has no URI in it, and its first hash digit is overwritten with 0. It is expected to stay.
  WriteThumbnail(Thumbs("normal") / Md5Name(QtUri(inside[2])).replace(0, 1, "0"), "", false);

  // Recent-file lists.
  const std::string in1 = Xbel::Entry(QtUri(inside[0]));
  const std::string in2 = Xbel::Entry(glibUri);
  const std::string out1 = Xbel::Entry(QtUri(outside[0]));
  const std::string out2 = Xbel::Entry(QtUri(outside[1]));
  const fs::path xbel = tree / "data/recently-used.xbel";
  // Inside and outside entries alternate, so the cleaner has to cut from the middle of the list
  // and keep what lies between. Mode 0600 is checked again after the rewrite.
  WriteFile(xbel, Xbel::Head() + in1 + out1 + in2 + out2 + Xbel::Tail(), 0600);
  const fs::path kde = tree / "data/RecentDocuments";
  WriteFile(kde / "in1.desktop",
            "[Desktop Entry]\nType=Link\nURL[$e]=" + QtUri(inside[1]) + "\nName=in1\n");
  // Names inside[4] as a path instead of a URI: $HOME has to become the home in folders, and "\s"
  // is a space in desktop entry syntax. The '?' belongs to the file name and starts no query.
  WriteFile(kde / "in2.desktop",
            "[Desktop "
            "Entry]\nName=in2\nURL[$e]=$HOME/Private/sub\\sdir/deeper/\xC3\xBC\\s\xC3\xB1?.png\n");
  WriteFile(kde / "out1.desktop", "[Desktop Entry]\nURL[$e]=" + QtUri(outside[0]) + "\n");
  // A bare path without a scheme, ending in "Privat", which must not match the longer "Private".
  WriteFile(kde / "out2.desktop", "[Desktop Entry]\nURL=" + outside[2].string() + "\n");
  // Names an inside file but does not end in .desktop, so it has to stay.
  WriteFile(kde / "note.txt", "[Desktop Entry]\nURL=" + QtUri(inside[0]) + "\n");
  WriteFile(tree / "elsewhere/in.desktop", "[Desktop Entry]\nURL=" + QtUri(inside[0]) + "\n");
  // A link among the entries stays, and so does the file it points to, though that names an inside
  // file.
  fs::create_symlink(tree / "elsewhere/in.desktop", kde / "link.desktop");

  // Taken before the clean and keyed by path relative to the tree's root. Everything not erased or
  // replaced below must come out unchanged.
  std::map<std::string, std::string> expected = SnapshotWithoutFolderModes(tree.root());
  for (const auto& file : doomed) expected.erase(fs::relative(file, tree.root()).string());
  expected.erase("data/RecentDocuments/in1.desktop");
  expected.erase("data/RecentDocuments/in2.desktop");
  // The value holds the kind, the mode in decimal and the content: 0600 is 6 * 64 = 384. The
  // rewritten list must keep that mode and read as GLib would write it.
  expected["data/recently-used.xbel"] =
      "file 384 " + AsGlibWrites(Xbel::Head() + out1 + out2 + Xbel::Tail());

  // The final slash is deliberate; the folder must match the same files with it as without, as the
  // other tests pass it.
  const TraceCleanResult result = TraceCleaner(folders).Clean(privateFolder.string() + "/");

  EXPECT_EQ(result.thumbnailsRemoved, static_cast<int>(doomed.size()));
  // Two entries of recently-used.xbel plus the two files in1.desktop and in2.desktop.
  EXPECT_EQ(result.recentEntriesRemoved, 4);
  // The linked size folder is named, not followed.
  ASSERT_EQ(result.problems.size(), 1u);
  EXPECT_EQ(result.problems[0],
            Thumbs("x-large").string() + ": not a folder (a symbolic link is not followed)");
  EXPECT_EQ(SnapshotWithoutFolderModes(tree.root()), expected);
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
      {"an entry GLib would drop on writing",
       [&] {
         WriteFile(xbel,
                   Xbel::Head() + Xbel::Entry(QtUri(inside[0])) +
                       "\n  <bookmark href=\"file:///elsewhere\"/>" + Xbel::Tail(),
                   0600);
       }},
      // GLib refuses a reference to character 0, so GTK cannot read the list either.
      {"a NUL by reference",
       [&] {
         WriteFile(xbel, Xbel::Head() + Xbel::Entry(QtUri(inside[0]) + "&#0;") + Xbel::Tail(),
                   0600);
       }},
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
    const auto before = SnapshotWithoutFolderModes(tree / "data"),
               linked = SnapshotWithoutFolderModes(tree / "elsewhere");

    const TraceCleanResult result = TraceCleaner(folders).Clean(privateFolder.string());

    EXPECT_EQ(SnapshotWithoutFolderModes(tree / "data"), before) << c.what;
    EXPECT_EQ(SnapshotWithoutFolderModes(tree / "elsewhere"), linked) << c.what;
    ASSERT_EQ(result.problems.size(), 1u) << c.what;
    EXPECT_NE(result.problems[0].find("recently-used.xbel"), std::string::npos) << c.what;
    // The rest is cleaned all the same.
    EXPECT_EQ(result.thumbnailsRemoved, 1) << c.what;
    EXPECT_FALSE(fs::exists(thumbnail)) << c.what;
  }
}

TEST_F(TraceCleanerTest, NamesCollectedBeforeHidingAlsoCatchThumbnailsWithoutTheirChunk) {
  // This and the next two lack the URI text, so only the collected names can catch them. The
  // outsider lacks it too and must survive both cleans.
  const fs::path chunkless = Thumbs("normal") / Md5Name(QtUri(inside[4]));
  const fs::path qtNamed = Thumbs("normal") / Md5Name(QtUri(inside[5]));  // keeps '[' and ']'
  const fs::path glibNamed =
      Thumbs("large") / Md5Name("file://" + home.string() + "/Private/100%25%20sure.txt");
  const fs::path outsider = Thumbs("normal") / Md5Name(QtUri(outside[0]));
  for (const auto& file : {chunkless, qtNamed, glibNamed, outsider})
    WriteThumbnail(file, "", false);
  // A thumbnail of a file that has left the folder: its name is no longer to be found.
  const fs::path stale = Thumbs("normal") / Md5Name(QtUri(privateFolder / "gone.jpg"));
  // Carries its URI, but gone.jpg was never created, so collecting names from the folder cannot
  // yield this one.
  WriteThumbnail(stale, QtUri(privateFolder / "gone.jpg"));

  const ThumbnailNames names = CollectThumbnailNames(privateFolder.string());
  // With false, the stale thumbnail stays although its own text names the folder. The three that
  // go are the ones whose names were collected.
  TraceCleanResult result = TraceCleaner(folders).Clean({privateFolder.string()}, {&names, false});
  EXPECT_EQ(result.thumbnailsRemoved, 3);
  EXPECT_FALSE(fs::exists(chunkless));
  EXPECT_FALSE(fs::exists(qtNamed));
  EXPECT_FALSE(fs::exists(glibNamed));
  EXPECT_TRUE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(outsider));

  // With true and the same names, the text inside the thumbnails counts as well. The first three
  // are already gone, so only the stale one is left to remove.
  result = TraceCleaner(folders).Clean({privateFolder.string()}, {&names, true});
  EXPECT_EQ(result.thumbnailsRemoved, 1);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(outsider));
}

// GLib (and so GTK) reads an address cut at a NUL, with a line feed, tab or carriage return in
// it as a space, and character references as strtoul reads their digits. Whatever the raw
// bytes, every entry that GLib reads under the folder goes, also one it reads there only once
// the list has been saved (GLib writes such characters as they are); the others stay as GLib
// writes them, and a list with nothing to remove stays byte for byte.
TEST_F(TraceCleanerTest, EntriesGlibReadsUnderTheFolderGoHoweverTheyAreSpelled) {
  const fs::path folder = home / "My Private";
  fs::create_directories(folder);
  const std::string base = QtUri(home), nul(1, '\0');
  // An entry whose address attribute opens with `opening`.
  auto entry = [](const std::string& href, const std::string& opening = "href=\"") {
    std::string text = Xbel::Entry(href);
    return text.replace(text.find("href=\""), 6, opening);
  };
  const std::string kept =
      Xbel::Entry(QtUri(home / "My Private2/a.txt")) + entry(base + "/My\tPrivate2/b.txt") +
      entry(base + "/My%20Privat" + nul + "e/c.txt") + entry(base + "/My&#10;Private2/d.txt") +
      Xbel::Entry(QtUri(home / "other.txt"));
  const struct {
    const char* what;
    std::string doomed;  // empty: nothing to remove
    bool onceSaved = false;
  } cases[] = {
      {"a NUL after the folder's name", entry(base + "/My%20Private" + nul + "junk")},
      {"a NUL in the attribute's name", entry(base + "/My%20Private/a.txt", "href" + nul + "x=\"")},
      {"a line feed", entry(base + "/My\nPrivate/a.txt")},
      {"a tab", entry(base + "/My\tPrivate")},
      {"a carriage return", entry(base + "/My\rPrivate/a.txt")},
      {"a carriage return and a line feed", entry(base + "/My\r\nPrivate/a.txt")},
      {"a line feed by reference, in a file's name", entry(base + "/My%20Private/a&#10;b.txt")},
      // 2^64 - 32: strtoul wraps the negative number round to a space.
      {"a space by a signed reference", entry(base + "/My&#-18446744073709551584;Private/a.txt")},
      {"a tab by reference", entry(base + "/My&#9;Private/a.txt"), true},
      {"a line feed by hex reference", entry(base + "/My&#xa;Private"), true},
      {"a carriage return by reference", entry(base + "/My&#13;Private/a.txt"), true},
      {"nothing of the folder", ""},
  };
  const fs::path xbel = tree / "data/recently-used.xbel";
  const FolderMatcher matcher(folder.string());
  auto anyUnder = [&](const std::optional<std::vector<std::string>>& hrefs) {
    return hrefs && std::any_of(hrefs->begin(), hrefs->end(),
                                [&](const std::string& href) { return matcher.MatchesUri(href); });
  };
  for (const auto& c : cases) {
    const std::string list = Xbel::Head() + kept + c.doomed + Xbel::Tail();
    WriteFile(xbel, list, 0600);
    const std::string saved = AsGlibWrites(list);
    ASSERT_FALSE(saved.empty()) << c.what << ": GLib cannot read the list";
    ASSERT_EQ(anyUnder(GlibHrefsOfFile(xbel)), !c.doomed.empty() && !c.onceSaved) << c.what;
    ASSERT_EQ(anyUnder(GlibHrefs(saved)), !c.doomed.empty()) << c.what;

    const TraceCleanResult result = TraceCleaner(folders).Clean(folder.string());

    EXPECT_TRUE(result.problems.empty()) << c.what << ": " << result.problems.front();
    EXPECT_EQ(result.recentEntriesRemoved, c.doomed.empty() ? 0 : 1) << c.what;
    EXPECT_EQ(ReadFile(xbel),
              c.doomed.empty() ? list : AsGlibWrites(Xbel::Head() + kept + Xbel::Tail()))
        << c.what;
    const auto after = GlibHrefsOfFile(xbel);
    ASSERT_TRUE(after) << c.what;
    EXPECT_EQ(after->size(), 5u) << c.what;
    EXPECT_FALSE(anyUnder(after)) << c.what;
  }
}

// A folder whose name looks percent-encoded and the sibling that name would decode to: hiding
// either removes its own traces and leaves every byte of the other's.
TEST(TraceCleanerSiblingTest, AnEncodedLookingNameNeverMatchesTheNameItDecodesTo) {
  // Runs the pair both ways round, since a mistaken decoding could hit the sibling in one
  // direction only. Each round gets its own tree.
  for (const auto& [hidden, kept] : {std::pair<std::string, std::string>{"My%20Files", "My Files"},
                                     {"My Files", "My%20Files"}}) {
    TempTree tree;
    const fs::path home = tree / "home/ann", data = tree / "data";
    XdgFolders folders;
    folders.home = home.string();
    folders.cacheHome = (tree / "cache").string();
    folders.dataHome = data.string();
    std::map<std::string, std::vector<fs::path>> files;
    std::map<std::string, std::string> entries;
    for (const std::string& name : {hidden, kept}) {
      for (const char* file : {"a.txt", "sub/b 1.jpg"}) {
        files[name].push_back(home / name / file);
        WriteFile(files[name].back(), "bytes");
      }
      // The folder itself goes last, so that indexes 0 and 1 remain a.txt and "sub/b 1.jpg" for
      // the entries below.
      files[name].push_back(home / name);
      for (const fs::path& file : files[name]) {
        // GLib's and Qt's spelling of the URI, with and without the text chunk.
        WriteThumbnail(tree / "cache/thumbnails/normal" / Md5Name(QtUri(file)), QtUri(file));
        const std::string glibUri = FileUriOfPath(file.string());
        WriteThumbnail(tree / "cache/thumbnails/large" / Md5Name(glibUri), "", false);
      }
      entries[name] = Xbel::Entry(QtUri(files[name][0])) + Xbel::Entry(QtUri(files[name][1]));
      WriteFile(data / "RecentDocuments" / (name + "-uri.desktop"),
                "[Desktop Entry]\nURL[$e]=" + QtUri(files[name][1]) + "\n");
      // A path is not percent-encoded, so "My%20Files" must be taken literally here, whereas in
      // the URI entry above it appears with its '%' escaped.
      WriteFile(data / "RecentDocuments" / (name + "-path.desktop"),
                "[Desktop Entry]\nURL[$e]=$HOME/" + name + "/a.txt\n");
    }
    // Written in GLib's own form from the start, so that the list after the clean can be compared
    // byte for byte.
    WriteFile(data / "recently-used.xbel",
              AsGlibWrites(Xbel::Head() + entries[hidden] + entries[kept] + Xbel::Tail()), 0600);
    auto expected = SnapshotWithoutFolderModes(tree.root());
    // Has to come before the rename: afterwards there is nothing under the old path to collect
    // names from.
    const ThumbnailNames names = CollectThumbnailNames((home / hidden).string());
    fs::rename(home / hidden, home / ".hidden");
    // Turns the earlier snapshot into the expected one by dropping the hidden folder's files,
    // thumbnails and desktop entries. Neither folder name is a prefix of the other, so the prefix
    // tests cannot take the kept one along.
    std::erase_if(expected, [&](const auto& entry) {
      const std::string& path = entry.first;
      if (path.starts_with("home/ann/" + hidden)) return true;
      if (path.starts_with("cache/thumbnails/")) {
        for (const fs::path& file : files[hidden]) {
          const std::string name = fs::path(path).filename().string();
          if (name == Md5Name(QtUri(file)) || name == Md5Name(FileUriOfPath(file.string())))
            return true;
        }
      }
      return path.starts_with("data/RecentDocuments/" + hidden + "-");
    });
    // The renamed files are still in the tree, so their new paths are added to what is expected.
    for (auto& [path, value] : SnapshotWithoutFolderModes(tree.root()))
      if (path.starts_with("home/ann/.hidden")) expected[path] = value;
    expected["data/recently-used.xbel"] =
        "file 384 " + AsGlibWrites(Xbel::Head() + entries[kept] + Xbel::Tail());

    const TraceCleanResult result =
        TraceCleaner(folders).Clean({(home / hidden).string()}, {&names, true});

    EXPECT_TRUE(result.problems.empty()) << hidden;
    // Two thumbnails, one per spelling, for each of three paths: the two files and the folder.
    EXPECT_EQ(result.thumbnailsRemoved, 6) << hidden;
    // Two entries in the list and two desktop files, one with a URI and one with a path.
    EXPECT_EQ(result.recentEntriesRemoved, 4) << hidden;
    EXPECT_EQ(SnapshotWithoutFolderModes(tree.root()), expected) << "hiding " << hidden;
  }
}

// Programs record a file under its real path when the folder was reached through a link.
TEST_F(TraceCleanerTest, TracesUnderTheRealPathOfALinkedParentGoToo) {
  const fs::path real = tree / "disk/ann";
  fs::create_directories(real);
  fs::create_symlink(real, tree / "linked");
  // Two paths to one folder: the cleaner is given the one through the link, while the files are
  // made under the real one.
  const fs::path listed = tree / "linked/Vault", realFolder = real / "Vault";
  const std::vector<fs::path> files = {realFolder / "a b.txt", realFolder / "sub/c.jpg"};
  for (const fs::path& file : files) WriteFile(file, "secret");
  const fs::path sibling = real / "Vault2/d.txt";
  WriteFile(sibling, "open");

  std::vector<fs::path> doomed;
  for (const fs::path& file : files) {
    // Swaps the real parent for the link: disk/ann/Vault/sub/c.jpg becomes linked/Vault/sub/c.jpg.
    // Each file so gets one thumbnail per path, in different size folders.
    const fs::path viaLink = tree / "linked" / fs::relative(file, real);
    doomed.push_back(Thumbs("normal") / Md5Name(QtUri(file)));
    WriteThumbnail(doomed.back(), QtUri(file));
    doomed.push_back(Thumbs("large") / Md5Name(QtUri(viaLink)));
    WriteThumbnail(doomed.back(), QtUri(viaLink));
  }
  // Without its text chunk, a thumbnail of the real path is known by its name only.
  doomed.push_back(Thumbs("x-large") / Md5Name(FileUriOfPath(files[1].string())));
  WriteThumbnail(doomed.back(), "", false);
  WriteThumbnail(Thumbs("normal") / Md5Name(QtUri(sibling)), QtUri(sibling));
  const std::string kept = Xbel::Entry(QtUri(sibling));
  WriteFile(tree / "data/recently-used.xbel",
            AsGlibWrites(Xbel::Head() + Xbel::Entry(QtUri(files[0])) + kept +
                         Xbel::Entry(QtUri(tree / "linked/Vault/sub/c.jpg")) + Xbel::Tail()),
            0600);
  const fs::path kde = tree / "data/RecentDocuments";
  WriteFile(kde / "real.desktop", "[Desktop Entry]\nURL=" + files[1].string() + "\n");
  WriteFile(kde / "sibling.desktop", "[Desktop Entry]\nURL=" + sibling.string() + "\n");

  // Collected through the link, yet it must also yield the names under the real path, or the
  // x-large thumbnail without text would stay.
  const ThumbnailNames names = CollectThumbnailNames(listed.string());
  // From here on the folder is gone under both paths; only its parent can still be resolved.
  fs::rename(realFolder, real / ".hidden");
  const TraceCleanResult result = TraceCleaner(folders).Clean({listed.string()}, {&names, true});

  // The message is evaluated only on failure, so front() is not called on an empty list.
  EXPECT_TRUE(result.problems.empty()) << result.problems.front();
  EXPECT_EQ(result.thumbnailsRemoved, static_cast<int>(doomed.size()));
  // Two entries in the list, one under each path, and real.desktop.
  EXPECT_EQ(result.recentEntriesRemoved, 3);
  for (const fs::path& file : doomed) EXPECT_FALSE(fs::exists(file)) << file;
  EXPECT_TRUE(fs::exists(Thumbs("normal") / Md5Name(QtUri(sibling))));
  EXPECT_EQ(ReadFile(tree / "data/recently-used.xbel"),
            AsGlibWrites(Xbel::Head() + kept + Xbel::Tail()));
  EXPECT_FALSE(fs::exists(kde / "real.desktop"));
  EXPECT_TRUE(fs::exists(kde / "sibling.desktop"));
}

// Another program records recent files all along, as GTK does it: read the list, add an
// entry, write a new file over it. None of what it adds outside the folder may be lost.
TEST_F(TraceCleanerTest, EntriesAnotherProgramAddsWhileWeCleanAreKept) {
  const fs::path xbel = tree / "data/recently-used.xbel";
  // Twenty pairs, one entry inside the folder and one outside, so the first clean already has work
  // and there are old entries to lose.
  std::string seed = Xbel::Head();
  for (int i = 0; i < 20; ++i)
    seed += Xbel::Entry(QtUri(privateFolder / ("seed " + std::to_string(i)))) +
            Xbel::Entry(QtUri(home / ("seed " + std::to_string(i))));
  WriteFile(xbel, AsGlibWrites(seed + Xbel::Tail()), 0600);

  constexpr int kWrites = 150;
  // Atomic because the cleaning loop reads it while the writer runs. The vector and the counter
  // below belong to the writer until join and are read only after it.
  std::atomic<int> writes = 0;
  std::vector<std::string> added;  // what the other program saved, outside the folder
  int unreadable = 0;
  std::thread writer([&] {
    for (int n = 0; n < kWrites; ++n) {
      const GlibBookmarks list(g_bookmark_file_new(), &g_bookmark_file_free);
      // A half-written list would fail to load here. Such a round is not counted in writes, so the
      // cleaning loop would then end by its deadline.
      if (!g_bookmark_file_load_from_file(list.get(), xbel.c_str(), nullptr)) {
        ++unreadable;
        continue;
      }
      // One entry in three lies in the folder, so that every clean has something to remove.
      const bool outside = n % 3 != 0;
      const std::string uri =
          QtUri((outside ? home : privateFolder) / ("added " + std::to_string(n)));
      g_bookmark_file_add_application(list.get(), uri.c_str(), "Writer", "writer %u");
      // Only an entry that was really saved may be demanded back later; inside entries are meant
      // to vanish and are not recorded.
      if (g_bookmark_file_to_file(list.get(), xbel.c_str(), nullptr) && outside)
        added.push_back(uri);
      ++writes;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  // Cleans one after the other for as long as the other program writes.
  int rounds = 0, cleaned = 0, removed = 0;
  std::vector<std::string> problems;
  // Ends the loop should the writer never reach its full count.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (writes < kWrites && std::chrono::steady_clock::now() < deadline) {
    const TraceCleanResult result = TraceCleaner(folders).Clean(privateFolder.string());
    ++rounds;
    removed += result.recentEntriesRemoved;
    // Counts the cleans that removed something, while removed sums the entries; the bool adds 0 or
    // 1.
    cleaned += result.recentEntriesRemoved > 0;
    for (const std::string& problem : result.problems) problems.push_back(problem);
  }
  writer.join();
  // The writer keeps adding entries inside the folder: the clean after its last one removes it.
  const TraceCleanResult last = TraceCleaner(folders).Clean(privateFolder.string());
  EXPECT_TRUE(last.problems.empty());

  EXPECT_EQ(unreadable, 0) << "the list was always whole for the other program";
  EXPECT_EQ(writes, kWrites);
  // Guards the test itself: if hardly any clean had changed the list during the writing, the
  // checks below would prove little.
  EXPECT_GT(cleaned, 10) << "cleans that changed the list while it was written, of " << rounds;
  // The twenty seeded inside entries alone reach this. The last clean is not included in the sum.
  EXPECT_GE(removed, 20);
  // Giving up on a list that changes too often is the one problem allowed while the writer runs.
  // The last clean, with no writer left, may report none.
  for (const std::string& problem : problems)
    EXPECT_NE(problem.find("kept changing"), std::string::npos) << problem;
  const auto hrefs = GlibHrefs(ReadFile(xbel));
  ASSERT_TRUE(hrefs);
  const std::set<std::string> present(hrefs->begin(), hrefs->end());
  for (const std::string& uri : added) EXPECT_TRUE(present.contains(uri)) << "lost " << uri;
  for (int i = 0; i < 20; ++i)
    EXPECT_TRUE(present.contains(QtUri(home / ("seed " + std::to_string(i)))));
  for (const std::string& uri : present)
    EXPECT_FALSE(FolderMatcher(privateFolder.string()).MatchesUri(uri)) << "left " << uri;
  // Closes the gap the loops leave: the list holds the twenty outside seeds and the saved
  // additions and nothing else. With all 150 writes saved, 100 additions lie outside, which makes
  // 120.
  EXPECT_EQ(present.size(), added.size() + 20);
}

// SetUp writes only below the home, so the thumbnail cache and both kinds of recent-file list are
// absent. That must count as nothing to remove, not as a problem.
TEST_F(TraceCleanerTest, MissingPlacesAreNothingToDo) {
  const TraceCleanResult result = TraceCleaner(folders).Clean(privateFolder.string());
  EXPECT_EQ(result.thumbnailsRemoved + result.recentEntriesRemoved, 0);
  EXPECT_TRUE(result.problems.empty());
}

}  // namespace
}  // namespace quillmere::test
