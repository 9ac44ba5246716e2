// The formats the trace cleaner reads: file URIs, PNG text chunks, XBEL and KDE entries.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <string>
#include <vector>

#include <QXmlStreamReader>

#include "DesktopTestSupport.h"
#include "FileUri.h"
#include "GlibXbel.h"
#include "PngText.h"
#include "RecentFiles.h"
#include "TraceCleaner.h"

namespace quillmere::test {
namespace {

// Each row builds a fresh matcher from a plain folder path and asks about one raw URI. The folder
// itself counts as a match, and below it the match must end at a path boundary, so "/x/Private2/a"
// stays out although "/x/Private" is its prefix.
TEST(FolderMatcherTest, MatchesUrisUnderTheFolderOnly) {
  struct Case {
    const char* folder;
    const char* uri;
    bool matches;
  };
  // The scheme may be in any case, and the host may be empty, missing or "localhost"; another
  // host, "http" or a bare path never matches. Escapes count once only: "100%2525" stands for the
  // name "100%25", so it is not under "/x/100%", while "100%25" is.
  const Case cases[] = {
      {"/x/Private", "file:///x/Private", true},
      {"/x/Private/", "file:///x/Private/a", true},
      {"/x/Private", "file:///x/Private/sub/deep.txt", true},
      {"/x/Private", "file:///x/Private2/a", false},
      {"/x/Private", "file:///x/Privat", false},
      {"/x/Private", "file:///x/other/Private/a", false},
      {"/x/Private", "file://localhost/x/Private/a", true},
      {"/x/Private", "FILE:///x/Private/a", true},
      {"/x/Private", "file:/x/Private/a", true},
      {"/x/Private", "file://otherhost/x/Private/a", false},
      {"/x/Private", "http://x/Private/a", false},
      {"/x/Private", "/x/Private/a", false},
      {"/x/Private", "file:///x/%50rivate/a", true},    // escaped more than needed
      {"/x/Private", "file:///x/Private%2fa", true},    // a decoded '/' is a boundary
      {"/x/Private", "file:///x/Private%32/a", false},  // "Private2"
      {"/x/My Private", "file:///x/My%20Private/a%20b", true},
      {"/x/My Private", "file:///x/My Private/a", true},  // a writer that escapes nothing
      {"/x/My Private", "file:///x/My%20Private2/a", false},
      {"/x/100%", "file:///x/100%25/a", true},
      {"/x/100%", "file:///x/100%2525/a", false},
      {"/x/#tag", "file:///x/%23tag/a", true},
      {"/x/Priv\xC3\xA9", "file:///x/Priv%C3%A9/a", true},
      {"/x/Priv\xC3\xA9", "file:///x/Priv%c3%a9/a", true},
      {"/x/Priv\xC3\xA9", "file:///x/Priv%C3%A92", false},
      {"/x/Private", "file:///x/Private#frag", true},
      {"/", "file:///anything", true},
      // A name that looks escaped is a name: it is encoded, never decoded, to be compared.
      {"/x/My%20Files", "file:///x/My%20Files/a", false},  // that is "/x/My Files/a"
      {"/x/My%20Files", "file:///x/My%2520Files/a", true},
      {"/x/My%20Files", "file:///x/My%2520Files", true},
      {"/x/My Files", "file:///x/My%2520Files/a", false},
      {"/x/100%41", "file:///x/100A/a", false},
      {"/x/100A", "file:///x/100%2541/a", false},
  };
  for (const Case& c : cases) {
    // The rows carry no label, so the failure message names the folder and the URI instead.
    EXPECT_EQ(FolderMatcher(c.folder).MatchesUri(c.uri), c.matches)
        << c.folder << " against " << c.uri;
  }
}

TEST(FolderMatcherTest, EncodesPathsAsGlibDoes) {
  // Escaping works byte by byte: the two UTF-8 bytes C3 A9 become "%C3%A9". The "%" of a file name
  // becomes "%25", or it would later read as the start of an escape; "/" stays, as it separates
  // path parts.
  EXPECT_EQ(FileUriOfPath("/home/ann/My Files/r\xC3\xA9sum\xC3\xA9 100%#1?.txt"),
            "file:///home/ann/My%20Files/r%C3%A9sum%C3%A9%20100%25%231%3F.txt");
  EXPECT_EQ(FileUriOfPath("/a/b-c_d.e~f!$&'()*+,;=:@"), "file:///a/b-c_d.e~f!$&'()*+,;=:@");
  // The two escaping styles part ways over square brackets: Glib escapes them and Qt leaves them,
  // while a space becomes "%20" in both.
  EXPECT_EQ(FileUriOfPath("/a/[b] c", UriEscaping::Glib), "file:///a/%5Bb%5D%20c");
  EXPECT_EQ(FileUriOfPath("/a/[b] c", UriEscaping::Qt), "file:///a/[b]%20c");
  // An escape cut off at the end of the text has only one hex digit, so it is kept as it stands
  // rather than dropped.
  EXPECT_EQ(PercentDecode("a%2"), "a%2");
  // A "%" without two hex digits after it is copied through, and decoding goes on behind it: "%zz"
  // stays and "%41" still turns into "A".
  EXPECT_EQ(PercentDecode("%zz%41"), "%zzA");
}

// A PNG made of the given chunks (the reader never decodes the image).
std::string Chunk(const std::string& type, const std::string& data) {
  std::string out;
  // The length field of a chunk counts its data only, not the type or the checksum.
  const auto length = static_cast<std::uint32_t>(data.size());
  // PNG numbers are big-endian, so the highest byte goes out first: a length of 13 is written as
  // 00 00 00 0D.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(length >> shift));
  out += type + data;
  // The checksum covers type and data but not the length. It is built in two calls, the second
  // carrying on from the first. Four bytes are read from the type, so it must be at least that
  // long; empty data, as in IEND, leaves the value unchanged.
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(crc >> shift));
  return out;
}

std::string Deflated(const std::string& text) {
  // The size goes in as the room available, here zlib's upper bound for the input, and comes back
  // from compress as the length really used.
  uLongf size = compressBound(text.size());
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
           text.size());
  // Without this cut the unused zero bytes of the buffer would follow the compressed stream into
  // the chunk.
  out.resize(size);
  return out;
}

const std::string kSignature("\x89PNG\r\n\x1a\n", 8);
// IHDR data is 13 bytes long by the PNG standard; the values are mere filler here.
const std::string kHeader = Chunk("IHDR", std::string(13, '\x01'));
const std::string kEnd = Chunk("IEND", "");
// The space is percent-encoded, and the reader must hand the text back unchanged: decoding is not
// its job.
const std::string kUri = "file:///home/ann/Private/a%20b.jpg";

TEST(PngTextTest, ReadsTheUriFromEachKindOfTextChunk) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    std::string file;
    // No value stands both for a file without the keyword and for one too damaged to read it from.
    std::optional<std::string> uri;
  };
  // This puts the URI some 9000 bytes into the file, so a reader that looked only at the first few
  // kilobytes would miss it.
  const std::string bigData = Chunk("IDAT", std::string(9000, 'x'));
  const Case cases[] = {
      {"tEXt first", kSignature + kHeader + Chunk("tEXt", "Thumb::URI\0"s + kUri) + kEnd, kUri},
      {"after other text and a large IDAT",
       kSignature + kHeader + Chunk("tEXt", "Software\0Qt"s) + bigData +
           Chunk("tEXt", "Thumb::URI\0"s + kUri) + kEnd,
       kUri},
      {"zTXt", kSignature + kHeader + Chunk("zTXt", "Thumb::URI\0\0"s + Deflated(kUri)) + kEnd,
       kUri},
      {"iTXt plain", kSignature + kHeader + Chunk("iTXt", "Thumb::URI\0\0\0en\0\0"s + kUri) + kEnd,
       kUri},
      {"iTXt compressed",
       kSignature + kHeader + Chunk("iTXt", "Thumb::URI\0\1\0\0\0"s + Deflated(kUri)) + kEnd, kUri},
      {"other keyword only",
       kSignature + kHeader +
           Chunk("tEXt",
                 "Thumb::MTime\0"s
                 "12") +
           kEnd,
       std::nullopt},
      {"keyword prefix only", kSignature + kHeader + Chunk("tEXt", "Thumb::URIx\0"s + kUri) + kEnd,
       std::nullopt},
      {"text after IEND is ignored",
       kSignature + kHeader + kEnd + Chunk("tEXt", "Thumb::URI\0"s + kUri), std::nullopt},
      {"cut short inside the text chunk",
       (kSignature + kHeader + Chunk("tEXt", "Thumb::URI\0"s + kUri)).substr(0, 60), std::nullopt},
      {"broken zTXt", kSignature + kHeader + Chunk("zTXt", "Thumb::URI\0\0garbage"s) + kEnd,
       std::nullopt},
      {"not a PNG", "GIF89a" + std::string(100, '\0'), std::nullopt},
      {"empty", "", std::nullopt},
  };
  TempTree tree;
  for (const Case& c : cases) {
    const fs::path path = tree / "t.png";
    WriteFile(path, c.file);
    const int fd = ::open(path.c_str(), O_RDONLY);
    // The rest of the loop needs an open descriptor, so a failure here ends the test.
    ASSERT_GE(fd, 0);
    // The descriptor stays the caller's to close. A mismatch is only recorded, so the close below
    // is still reached and the remaining rows run.
    EXPECT_EQ(ReadPngText(fd, "Thumb::URI"), c.uri) << c.what;
    ::close(fd);
  }
}

// The test that RemoveXbelBookmarks puts to an href; a true result marks the entry for removal.
bool UnderPrivate(std::string_view href) {
  return FolderMatcher("/x/Private").MatchesUri(href);
}

std::vector<std::string> Hrefs(const std::string& document) {
  auto hrefs = GlibHrefs(document);
  // A fatal assertion cannot be used in a function that returns a value, so the failure is
  // recorded and an empty list returned. That list could equal an expected empty one, but the test
  // has failed by then.
  EXPECT_TRUE(hrefs.has_value()) << document;
  return hrefs.value_or(std::vector<std::string>{});
}

// Whether a strict XML reader accepts the document.
bool WellFormedXml(const std::string& document) {
  // The loop also ends at the first error, so only the check after it tells a complete document
  // from a broken one.
  QXmlStreamReader reader(QByteArray::fromStdString(document));
  while (!reader.atEnd()) reader.readNext();
  return !reader.hasError();
}

// The entries removed are exactly those GLib (and so GTK) reads under the folder; every other
// entry GLib reads stays, and the list written is one that GLib and XML readers accept.
TEST(XbelTest, RemovesExactlyTheEntriesGlibReadsUnderTheFolder) {
  struct Case {
    const char* what;
    std::string before;
    std::vector<std::string> after;
    int removed;
  };
  const std::string in1 = Xbel::Entry("file:///x/Private/a%20b.jpg");
  const std::string in2 =
      Xbel::Entry("file:///x/Private/Q&amp;A.txt", "caf\xC3\xA9 \xF0\x9F\x98\x80");
  const std::string out1 = Xbel::Entry("file:///x/Private2/a.jpg", "\xE2\x82\xAC \xF0\x9F\x98\x80");
  const std::string out2 = Xbel::Entry("file:///x/other.txt");
  const std::string bare = "\n  <bookmark href=\"file:///x/Private/e\"/>";  // names no program
  const std::string comment = "\n  <!-- <bookmark href=\"file:///x/Private/c\"></bookmark> -->";
  const std::string head = Xbel::Head(), tail = Xbel::Tail();
  const std::string otherUri = "file:///x/other.txt", out1Uri = "file:///x/Private2/a.jpg";
  const Case cases[] = {
      {"mixed", head + out1 + in1 + out2 + in2 + tail, {out1Uri, otherUri}, 2},
      {"all inside", head + in1 + in2 + tail, {}, 2},
      {"an entry that names no program, and a comment",
       head + bare + comment + out2 + tail,
       {otherUri},
       1},
      // GLib ends a comment at "<!-->", as GTK reads the list: what follows is an entry.
      {"<!--> opens and closes a comment for GLib",
       head + "\n  <!-->" + in1 + Xbel::Entry("file:///x/Private2/c") + " -->" + out2 + tail,
       {"file:///x/Private2/c", otherUri},
       1},
      {"<!--> inside a comment ends it",
       head + "\n  <!-- old: <!-->" + in1 + " -->" + out1 + tail,
       {out1Uri},
       1},
      {"single quotes, CDATA and an instruction inside",
       head + out1 +
           std::string("\n  <bookmark href='file:///x/Private/%43'><title><![CDATA[</bookmark> "
                       "<b>]]></title><?keep this?></bookmark>") +
           tail,
       {out1Uri},
       1},
      {"a reference in the href",
       head + "\n  <bookmark href=\"file:///x/&#80;rivate/a\"/>" + out2 + tail,
       {otherUri},
       1},
  };
  for (const Case& c : cases) {
    const auto result = RemoveXbelBookmarks(c.before, UnderPrivate);
    ASSERT_TRUE(result.ok()) << c.what << ": " << result.reason();
    const XbelEdit& edit = result.value();
    EXPECT_EQ(edit.removed, c.removed) << c.what;
    EXPECT_EQ(Hrefs(edit.text), c.after) << c.what;
    EXPECT_TRUE(WellFormedXml(edit.text)) << c.what << ":\n" << edit.text;
    // What stays is written as GLib writes it, nothing of it lost.
    EXPECT_EQ(AsGlibWrites(edit.text), edit.text) << c.what;
  }
}

TEST(XbelTest, AListWithNothingToRemoveStaysAsItIs) {
  const std::string head = Xbel::Head(), tail = Xbel::Tail();
  const std::string out = Xbel::Entry("file:///x/Private2/a.jpg");
  const std::string comment = "\n  <!-- <bookmark href=\"file:///x/Private/c\"></bookmark> -->";
  for (const std::string& document :
       {head + out + tail, head + comment + out + tail, head + tail,
        std::string("<?xml version=\"1.0\"?>\n<xbel version=\"1.0\"/>\n")}) {
    const auto result = RemoveXbelBookmarks(document, UnderPrivate);
    ASSERT_TRUE(result.ok()) << document;
    EXPECT_EQ(result.value().text, document);
    EXPECT_EQ(result.value().removed, 0) << document;
  }
}

TEST(XbelTest, ADocumentThatGlibCannotReadOrWriteBackGivesTheReason) {
  const std::string whole = Xbel::Head() + Xbel::Entry("file:///x/Private/a") + Xbel::Tail();
  const struct {
    const char* what;
    std::string text;
    const char* reason;
  } cases[] = {
      {"cut short", whole.substr(0, whole.size() - 40), "does not parse"},
      {"empty", "", "does not parse"},
      {"not XML", "recently used: /x/Private/a\n", "does not parse"},
      {"a byte-order mark", "\xEF\xBB\xBF" + whole, "does not parse"},
      {"another root",
       "<?xml version=\"1.0\"?>\n<bookmarks><bookmark href=\"file:///x/Private/a\"/>"
       "</bookmarks>",
       "does not parse"},
      {"junk after the root", whole + "<bookmark href=\"file:///x/Private/b\"/>", "does not parse"},
      {"an unknown entity",
       "<!DOCTYPE xbel [<!ENTITY p \"file:///x/Private\">]>\n" + Xbel::Head() +
           Xbel::Entry("&p;/a") + Xbel::Tail(),
       "does not parse"},
      {"a bare ampersand", Xbel::Head() + Xbel::Entry("file:///x/Private/a&b") + Xbel::Tail(),
       "does not parse"},
      {"crossed tags",
       Xbel::Head() + "<bookmark href=\"file:///x/Private/a\"><info></bookmark></info>" +
           Xbel::Tail(),
       "does not parse"},
      {"unquoted value", Xbel::Head() + "<bookmark href=file:///x/Private/a/>" + Xbel::Tail(),
       "does not parse"},
      {"two roots", Xbel::Head() + Xbel::Tail() + Xbel::Head() + Xbel::Tail(), "does not parse"},
      {"a date that is not one",
       Xbel::Head() + "<bookmark href=\"file:///x/Private/a\" added=\"x\"/>" + Xbel::Tail(),
       "does not parse"},
      // GLib would drop an entry that names no program when writing: it is not lost here.
      {"an entry outside that names no program",
       Xbel::Head() + Xbel::Entry("file:///x/Private/a") + "<bookmark href=\"file:///x/other\"/>" +
           Xbel::Tail(),
       "1 entry without a program"},
  };
  for (const auto& c : cases) {
    const auto result = RemoveXbelBookmarks(c.text, UnderPrivate);
    ASSERT_FALSE(result.ok()) << c.what;
    EXPECT_NE(result.reason().find(c.reason), std::string::npos)
        << c.what << ": " << result.reason();
  }
}

TEST(RecentDocumentTest, ReadsTheUrlOfTheDesktopEntryGroup) {
  const struct {
    const char* text;
    // No value means that the "Desktop Entry" group has no URL; one in another group, or before
    // any group, does not count.
    std::optional<std::string> url;
  } cases[] = {
      {"[Desktop Entry]\nType=Link\nURL[$e]=file:///x/Private/a%20b.txt\n",
       "file:///x/Private/a%20b.txt"},
      {"[Desktop Entry]\nURL=file:///x/a\n", "file:///x/a"},
      {"[Desktop Entry]\r\nName=a\r\nURL[$e]=$HOME/Private/a\\sb\r\n", "/home/ann/Private/a b"},
      {"[Desktop Entry]\nURL[$e]=${HOME}/Private/x\n", "/home/ann/Private/x"},
      {"[Other]\nURL=file:///x/Private/a\n[Desktop Entry]\nName=a\n", std::nullopt},
      {"URL=file:///x/Private/a\n", std::nullopt},
      {"", std::nullopt},
  };
  // "$HOME" and "${HOME}" take the directory passed in, "\s" becomes a space and a carriage return
  // at the line end is dropped, which gives "/home/ann/Private/a b". The value may thus be a plain
  // path, and percent escapes stay undecoded.
  for (const auto& c : cases) EXPECT_EQ(RecentDocumentUrl(c.text, "/home/ann"), c.url) << c.text;
}

TEST(TraceCleanStatusTextTest, CountsAndProblemsInWords) {
  // One result serves the three checks in turn, so fields not set again keep their earlier values.
  TraceCleanResult result;
  result.thumbnailsRemoved = 12;
  result.recentEntriesRemoved = 3;
  EXPECT_EQ(TraceCleanStatusText(result, "/home/ann/Private"),
            "Removed 12 thumbnails and 3 recent-file entries of /home/ann/Private");
  // Each count picks its own singular or plural; zero, further down, takes the plural.
  result.thumbnailsRemoved = 1;
  result.recentEntriesRemoved = 1;
  EXPECT_EQ(TraceCleanStatusText(result, "/p"),
            "Removed 1 thumbnail and 1 recent-file entry of /p");
  result.thumbnailsRemoved = 0;
  result.recentEntriesRemoved = 0;
  // Only the first problem is spelled out and the others are counted, so two give "(and 1 more)".
  // The second argument goes into the sentence as it is, so a phrase such as "2 folders" works as
  // well as a path.
  result.problems = {"/d/recently-used.xbel: does not parse", "/c/thumbnails: denied"};
  EXPECT_EQ(TraceCleanStatusText(result, "2 folders"),
            "Removed 0 thumbnails and 0 recent-file entries of 2 folders; not cleaned: "
            "/d/recently-used.xbel: does not parse (and 1 more)");
}

}  // namespace
}  // namespace quillmere::test
