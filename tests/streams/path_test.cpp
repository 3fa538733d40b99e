/*
 * Checks how StreamsPath reads, rewrites and steps the number before a file extension, splits and
 * joins folders, compares extensions and converts between UTF-8 and wide text. Most tests walk a
 * table: each row builds a fresh path, applies one operation and compares the resulting text,
 * usually through the Narrow helpers. Refused edits are checked for their text as well as their
 * result, since a path must come out unchanged. The tests share no state and can run in any order;
 * one of them creates and removes a real file under /tmp.
 */
#include "streams/values/path.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace {

// A failed Get is reported but does not stop the test. The buffer can still be returned then,
// because Get leaves an empty string when the text does not fit.
std::string Narrow(const StreamsPath& p) {
    char buffer[4096];
    EXPECT_TRUE(p.Get(buffer, sizeof buffer));
    return buffer;
}

// The operation is a plain function pointer, which lets tables hold lambdas as long as they
// capture nothing.
std::string Narrow(const char* text, void (*op)(StreamsPath&)) {
    StreamsPath p(text);
    op(p);
    return Narrow(p);
}

}  // namespace

TEST(StreamsPath, Sequences) {
    struct Case {
        const char* path;
        bool found;
        int64_t number;
        int digits;
    };
    // The result tells whether an extension dot was found, not whether there were digits:
    // "clip.mov" gives true with 0 digits, "clip" gives false. Digits are taken backwards from the
    // dot. In the last row all 20 are counted, but only the 18 nearest the dot make the value, so
    // the leading "12" is missing from it.
    const Case cases[] = {
        {"C:\\media\\shot_0009.dpx", true, 9, 4},
        {"/capture/reel1/shot_0009.dpx", true, 9, 4},
        {"123.dpx", true, 23, 2},        // the first character is never a digit of the number
        {"/media/123.dpx", true, 123, 3},
        {".dpx", true, 0, 0},            // dot at index 0
        {"clip.mov", true, 0, 0},
        {"clip", false, 0, 0},
        {"/media/v1.2/clip0001", false, 0, 0},  // a dot in a folder is no extension dot
        {"a12345678901234567890.dpx", true, 345678901234567890, 20},  // counted past 18, not added
    };
    for (const Case& c : cases) {
        // Starting from -1 shows that both outputs are written even when the call returns false,
        // as the rows without an extension expect 0 and 0.
        int64_t number = -1;
        int digits = -1;
        EXPECT_EQ(StreamsPath(c.path).GetSequenceNumber(&number, &digits), c.found) << c.path;
        EXPECT_EQ(number, c.number) << c.path;
        EXPECT_EQ(digits, c.digits) << c.path;
    }
}

TEST(StreamsPath, SetSequenceNumber) {
    struct Case {
        const char* path;
        int digits;
        int64_t number;
        bool replace;
        bool result;
        const char* expected;
    };
    // With replace, the digits before the extension dot are dropped and the new number is written
    // there, padded to the given width: "0009" becomes "0010". Without it the number is inserted
    // in front of the dot. Widths up to 11 are accepted, and 12 is refused. At width 0 the number
    // 5 is written as "5", 0 writes nothing and 10 is refused.
    const Case cases[] = {
        {"clip.mov", 3, 7, false, true, "clip007.mov"},
        {"shot_0009.dpx", 4, 10, true, true, "shot_0010.dpx"},
        {"shot_0009.dpx", 4, 10000, true, false, "shot_0009.dpx"},  // would overflow its digits
        {"shot_0009.dpx", 12, 1, true, false, "shot_0009.dpx"},     // more digits than allowed
        {"shot_0009.dpx", 11, 99999999999, true, true, "shot_99999999999.dpx"},
        {"shot_0009.dpx", 4, -1, true, false, "shot_0009.dpx"},
        {"shot_0009.dpx", 0, 5, false, true, "shot_0009.dpx"},      // no digits, no replace: nothing
        {"shot_0009.dpx", 0, 5, true, true, "shot_5.dpx"},
        {"shot_0009.dpx", 0, 10, true, false, "shot_0009.dpx"},
        {"shot_0009.dpx", 0, 0, true, true, "shot_.dpx"},
        {"take12", 3, 13, true, true, "take013"},                   // no extension: at the end
        {"12", 1, 5, true, true, "15"},                              // the first character stays
        {"/media/v1.2/clip01", 2, 2, true, true, "/media/v1.2/clip02"},
        {"shot_9.dpx", 3, 120, true, true, "shot_120.dpx"},           // the name grows
        {"shot_0120.dpx", 1, 7, true, true, "shot_7.dpx"},            // and shrinks
        {".dpx", 2, 3, true, true, ".dpx03"},                        // a leading dot is no extension dot
    };
    for (const Case& c : cases) {
        StreamsPath p(c.path);
        EXPECT_EQ(p.SetSequenceNumber(c.digits, c.number, c.replace), c.result) << c.path << " " << c.number;
        // Checked for refused rows too, where the expected text equals the input: a refusal must
        // not leave the old digits already removed.
        EXPECT_EQ(Narrow(p), c.expected) << c.path << " " << c.number;
    }
}

// A caller stepping through a sequence is told where it ends; the path is
// never half-renumbered.
TEST(StreamsPath, AddToSequenceNumberStopsAtTheEnd) {
    // The width is kept while stepping: 9 is read with 4 digits, and 10 is written back as "0010".
    StreamsPath p("C:\\media\\shot_0009.dpx");
    EXPECT_TRUE(p.AddToSequenceNumber(1));
    EXPECT_EQ(Narrow(p), "C:\\media\\shot_0010.dpx");

    StreamsPath last("/cap/shot_9998.dpx");
    EXPECT_TRUE(last.AddToSequenceNumber(1));
    EXPECT_EQ(Narrow(last), "/cap/shot_9999.dpx");
    // 9999 + 1 needs five digits where the name has four, so the step is refused instead of
    // widening the name.
    EXPECT_FALSE(last.AddToSequenceNumber(1));
    EXPECT_EQ(Narrow(last), "/cap/shot_9999.dpx");

    StreamsPath first("/cap/shot_0000.dpx");
    // 0 - 1 would be negative, which a sequence number cannot be.
    EXPECT_FALSE(first.AddToSequenceNumber(-1));
    EXPECT_EQ(Narrow(first), "/cap/shot_0000.dpx");

    StreamsPath longName("/cap/shot_123456789012.dpx");  // 12 digits
    // Twelve digits can be read but not written, as the widest number allowed has 11.
    EXPECT_FALSE(longName.AddToSequenceNumber(1));
    EXPECT_EQ(Narrow(longName), "/cap/shot_123456789012.dpx");

    StreamsPath noDot("/cap/shot_0001");
    // Stepping needs an extension dot, because reading the number reports failure without one.
    // SetSequenceNumber alone is less strict and appends to such a name.
    EXPECT_FALSE(noDot.AddToSequenceNumber(1));
    EXPECT_EQ(Narrow(noDot), "/cap/shot_0001");
}

TEST(StreamsPath, StripSequenceNumber) {
    struct Case {
        const char* path;
        const char* expected;
    };
    // The underscore before the number goes too, and in "take_01_02" both groups are removed,
    // leaving "take". The extension and the folder, including a root slash, stay as they were.
    const Case cases[] = {
        {"C:\\media\\shot_0009.dpx", "C:\\media\\shot.dpx"},
        {"/capture/shot_0009.dpx", "/capture/shot.dpx"},
        {"shot_0009.dpx", "shot.dpx"},          // no folder, no separator
        {"/shot_0009.dpx", "/shot.dpx"},
        {"/capture/shot_0009", "/capture/shot"},  // no extension, no dot
        {"/capture/v1.2/take_01_02.tif", "/capture/v1.2/take.tif"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Narrow(c.path, [](StreamsPath& p) { p.StripSequenceNumber(); }), c.expected) << c.path;
    }
}

TEST(StreamsPath, SplitAndExtensions) {
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
        const char* extension;
    };
    // The separator and the dot belong to none of the parts. Some differences are lost that way:
    // "/clip." yields an empty folder and an empty extension, just as a bare "clip" would, so the
    // parts cannot always be joined back into the original path.
    const Case cases[] = {
        {"D:\\dir\\name.ext", "D:\\dir", "name", "ext"},
        {"name", "", "name", ""},
        {"/home/ed/clips/take1.mov", "/home/ed/clips", "take1", "mov"},
        {"/media/v1.2/clip", "/media/v1.2", "clip", ""},  // the dot of a folder is not an extension
        {"/media/archive.tar.gz", "/media", "archive.tar", "gz"},
        {"/media/.hidden", "/media", "", "hidden"},
        {"/clip.", "", "clip", ""},
    };
    for (const Case& c : cases) {
        StreamsPath folder, name, extension;
        StreamsPath(c.path).Split(&folder, &name, &extension);
        EXPECT_EQ(Narrow(folder), c.folder) << c.path;
        EXPECT_EQ(Narrow(name), c.name) << c.path;
        EXPECT_EQ(Narrow(extension), c.extension) << c.path;
        char ext[64];
        EXPECT_TRUE(StreamsPath(c.path).GetExtension(ext, sizeof ext));
        EXPECT_STREQ(ext, c.extension) << c.path;
    }
    // Split appends to what the outputs hold; null outputs are skipped.
    StreamsPath name("pre-");
    StreamsPath("/a/b.c").Split(nullptr, &name, nullptr);
    EXPECT_EQ(Narrow(name), "pre-b");

    struct Ext {
        const char* path;
        const char* extension;
        const char* expected;
    };
    // An old extension is replaced and a missing one is added with its dot. A name that already
    // ends in a dot keeps that single dot, so "clip." does not become "clip..wav".
    const Ext exts[] = {
        {"take1", "wav", "take1.wav"},
        {"take1.qovv", "wav", "take1.wav"},
        {"/media/v1.2/clip", "wav", "/media/v1.2/clip.wav"},
        {"/media/clip.", "wav", "/media/clip.wav"},
    };
    for (const Ext& e : exts) {
        StreamsPath p(e.path);
        p.SetExtension(e.extension);
        EXPECT_EQ(Narrow(p), e.expected) << e.path;
    }

    // Extensions are compared without regard to case, also beyond ASCII, and over their whole
    // length: a prefix fails in either direction.
    EXPECT_TRUE(StreamsPath("x.mov").HasExtension("MOV"));
    EXPECT_TRUE(StreamsPath(u8"x.\u00e9t\u00e9").HasExtension(u8"\u00c9T\u00c9"));
    EXPECT_FALSE(StreamsPath("x.mov").HasExtension("mo"));
    EXPECT_FALSE(StreamsPath("x.mo").HasExtension("mov"));
    EXPECT_TRUE(StreamsPath(u8"x.ab\u00e9").HasExtension(u8"AB\u00c9"));  // ASCII, then not
    EXPECT_FALSE(StreamsPath(u8"x.ab").HasExtension(u8"ab\u00e9"));
    EXPECT_FALSE(StreamsPath("v1.2/clip").HasExtension("2/clip"));  // a folder's dot is no extension dot
    // A backslash ends a folder here as well, so the dot in "v1.2" does not count and the
    // extension is empty.
    EXPECT_TRUE(StreamsPath("v1.2\\clip").HasExtension(""));
    EXPECT_TRUE(StreamsPath("x").HasExtension(""));
    EXPECT_FALSE(StreamsPath("x").HasExtension("mov"));
    // Two paths without an extension count as having the same one.
    EXPECT_TRUE(StreamsPath("a").IsSameExtension(StreamsPath("b")));
    EXPECT_TRUE(StreamsPath("a.DPX").IsSameExtension(StreamsPath("/b/c.dpx")));
    EXPECT_FALSE(StreamsPath("a.dpx").IsSameExtension(StreamsPath("b")));

    size_t index = 0;
    EXPECT_TRUE(StreamsPath::FindExtensionDot(L"/a/b.c", &index));
    // Index 4 is the dot itself, counted from 0 in "/a/b.c", not the character after it.
    EXPECT_EQ(index, 4u);
    EXPECT_FALSE(StreamsPath::FindExtensionDot(L"/a.b/c", &index));
    EXPECT_FALSE(StreamsPath::FindExtensionDot(L"", &index));

    // An extension of 4096 characters or more counts as absent.
    std::string huge = "x." + std::string(StreamsPath::kMaxExtension, 'e');
    EXPECT_TRUE(StreamsPath(huge.c_str()).HasExtension(""));
}

TEST(StreamsPath, Folders) {
    struct Case {
        const char* folder;
        const char* path;
        const char* expected;
    };
    // A separator is added only when the folder does not already end in one, and it follows the
    // style of the folder: a backslash after "D:\capture", a slash after "/mnt/x". An empty folder
    // adds none, as "/a.mov" would turn a relative path into an absolute one.
    const Case cases[] = {
        {"D:\\capture", "a.mov", "D:\\capture\\a.mov"},
        {"D:\\capture\\", "a.mov", "D:\\capture\\a.mov"},
        {"/mnt/x/", "a.mov", "/mnt/x/a.mov"},
        {"/mnt/x", "a.mov", "/mnt/x/a.mov"},
        {"/mnt/odd\\name", "a.mov", "/mnt/odd\\name/a.mov"},  // "\" is a character of a Linux name
        {"", "a.mov", "a.mov"},
    };
    for (const Case& c : cases) {
        StreamsPath p(c.path);
        p.PrependFolder(c.folder);
        EXPECT_EQ(Narrow(p), c.expected) << c.folder;
        StreamsPath q(c.path);
        // The overload taking a path must join exactly as the one taking text.
        q.PrependFolder(StreamsPath(c.folder));
        EXPECT_EQ(Narrow(q), c.expected) << c.folder;
    }
    char out[64];
    EXPECT_TRUE(StreamsPath("/mnt/x/a.mov").GetWindowsPath(out, sizeof out));
    EXPECT_STREQ(out, "/mnt/x/a.mov");
}

TEST(StreamsPath, EditingAndComparison) {
    struct Case {
        const char* text;
        void (*op)(StreamsPath&);
        const char* expected;
    };
    // A tab is trimmed like a space, yet text made only of spaces is left whole instead of
    // becoming empty. Upper-casing maps one character to one character: sharp s has no single
    // capital in this mapping and stays, y with diaeresis leaves Latin-1 for U+0178, and the final
    // sigma becomes the ordinary capital sigma.
    const Case cases[] = {
        {"  lead", [](StreamsPath& p) { p.TrimLeadingSpaces(); }, "lead"},
        {"\t lead x", [](StreamsPath& p) { p.TrimLeadingSpaces(); }, "lead x"},
        {"   ", [](StreamsPath& p) { p.TrimLeadingSpaces(); }, "   "},
        {"Sony BVW", [](StreamsPath& p) { p.TruncateAtSpace(); }, "Sony"},
        {"name", [](StreamsPath& p) { p.TruncateAtSpace(); }, "name"},
        {"b.mov", [](StreamsPath& p) { p.Prepend("a/"); }, "a/b.mov"},
        {"b.mov", [](StreamsPath& p) { p.Prepend(L"\u00e4/"); }, u8"\u00e4/b.mov"},
        {"a", [](StreamsPath& p) { p.Append(StreamsPath("bc")); }, "abc"},
        {u8"stra\u00dfe \u00fcber \u00ff \u0133 \u017e \u0444 \u03c9 \u03c2", [](StreamsPath& p) { p.MakeUpper(); },
         u8"STRA\u00dfE \u00dcBER \u0178 \u0132 \u017d \u0424 \u03a9 \u03a3"},
    };
    for (const Case& c : cases) EXPECT_EQ(Narrow(c.text, c.op), c.expected) << c.text;

    const StreamsPath p("StreamsFileMov");
    EXPECT_TRUE(p == "StreamsFileMov");
    // Comparing whole paths and searching in them respect case, unlike the comparison of
    // extensions.
    EXPECT_TRUE(p != "StreamsFileMOV");
    EXPECT_TRUE(p == StreamsPath("StreamsFileMov"));
    EXPECT_TRUE(p.Contains("File"));
    EXPECT_TRUE(p.Contains(L"Mov"));
    EXPECT_FALSE(p.Contains("mov"));
    EXPECT_TRUE(p.ContainsChar(L'M'));
    EXPECT_FALSE(p.ContainsChar(L'/'));

    StreamsPath q;
    EXPECT_TRUE(q.IsEmpty());
    EXPECT_TRUE(q.Set(L"x"));
    EXPECT_TRUE(q.IsSet());
    // Setting empty text succeeds and leaves the path empty; it is not treated as an error.
    EXPECT_TRUE(q.SetWide(L""));
    EXPECT_TRUE(q.IsEmpty());
    // The cast picks the narrow overload, since a bare nullptr would fit the wide one equally
    // well. Null clears the path and still reports success.
    EXPECT_TRUE(q.Set(static_cast<const char*>(nullptr)));
    EXPECT_TRUE(q.IsEmpty());
}

// Text is UTF-8 at the edges whatever the locale: this test never calls
// setlocale, as the program never does.
TEST(StreamsPath, Utf8NamesWithoutALocale) {
    const char* name = u8"\u00dcbung_stra\u00dfe_\u65e5\u672c_\U0001f3ac_0001.mov";
    const StreamsPath p(name);
    // The same name takes 35 bytes in UTF-8: two letters need 2 bytes each, two need 3 and one
    // needs 4.
    EXPECT_EQ(p.GetLength(), 26u);  // code points, not bytes
    EXPECT_EQ(p.GetWide()[0], L'\u00dc');
    // The character outside the 16-bit range fills a single wchar_t, which is 32 bits wide on
    // Linux. With surrogate pairs, the length and later indexes would shift.
    EXPECT_EQ(p.GetWide()[16], wchar_t(0x1f3ac));
    EXPECT_EQ(Narrow(p), name);
    int64_t number;
    int digits;
    EXPECT_TRUE(p.GetSequenceNumber(&number, &digits));
    EXPECT_EQ(number, 1);

    // Bytes that are not UTF-8 (a Linux name may hold any) survive unchanged.
    const char* raw = "/tmp/\xff\xfe_\xc3(_\xe2\x82_0001.dpx";
    // The bytes include two that never occur in UTF-8, a lead byte followed by "(" and a
    // three-byte sequence cut short. They must come back exactly, or the path would name another
    // file.
    StreamsPath r(raw);
    EXPECT_EQ(Narrow(r), raw);
    // Renumbering edits the decoded text, so the odd bytes also have to survive a change elsewhere
    // in the name.
    EXPECT_TRUE(r.AddToSequenceNumber(1));
    EXPECT_EQ(Narrow(r), "/tmp/\xff\xfe_\xc3(_\xe2\x82_0002.dpx");

    // A real file: made through the path's text, found again by listing.
    char dir[] = "/tmp/merrow-path-XXXXXX";
    // mkdtemp writes the generated name over the X characters, which is why dir is a writable
    // array and not a pointer to a literal.
    ASSERT_NE(mkdtemp(dir), nullptr);
    StreamsPath file(name);
    file.PrependFolder(dir);
    char full[4096];
    ASSERT_TRUE(file.Get(full, sizeof full));
    FILE* f = std::fopen(full, "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    std::set<std::string> listed;
    // If the folder cannot be opened the set stays empty, and the count below reports the failure.
    if (DIR* d = opendir(dir)) {
        while (dirent* e = readdir(d)) listed.insert(e->d_name);
        closedir(d);
    }
    // The directory entry is compared byte for byte with the original literal, which shows that
    // the name on disk is the UTF-8 text itself.
    EXPECT_EQ(listed.count(name), 1u);
    // The file has to go first, because rmdir removes only empty directories.
    std::remove(full);
    rmdir(dir);
}

TEST(StreamsPath, TextBuffers) {
    const StreamsPath p(u8"/media/\u00e9.mov");  // 13 bytes in UTF-8
    // The smallest buffer that fits: 7 bytes for "/media/", 2 for the accented letter, 4 for
    // ".mov" and 1 for the terminator.
    char exact[14];
    EXPECT_TRUE(p.Get(exact, sizeof exact));
    EXPECT_STREQ(exact, u8"/media/\u00e9.mov");
    char small[13];
    // Filled with x so that the empty string found afterwards must have been written by the
    // failing Get, not left over from before.
    std::memset(small, 'x', sizeof small);
    EXPECT_FALSE(p.Get(small, sizeof small));
    EXPECT_STREQ(small, "");
    EXPECT_FALSE(p.GetWindowsPath(small, sizeof small));
    EXPECT_STREQ(small, "");
    // A null buffer is refused whatever size is claimed for it.
    EXPECT_FALSE(p.Get(nullptr, 100));

    char ext[3];
    EXPECT_FALSE(p.GetExtension(ext, sizeof ext));  // "mov" needs 4
    EXPECT_STREQ(ext, "");
    wchar_t wide[4];
    // The wide overload takes its size in characters, not bytes: 4 holds "mov" and its terminator,
    // and 3 fails and leaves an empty string.
    EXPECT_TRUE(p.GetExtension(wide, 4));
    EXPECT_EQ(std::wstring(wide), L"mov");
    EXPECT_FALSE(p.GetExtension(wide, 3));
    EXPECT_EQ(wide[0], L'\0');
    StreamsPath e;
    EXPECT_TRUE(p.GetExtension(&e));
    // The extension is delivered without its dot.
    EXPECT_TRUE(e == "mov");
}
