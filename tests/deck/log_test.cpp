/*
 * Messages go into the deck log through bkMessage and bkTrace, and the tests check what comes out
 * by four ways: the kept list, the captured stderr, the log file and the rendered layouts. The log
 * is state shared by the whole process, so a test begins with a fresh deck start, directly or
 * through the helper that also names a log file; entry numbers then begin at 0. LogGet reads
 * entries and counts, while LogControl saves, clears, starts and stops. Whether a log file is in
 * use matters beyond the file itself, since repeats fold only then.
 */
#include "deck/bklog.h"
#include "deck/tixmlconfig.h"
#include "tests/deck/support/deckstart.h"
#include "tests/support/mediaprobe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <set>
#include <sstream>
#include <thread>

namespace {

const char* const kDebugKey = "BQW\\Advanced\\Debug";

// A fresh start whose log writes "deck.log" in the data folder.
std::string StartWithLogFile() {
    const std::string folder = FreshDeckStart();
    // An array, not a pointer: sizeof then gives 9, the eight characters and the terminator.
    char name[] = "deck.log";
    int32_t length = 0;
    TiXmlConfig::AccessString(kConfigProcessStore, kDebugKey, "DefaultLogName", name, sizeof name, &length, 1);
    return folder + "deck.log";
}

// Splits at line feeds. Empty lines inside the text are kept, but a final line feed adds none:
// "a\n\nb\n" gives "a", "" and "b". The line counts below rely on this.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string Layout(int number, int layout) {
    char text[8192];
    size_t length = 0;
    // A successful read returns the entry's number plus one, so even entry 0 gives a positive
    // result.
    EXPECT_GT(LogGet(number, layout, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, text, sizeof text, &length),
              0);
    return text;
}

}  // namespace

// The repeat mark counts every occurrence, the first included, so three equal messages give x3. It
// comes out ahead of the next different message.
TEST(DeckLog, RepeatsFoldIntoOneEntryWhileAFileIsOpen) {
    const std::string file = StartWithLogFile();
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
        bkMessage(kBkWarning, "WARNING(vExt422): %s\n", "no answer");
    }
    bkMessage(kBkWarning, "WARNING(vExt422): %s\n", "answered");
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(LogTexts(), (std::vector<std::string>{"WARNING(vExt422): no answer", "WARNING(vExt422): answered"}));
    EXPECT_EQ(err, "WARNING(vExt422): no answer\n[repeat x3]\nWARNING(vExt422): answered\n");
    // The file takes each text as given, its line end included.
    const std::vector<std::string> lines = Lines(ReadFileText(file));
    // Six lines: the start line, entry 0, an empty line, the repeat mark, entry 1 and another
    // empty line. The empty ones arise because the message ends in a line feed and the file adds
    // its own.
    ASSERT_EQ(lines.size(), 6u) << ReadFileText(file);
    EXPECT_EQ(lines[0].rfind("LOG STARTED ", 0), 0u);
    EXPECT_EQ(lines[1].substr(0, 2), "0\t");
    EXPECT_NE(lines[1].find("\tWARNING(vExt422): no answer"), std::string::npos);
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], "\t\t\t\t\t\t[repeat x3]");
    // The folded repeats used up no numbers, so the next different message is entry 1 and not 3.
    EXPECT_EQ(lines[4].substr(0, 2), "1\t");
    EXPECT_EQ(lines[5], "");
}

TEST(DeckLog, WhatIsNotARepeat) {
    struct Case {
        const char* what;
        bool withFile;
        // Severity of the second message; the first is a warning in every case. One entry at the
        // end means that the two were folded, which takes both an equal code and a log file.
        uint32_t secondCode;
        size_t entries;
    };
    const Case cases[] = {
        {"same text, other severity", true, kBkError, 2},
        {"same text and code without a file", false, kBkWarning, 2},
        {"same text and code with a file", true, kBkWarning, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.withFile) {
            StartWithLogFile();
        } else {
            FreshDeckStart();
        }
        bkMessage(kBkWarning, "WARNING(gen): %s\n", "same");
        bkMessage(c.secondCode, "WARNING(gen): %s\n", "same");
        EXPECT_EQ(LogTexts().size(), c.entries);
    }
}

TEST(DeckLog, ListKeepsTheNewest999Messages) {
    FreshDeckStart();
    for (int i = 0; i < 1000; ++i) {
        bkTrace("message %d", i);
    }
    std::vector<std::string> texts = LogTexts();
    ASSERT_EQ(texts.size(), 999u);
    EXPECT_EQ(texts.front(), "message 1") << "the 1000th message evicted message 0";
    // Number -1 asks how many messages were logged in all, so the evicted message 0 still counts:
    // 1000, against 999 kept.
    EXPECT_EQ(LogGet(-1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr), 1000);

    bkTrace("message %d", 1000);
    // Past 1000 messages, number 0 asks for the last thousand: from 1 on,
    // the oldest still kept being message 2.
    int number = -1;
    char text[64];
    EXPECT_EQ(LogGet(0, 1, &number, nullptr, nullptr, nullptr, nullptr, nullptr, text, sizeof text, nullptr), 3);
    EXPECT_EQ(number, 2);
    EXPECT_STREQ(text, "message 2");
    // The result is the number to ask for next. After the newest entry, 1000, that is 1001, which
    // has no entry yet and gives -1, so a caller walking the list knows where to end.
    EXPECT_EQ(LogGet(1000, 1, &number, nullptr, nullptr, nullptr, nullptr, nullptr, text, sizeof text, nullptr), 1001);
    EXPECT_EQ(LogGet(1001, 1, &number, nullptr, nullptr, nullptr, nullptr, nullptr, text, sizeof text, nullptr), -1);
    EXPECT_EQ(LogGet(500, 1, &number, nullptr, nullptr, nullptr, nullptr, nullptr, text, sizeof text, nullptr), 501)
        << "a step back from the read position";
}

// The text has 32 characters and the buffer 8 bytes. The read fails without writing a cut text,
// yet still reports the full length, without the terminator, from which a caller can size a larger
// buffer.
TEST(DeckLog, ShortBufferGetsNothing) {
    FreshDeckStart();
    bkTrace("a message longer than the buffer");
    char text[8] = "keep";
    size_t length = 0;
    EXPECT_EQ(LogGet(0, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, text, sizeof text, &length), -1);
    EXPECT_STREQ(text, "keep");
    EXPECT_EQ(length, std::strlen("a message longer than the buffer"));
}

TEST(DeckLog, FileWrapsAtHalfAMegabyteWithoutBeingCut) {
    const std::string file = StartWithLogFile();
    const std::string filler(1000, 'x');
    // Some 700 KB of lines: the file turns back once past 512 KB.
    int count = 0;
    while (count < 700) {
        bkTrace("%d %s", count++, filler.c_str());
    }
    const std::string text = ReadFileText(file);
    const std::vector<std::string> lines = Lines(text);
    // Writing went back to the start: the first line is the wrap mark.
    EXPECT_NE(lines[0].find("\t\tLog Wrapped"), std::string::npos) << lines[0];
    // The wrap goes on writing from the start without truncating, so the older text past the write
    // position stays and the size does not drop below the wrap point.
    EXPECT_GE(text.size(), size_t(kLogWrapBytes));
    EXPECT_NE(text.find("LOG STARTED"), 0u);
    EXPECT_NE(text.find(std::to_string(count - 1) + " xxx"), std::string::npos) << "the newest line is in the file";
}

TEST(DeckLog, StartLineCarriesTheCLibrarysDate) {
    const std::string file = StartWithLogFile();
    // The file is opened by the first message, not by the setup above, so the two times are taken
    // around that message. If the second changes in between, both dates are accepted.
    const time_t before = time(nullptr);
    bkTrace("first");
    const time_t after = time(nullptr);
    const std::string first = Lines(ReadFileText(file)).at(0);
    std::set<std::string> accepted;
    for (time_t t = before; t <= after; ++t) {
        char date[32];
        ctime_r(&t, date);
        // ctime_r writes 24 characters, a line feed and a terminator; this cuts off the line feed.
        // In the file the date begins at 12, the length of "LOG STARTED ", and ends before 36.
        date[24] = '\0';
        accepted.insert(date);
    }
    ASSERT_GE(first.size(), 12u + 24u);
    EXPECT_EQ(accepted.count(first.substr(12, 24)), 1u) << first;
    EXPECT_EQ(first.substr(36, 1), " ");
    EXPECT_EQ(first.substr(first.size() - 1), " ");
}

TEST(DeckLog, LayoutsAreWellFormed) {
    const std::string folder = FreshDeckStart();
    bkMessage(kBkStatus, "STATUS(vExtThread): %s\n", "plain & <simple>");
    // A control character that XML 1.0 forbids even when escaped, and bytes that are not valid
    // UTF-8 as they stand. The hex escapes end where they should because neither "i" nor "t" is a
    // hex digit.
    bkMessage(kBkCaution, "CAUTION(vExtBase): %s\n", "caut\x01ion \xe9t\xe9");
    bkMessage(kBkWarning, "WARNING(vExtBase): %s\n", "\"quoted\" 'text'");
    bkMessage(kBkError | 0x1234, "ERROR(bkFile): %s\n", "broken </message> ]]>");

    // A layout renders a single entry as a fragment, so the enclosing elements are supplied here;
    // without one root the XML would not be well formed.
    std::string xml = "<log>\n", html = "<html><body>\n", table = "<html><body><table>\n";
    for (int n = 0; n < 4; ++n) {
        xml += Layout(n, kLogLayoutXml);
        html += Layout(n, kLogLayoutHtml);
        table += Layout(n, kLogLayoutTable);
    }
    xml += "</log>\n";
    html += "</body></html>\n";
    table += "</table></body></html>\n";
    WriteFileText(folder + "log.xml", xml);
    WriteFileText(folder + "log.html", html);
    WriteFileText(folder + "table.html", table);

    CommandResult r = RunCommand({"xmllint", "--noout", folder + "log.xml"});
    EXPECT_EQ(r.exitCode, 0) << r.err << xml;
    r = RunCommand({"xmllint", "--html", "--noout", folder + "log.html"});
    EXPECT_EQ(r.exitCode, 0) << r.err << html;
    // The HTML parser recovers from bad markup and may still exit with 0, so its error output must
    // be empty as well.
    EXPECT_EQ(r.err, "");
    r = RunCommand({"xmllint", "--html", "--noout", folder + "table.html"});
    EXPECT_EQ(r.exitCode, 0) << r.err << table;
    EXPECT_EQ(r.err, "");
    // XPath counts from 1, so message[4] is entry 3. Its text has to come back unescaped, with the
    // markup that could have closed the element early.
    r = RunCommand({"xmlstarlet", "sel", "-T", "-t", "-v", "/log/message[4]", folder + "log.xml"});
    EXPECT_EQ(r.out, "ERROR(bkFile): broken </message> ]]>");
}

TEST(DeckLog, SeverityColours) {
    FreshDeckStart();
    const struct {
        uint32_t code;
        const char* colour;  // null: none
    } cases[] = {
        {0x00000017, nullptr}, {0x40000000, "Lime"}, {0x7FFFFFFF, "Lime"},
        {0x80000001, "Fuchsia"}, {0xC0000000, "Red"}, {0xFFFFFFFF, "Red"},
    };
    // Doubles as the entry number, so exactly one message may be logged per case.
    int n = 0;
    for (const auto& c : cases) {
        bkMessage(c.code, "entry %d", n);
        const std::string html = Layout(n, kLogLayoutHtml);
        const std::string table = Layout(n, kLogLayoutTable);
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", c.code);
        EXPECT_NE(html.find(code), std::string::npos) << html;
        if (c.colour) {
            EXPECT_NE(html.find(std::string("<FONT color=") + c.colour + ">"), std::string::npos) << html;
            EXPECT_NE(table.find(std::string("<font color=") + c.colour + ">entry"), std::string::npos) << table;
        } else {
            EXPECT_EQ(html.find("color"), std::string::npos) << html;
            EXPECT_EQ(table.find("color"), std::string::npos) << table;
        }
        ++n;
    }
}

TEST(DeckLog, SavedListAndFileControl) {
    const std::string folder = FreshDeckStart();
    bkTrace("one");
    bkTrace("two");
    // A name of nothing but blanks counts as no name. The default is used and its full path
    // written back, hence the large buffer.
    char name[4096] = "  \t";
    EXPECT_EQ(LogControl(kLogSaveList, name, sizeof name), 0);
    EXPECT_EQ(std::string(name), folder + "debugout.log");
    const std::vector<std::string> lines = Lines(ReadFileText(folder + "debugout.log"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Error     Time(ms)                Message");
    EXPECT_EQ(lines[1], "0         one");

    // A first start has no log file name: starting the file turns file
    // logging off and writes nothing.
    EXPECT_STREQ(bkLogSettings().fileName, " ");
    EXPECT_EQ(LogControl(kLogStartFile, nullptr, 0), 0);
    EXPECT_EQ(bkLogSettings().enableLog, 0);

    LogControl(kLogClear, nullptr, 0);
    EXPECT_TRUE(LogTexts().empty());
    bkTrace("numbered afresh");
    // Starts at a value no entry has, so a read that finds nothing cannot pass for entry 0.
    int number = -1;
    LogGet(0, 1, &number, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(number, 0);
}

TEST(DeckLog, StopFileDeletesItAndAnEarlierRunsFileIsKept) {
    const std::string file = StartWithLogFile();
    // Written after the setup but before the first message. That message opens the file and moves
    // what it finds there to ".last".
    WriteFileText(file, "an earlier run\n");
    bkTrace("this run");
    EXPECT_EQ(ReadFileText(file + ".last"), "an earlier run\n");
    EXPECT_NE(ReadFileText(file).find("this run"), std::string::npos);
    LogControl(kLogStopFile, nullptr, 0);
    EXPECT_FALSE(FileThere(file));
}

TEST(DeckLog, ThreeThreadsLogTogether) {
    const std::string file = StartWithLogFile();
    constexpr int kPerThread = 10000;
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kPerThread; ++i) {
                // No line feed at the end, so the file has no empty lines between entries, and
                // every text differs, so none are folded and the total below is exact.
                bkMessage(kBkStatus, "STATUS(thread%d): %d", t, i);
                // Reads mixed in with the writes, ten per thread. The result is not checked, since
                // which entry is found depends on the other threads.
                if (i % 1000 == 0) {
                    char text[256];
                    LogGet(0, kLogLayoutXml, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, text, sizeof text,
                           nullptr);
                }
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(LogGet(-1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr), 3 * kPerThread);
    EXPECT_EQ(LogTexts().size(), size_t(kLogListCapacity));
    // Lines from different threads never interleave: the lines written
    // since the last wrap are whole (a wrap leaves older text past them).
    const std::vector<std::string> lines = Lines(ReadFileText(file));
    ASSERT_GT(lines.size(), 100u);
    for (size_t i = 1; i < 100; ++i) {
        ASSERT_NE(lines[i].find("\tSTATUS(thread"), std::string::npos) << lines[i];
    }
}
