/*
 * Checks the XML settings store from its default values to its recovery from damaged files, and
 * the log settings read from it. Tests reach a store through static calls that take a handle,
 * either the process store's or that of a store loaded from a file of their own. Values are
 * changed in memory and Flush writes them out, after which a separate XML tool reads the file, so
 * the store's own parser does not judge its output. RestartDeck makes the next access load from
 * disk again; tests that leave it out see the values still held in memory.
 */
#include "deck/bklog.h"
#include "deck/defaultsettings.h"
#include "deck/tixmlconfig.h"
#include "tests/deck/support/deckstart.h"
#include "tests/support/mediaprobe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

namespace fs = std::filesystem;

namespace {

// Evaluates the expression with xmlstarlet in text mode. Counts come back as text too, so callers
// compare them with strings such as "50".
std::string Select(const std::string& file, const std::string& xpath) {
    const CommandResult r = RunCommand({"xmlstarlet", "sel", "-T", "-t", "-v", xpath, file});
    EXPECT_EQ(r.err, "") << xpath;
    return r.out;
}

// A store that exists only in memory, started from the given root.
TiXmlConfig* StoreFrom(const std::string& folder, const std::string& xml) {
    // The file name is appended without a separator, so the folder has to end in a slash.
    fs::create_directories(folder);
    const std::string path = folder + "own.xml";
    WriteFileText(path, xml);
    // The caller owns the store and deletes it at the end of the test.
    return TiXmlConfig::Load(path.c_str());
}

// A store needs the BrennockConfig root. This one has no keys below it, so whatever a test finds
// there was put there by its own calls.
const char* const kEmptyRoot = "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n<BrennockConfig></BrennockConfig>\n";

}  // namespace

TEST(DeckSettings, FreshFolderGetsEveryDefault) {
    const std::string folder = FreshDeckStart();
    // A value other than the default, so that the 6 expected below must have come from the store.
    int32_t value = 1234;
    EXPECT_EQ(TiXmlConfig::AccessDword(kConfigProcessStore, "BQW\\Config", "Ports", &value, 0), 0);
    EXPECT_EQ(value, 6);
    // No flush is called in this test: the file must already have been written by the time the
    // first read returned.
    const std::string file = folder + "config.xml";
    ASSERT_TRUE(FileThere(file));

    // Finding the declaration at position 0 is a test that the file starts with it.
    EXPECT_EQ(ReadFileText(file).rfind("<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n", 0), 0u);
    const CommandResult lint = RunCommand({"xmllint", "--noout", file});
    EXPECT_EQ(lint.exitCode, 0) << lint.err;
    EXPECT_EQ(Select(file, "/BrennockConfig/comment()[1]"), "BrennockConfig xml structure version 1,0");
    EXPECT_EQ(Select(file, "/BrennockConfig/comment()[2]"), "Key Types 0=Key,1=String,2=Dword,3=Binary");

    // Values per key; empty texts are not stored.
    const struct {
        // Written with slashes for XPath; the store's own calls name the same key with
        // backslashes, as in BQW\Config.
        const char* key;
        int values;
    } counts[] = {
        {"BQW/Advanced", 2}, {"BQW/Advanced/AvHAL", 50}, {"BQW/Advanced/Debug", 8}, {"BQW/Advanced/MediaFile", 4},
        {"BQW/Advanced/MediaFile/Omfi", 2}, {"BQW/Advanced/MediaFile/TestPatterns", 11},
        {"BQW/Advanced/MediaFile/Transfer", 2}, {"BQW/Advanced/VGA", 19}, {"BQW/Advanced/BQWUNC", 99},
        {"BQW/Config", 47}, {"BQW/Control0", 78}, {"BQW/External0", 36}, {"BQW/Internal0", 83},
        {"BQW/RecordDir", 1}, {"BQW/NetServer", 4}, {"BQW/NetServer/FileDirs", 1}, {"BQW/NetServer/HttpDirs", 6},
        {"BQW/Panel", 6}, {"BQW/SyncChannel", 18}, {"Pressmoor/PlugIns/BKLiveStills", 2},
        {"Pressmoor/PlugIns/BKAdvAudio", 1}, {"Pressmoor/Advanced", 1},
    };
    for (const auto& c : counts) {
        // Type 0 marks a key, so subkeys are left out of the count: BQW/Advanced has 2 values
        // although AvHAL, Debug and other keys lie below it too.
        EXPECT_EQ(Select(file, std::string("count(/BrennockConfig/") + c.key + "/*[@Type!='0'])"),
                  std::to_string(c.values))
            << c.key;
        EXPECT_EQ(Select(file, std::string("/BrennockConfig/") + c.key + "/@Type"), "0") << c.key;
    }

    // A Dword is held in the Value attribute as a signed decimal, which is why large ones appear
    // negative, while strings and binaries are element text. Binaries use two hex digits a byte,
    // so a length of 128 means 64 bytes, and since XPath counts from 1, the substring from 121 is
    // the last four of them. The rows on EditOn check its place as well as its value: it occurs
    // once in Internal0, after seven others.
    const struct {
        const char* xpath;
        std::string text;
    } values[] = {
        {"/BrennockConfig/BQW/Advanced/*[1]/@Value", "1"},
        {"name(/BrennockConfig/BQW/Advanced/*[1])", "EnableLargeRW"},
        {"/BrennockConfig/Pressmoor/PlugIns/BKLiveStills/DefaultRate/@Value", "24"},
        {"/BrennockConfig/BQW/Advanced/MediaFile/TestPatterns/UBLtc/@Value", "-1412567295"},
        {"/BrennockConfig/BQW/Advanced/MediaFile/TestPatterns/UBVitc/@Value", "-267535699"},
        {"/BrennockConfig/BQW/Internal0/EditOn/@Value", "4"},
        {"/BrennockConfig/BQW/Internal0/EditOff/@Value", "4"},
        {"count(/BrennockConfig/BQW/Internal0/EditOn)", "1"},
        {"count(/BrennockConfig/BQW/Internal0/EditOn/preceding-sibling::*)", "7"},
        {"/BrennockConfig/BQW/Control0/EditOn/@Value", "6"},
        {"/BrennockConfig/BQW/Internal0/DefAudioExt", "wav"},
        {"/BrennockConfig/BQW/Internal0/DefAudioExt/@Type", "1"},
        {"/BrennockConfig/BQW/Internal0/ClipFile", "C:\\Share\\Clips.log"},
        {"/BrennockConfig/BQW/Config/DefaultSignalFormat/@Value", "287326749"},
        {"/BrennockConfig/BQW/Config/Ports/@Type", "2"},
        {"/BrennockConfig/BQW/Control0/DiskName", "425157204469736B000000"},
        {"/BrennockConfig/BQW/Control0/DiskName/@Type", "3"},
        {"/BrennockConfig/BQW/Control0/DeviceID", "4272656E6E6F636B560000"},
        {"substring(/BrennockConfig/BQW/Advanced/BQWUNC/AudioMappingInput, 1, 24)", "010000000200000004000000"},
        {"string-length(/BrennockConfig/BQW/Advanced/BQWUNC/AudioMappingOutput)", "128"},
        {"substring(/BrennockConfig/BQW/Advanced/BQWUNC/AudioMappingOutput, 121)", "00800000"},
        {"/BrennockConfig/BQW/Internal0/Dir", folder},
        {"/BrennockConfig/BQW/RecordDir/Dir", folder},
        {"/BrennockConfig/BQW/NetServer/HttpDirs/Path", folder + "inetpub"},
        {"count(/BrennockConfig/BQW/NetServer/HttpDirs/UserName)", "0"},
    };
    for (const auto& v : values) {
        EXPECT_EQ(Select(file, v.xpath), v.text) << v.xpath;
    }
    // Attributes of a Dword in their order.
    EXPECT_NE(ReadFileText(file).find("<Ports Value=\"6\" Type=\"2\" />"), std::string::npos);
}

TEST(DeckSettings, StoreEdgeCases) {
    const std::string folder = FreshDeckStart();
    TiXmlConfig* store = StoreFrom(folder, kEmptyRoot);
    ASSERT_NE(store, nullptr);
    // The handle directs the static calls at this store instead of the process store.
    const intptr_t h = store->Handle();

    // A Dword under two missing keys creates both, then the value.
    int32_t v = 5;
    EXPECT_EQ(TiXmlConfig::AccessDword(h, "BQW\\Advanced", "Level", &v, 1), 0);
    // A top-level key is not made for a Dword.
    EXPECT_EQ(TiXmlConfig::AccessDword(h, "Lonely", "Level", &v, 1), -1);

    struct Case {
        const char* what;
        // Runs when the loop reaches it, not when the table is built, and works on the test's
        // variables by reference. A run that also checks a side effect returns 99 when that check
        // fails, a number no case expects.
        std::function<int()> run;
        int answer;
    };
    int32_t value = 0;
    char text[16] = "";
    // For a binary write this is the number of bytes to store, apart from the size of the buffer.
    // For a string read it returns the text's length, even when the buffer is missing or too
    // small.
    int32_t length = 0;
    uint8_t bytes[8] = {};
    // What an answer means depends on the call. Creating a string gives 0, replacing it gives the
    // new length, 4 for abcd, and text that differs only in case counts as unchanged and gives 0.
    // A binary write answers in hex digits, 4 for two bytes and 6 for three, but a read answers in
    // bytes, 3. Nothing found is 3 for a string, whether the value or its key is missing; for a
    // binary it is -1 for a missing value and 0 for a missing key.
    const Case cases[] = {
        {"read of a missing key keeps the variable",
         [&] { value = 77; const int r = TiXmlConfig::AccessDword(h, "BQW\\Nothing", "Level", &value, 0); return value == 77 ? r : 99; },
         -1},
        {"read of the created value", [&] { value = 0; TiXmlConfig::AccessDword(h, "BQW\\Advanced", "Level", &value, 0); return value; }, 5},
        {"0xffffffff is stored as -1",
         [&] { value = int32_t(0xffffffffu); TiXmlConfig::AccessDword(h, "BQW\\Advanced", "All", &value, 1);
               // Cleared between the write and the read, so the -1 must come from the store.
               value = 0; TiXmlConfig::AccessDword(h, "BQW\\Advanced", "All", &value, 0); return value; },
         -1},
        {"string ABC written", [&] { std::strcpy(text, "ABC"); return TiXmlConfig::AccessString(h, "BQW\\Advanced", "Name", text, sizeof text, &length, 1); }, 0},
        {"abc over ABC changes nothing", [&] { std::strcpy(text, "abc"); return TiXmlConfig::AccessString(h, "BQW\\Advanced", "Name", text, sizeof text, &length, 1); }, 0},
        {"ABC kept", [&] { std::memset(text, 0, sizeof text); TiXmlConfig::AccessString(h, "BQW\\Advanced", "Name", text, sizeof text, &length, 0); return std::strcmp(text, "ABC"); }, 0},
        {"abcd replaces it", [&] { std::strcpy(text, "abcd"); return TiXmlConfig::AccessString(h, "BQW\\Advanced", "Name", text, sizeof text, &length, 1); }, 4},
        {"length asked with no buffer", [&] { return TiXmlConfig::AccessString(h, "BQW\\Advanced", "Name", nullptr, 0, &length, 0); }, 4},
        {"a buffer too small gets nothing",
         [&] { std::strcpy(text, "keep"); const int r = TiXmlConfig::AccessString(h, "BQW\\Advanced", "Name", text, 4, &length, 0);
               // The text abcd needs five bytes with its terminator, so a buffer of four is
               // refused and left as it was, while the length still reports 4.
               return std::strcmp(text, "keep") == 0 && length == 4 ? r : 99; },
         -1},
        {"missing string value", [&] { return TiXmlConfig::AccessString(h, "BQW\\Advanced", "Other", text, sizeof text, &length, 0); }, 3},
        {"missing string key", [&] { return TiXmlConfig::AccessString(h, "BQW\\Gone", "Other", text, sizeof text, &length, 0); }, 3},
        {"empty text creates nothing", [&] { text[0] = 0; return TiXmlConfig::AccessString(h, "BQW\\Advanced", "Empty", text, sizeof text, &length, 1); }, 3},
        {"a string read as Dword has no Value",
         [&] { value = 3; const int r = TiXmlConfig::AccessDword(h, "BQW\\Advanced", "Name", &value, 0); return value == -1 ? r : 99; },
         -1},
        {"binary 01 02", [&] { bytes[0] = 1; bytes[1] = 2; length = 2; return TiXmlConfig::AccessBinary(h, "BQW\\Bin", "Data", bytes, sizeof bytes, &length, 1); }, 4},
        {"binary 01 02 03 over it", [&] { bytes[2] = 3; length = 3; return TiXmlConfig::AccessBinary(h, "BQW\\Bin", "Data", bytes, sizeof bytes, &length, 1); }, 6},
        {"same bytes change nothing", [&] { length = 3; return TiXmlConfig::AccessBinary(h, "BQW\\Bin", "Data", bytes, sizeof bytes, &length, 1); }, 0},
        {"binary read", [&] { std::memset(bytes, 0, sizeof bytes); const int r = TiXmlConfig::AccessBinary(h, "BQW\\Bin", "Data", bytes, sizeof bytes, &length, 0); return bytes[2] == 3 ? r : 99; }, 3},
        {"binary into a short buffer", [&] { return TiXmlConfig::AccessBinary(h, "BQW\\Bin", "Data", bytes, 2, &length, 0); }, -1},
        {"missing binary value", [&] { return TiXmlConfig::AccessBinary(h, "BQW\\Bin", "None", bytes, sizeof bytes, &length, 0); }, -1},
        {"missing binary key", [&] { return TiXmlConfig::AccessBinary(h, "BQW\\Nope", "None", bytes, sizeof bytes, &length, 0); }, 0},
        {"binary longer than 511 bytes",
         [&] { std::vector<uint8_t> big(512); length = 512; return TiXmlConfig::AccessBinary(h, "BQW\\Bin", "Big", big.data(), big.size(), &length, 1); },
         -1},
        {"text longer than 259 characters",
         [&] { std::string big(260, 'a'); return TiXmlConfig::AccessString(h, "BQW\\Advanced", "Big", big.data(), big.size() + 1, &length, 1); },
         -1},
        {"name that is no XML name", [&] { value = 1; return TiXmlConfig::AccessDword(h, "BQW\\Advanced", "1 bad", &value, 1); }, -1},
        {"key path over 63 characters",
         [&] { const std::string key = "BQW\\" + std::string(60, 'k'); value = 1; return TiXmlConfig::AccessDword(h, key.c_str(), "V", &value, 1); },
         -1},
    };
    // The table's order matters, because later cases read or replace what earlier ones stored:
    // abcd is compared with the ABC kept before it. The limit cases lie one past the edge: 512
    // bytes against 511, 260 characters against 259, and a key path of 4 + 60 = 64 characters
    // against 63.
    for (const Case& c : cases) {
        EXPECT_EQ(c.run(), c.answer) << c.what;
    }
    EXPECT_TRUE(store->Changed());
    EXPECT_EQ(TiXmlConfig::Flush(h), 1);
    const std::string own = folder + "own.xml";
    // Keys created on the way to a value carry the same Type 0 as those of the default file.
    EXPECT_EQ(Select(own, "/BrennockConfig/BQW/@Type"), "0");
    EXPECT_EQ(Select(own, "/BrennockConfig/BQW/Advanced/@Type"), "0");
    EXPECT_EQ(Select(own, "/BrennockConfig/BQW/Advanced/Level/@Value"), "5");
    EXPECT_EQ(Select(own, "/BrennockConfig/BQW/Advanced/All/@Value"), "-1");
    EXPECT_EQ(Select(own, "/BrennockConfig/BQW/Bin/Data"), "010203");
    EXPECT_EQ(Select(own, "count(/BrennockConfig/Lonely)"), "0");
    delete store;
}

TEST(DeckSettings, BrokenValuesInTheFile) {
    const std::string folder = FreshDeckStart();
    TiXmlConfig* store = StoreFrom(folder,
                                   "<BrennockConfig><K Type=\"0\">"
                                   "<Odd Type=\"3\">ABC</Odd><NotHex Type=\"3\">ZZ</NotHex>"
                                   "<Word Value=\"twelve\" Type=\"2\" /><NoValue Type=\"2\" />"
                                   "<Empty Type=\"3\"></Empty>"
                                   "</K></BrennockConfig>");
    ASSERT_NE(store, nullptr);
    const intptr_t h = store->Handle();
    // The nines show whether a refused read has touched the buffer.
    uint8_t bytes[4] = {9, 9, 9, 9};
    int32_t length = 0;
    // Three hex digits do not make whole bytes, so the value is refused.
    EXPECT_EQ(TiXmlConfig::AccessBinary(h, "K", "Odd", bytes, sizeof bytes, &length, 0), -1);
    EXPECT_EQ(TiXmlConfig::AccessBinary(h, "K", "NotHex", bytes, sizeof bytes, &length, 0), -1);
    EXPECT_EQ(bytes[0], 9);
    int32_t value = 8;
    // An unreadable number still answers 0, so the return code alone does not tell a caller that
    // the variable was left alone.
    EXPECT_EQ(TiXmlConfig::AccessDword(h, "K", "Word", &value, 0), 0);
    EXPECT_EQ(value, 8) << "not a number: the variable keeps its value";
    EXPECT_EQ(TiXmlConfig::AccessDword(h, "K", "NoValue", &value, 0), -1);
    // A missing Value attribute sets the variable to -1, unlike a missing key, which leaves it as
    // it was.
    EXPECT_EQ(value, -1);
    // An empty value read back from a file has no text node; a write must
    // still land.
    bytes[0] = 0xAB;
    length = 1;
    // The answer is 2 because the one byte is stored as two hex digits.
    EXPECT_EQ(TiXmlConfig::AccessBinary(h, "K", "Empty", bytes, sizeof bytes, &length, 1), 2);
    bytes[0] = 0;
    EXPECT_EQ(TiXmlConfig::AccessBinary(h, "K", "Empty", bytes, sizeof bytes, &length, 0), 1);
    EXPECT_EQ(bytes[0], 0xAB);
    delete store;
}

TEST(DeckSettings, FlushKeepsFiveNumberedCopies) {
    const std::string folder = FreshDeckStart();
    int32_t value = 0;
    // This read brings the store and its file into being, so the original text can be taken before
    // anything is changed.
    TiXmlConfig::AccessDword(kConfigProcessStore, "BQW\\Config", "Ports", &value, 0);
    const std::string file = folder + "config.xml";
    const std::string original = ReadFileText(file);

    EXPECT_EQ(TiXmlConfig::Flush(kConfigProcessStore), 0) << "nothing changed";
    EXPECT_FALSE(FileThere(folder + "config.000.xml"));

    // The value differs on each pass because a flush without a change writes nothing and makes no
    // copy.
    for (int i = 1; i <= 6; ++i) {
        value = 100 + i;
        TiXmlConfig::AccessDword(kConfigProcessStore, "BQW\\Config", "Ports", &value, 1);
        EXPECT_EQ(TiXmlConfig::Flush(kConfigProcessStore), 1);
        if (i == 1) {
            // The first copy is the file exactly as it was before the flush, not a fresh rendering
            // of the store.
            EXPECT_EQ(ReadFileText(folder + "config.000.xml"), original);
        }
    }
    for (int n = 0; n < 5; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "config.%03d.xml", n);
        // Each flush moves the former file to number 000 and the older copies up by one. After six
        // flushes the file holds 106, copy 000 holds 105 and copy 004 holds 101; the original,
        // first saved as 000, has dropped off the end.
        EXPECT_EQ(Select(folder + name, "/BrennockConfig/BQW/Config/Ports/@Value"), std::to_string(105 - n)) << name;
    }
    EXPECT_FALSE(FileThere(folder + "config.005.xml"));
    EXPECT_EQ(Select(file, "/BrennockConfig/BQW/Config/Ports/@Value"), "106");
    // No temporary file may stay behind once a flush is done.
    EXPECT_FALSE(FileThere(file + ".tmp"));
}

TEST(DeckSettings, BrokenFileIsRestoredFromTheNewestCopy) {
    const std::string folder = FreshDeckStart();
    int32_t value = 41;
    TiXmlConfig::AccessDword(kConfigProcessStore, "BQW\\Config", "Ports", &value, 1);
    TiXmlConfig::Flush(kConfigProcessStore);
    value = 42;
    TiXmlConfig::AccessDword(kConfigProcessStore, "BQW\\Config", "Ports", &value, 1);
    // After the second flush the file holds 42 and copy 000 the 41 from before it, so the value
    // read later tells which of them was used.
    TiXmlConfig::Flush(kConfigProcessStore);
    const std::string file = folder + "config.xml";
    const std::string copy = ReadFileText(folder + "config.000.xml");
    const std::string whole = ReadFileText(file);
    // Half the text leaves elements unclosed, so the file no longer parses.
    const std::string cut = whole.substr(0, whole.size() / 2);
    WriteFileText(file, cut);

    // Without the restart the access below would be answered from memory with 42, and the damaged
    // file would not be loaded.
    RestartDeck();
    value = 0;
    EXPECT_EQ(TiXmlConfig::AccessDword(kConfigProcessStore, "BQW\\Config", "Ports", &value, 0), 0);
    // Recovery goes back by one flush: the 42 is lost, but the other settings come back with the
    // copy instead of being reset to defaults.
    EXPECT_EQ(value, 41);
    // The damaged text is kept beside the restored file, byte for byte.
    EXPECT_EQ(ReadFileText(file + ".bad"), cut);
    EXPECT_EQ(ReadFileText(file), copy);
}

TEST(DeckSettings, DeletedOrBrokenFileIsRewrittenByTheNextFlush) {
    const std::string folder = FreshDeckStart();
    const std::string file = folder + "config.xml";
    int32_t value = 0;
    TiXmlConfig::AccessDword(kConfigProcessStore, "BQW\\Config", "Ports", &value, 0);

    fs::remove(file);
    value = 9;
    TiXmlConfig::AccessDword(kConfigProcessStore, "BQW\\Config", "Ports", &value, 1);
    EXPECT_EQ(TiXmlConfig::Flush(kConfigProcessStore), 1);
    EXPECT_EQ(Select(file, "/BrennockConfig/BQW/Config/Ports/@Value"), "9");
    // The flush writes the whole store and not just the changed value, so the defaults are back in
    // the new file as well.
    EXPECT_EQ(Select(file, "count(/BrennockConfig/BQW/Advanced/AvHAL/*)"), "50");

    // Here the deck is not restarted, so memory still holds good values. The flush sets the broken
    // file aside and writes the 10, where a restart would have gone back to a copy.
    WriteFileText(file, "<BrennockConfig><broken");
    value = 10;
    TiXmlConfig::AccessDword(kConfigProcessStore, "BQW\\Config", "Ports", &value, 1);
    EXPECT_EQ(TiXmlConfig::Flush(kConfigProcessStore), 1);
    EXPECT_EQ(ReadFileText(file + ".bad"), "<BrennockConfig><broken");
    EXPECT_EQ(Select(file, "/BrennockConfig/BQW/Config/Ports/@Value"), "10");
}

TEST(DeckSettings, FileWithoutTheRootGivesNoStore) {
    const std::string folder = FreshDeckStart();
    fs::create_directories(folder);
    // Put in place before the first access, which is when the file is loaded. The text is
    // well-formed XML with another root, and that is neither restored from a copy nor replaced
    // with defaults: reads and flushes answer -1 and the caller's variable keeps its value.
    WriteFileText(folder + "config.xml", "<?xml version=\"1.0\" ?>\n<Other />\n");
    int32_t value = 3;
    EXPECT_EQ(TiXmlConfig::AccessDword(kConfigProcessStore, "BQW\\Config", "Ports", &value, 0), -1);
    EXPECT_EQ(TiXmlConfig::Flush(kConfigProcessStore), -1);
    EXPECT_EQ(value, 3);
}

TEST(DeckSettings, DebugSettingsOfTheLog) {
    struct Case {
        const char* what;
        const char* storedName;  // null: not stored
        const char* fileName;    // below the data folder; "" none; " " blank
        const char* nameAfter;   // as stored afterwards
    };
    // The first two rows follow one another in use: with no name stored the log name stays blank
    // and a "." is stored, and a start that finds the "." switches to debugout.log. The name
    // ..deck.log has no separator in it and is refused all the same.
    const Case cases[] = {
        {"first start marks the name", nullptr, " ", "."},
        {"the mark is replaced by the fallback", ".", "debugout.log", "debugout.log"},
        {"a usable name is kept", "deck.log", "deck.log", "deck.log"},
        {"a path is refused", "/etc/deck.log", "debugout.log", "debugout.log"},
        {"a way out of the folder is refused", "..deck.log", "debugout.log", "debugout.log"},
        {"backslashes are part of one file name here", "C:\\Share\\inetpub\\debugout.log", "C:\\Share\\inetpub\\debugout.log",
         "C:\\Share\\inetpub\\debugout.log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = FreshDeckStart();
        int32_t level = 3;
        TiXmlConfig::AccessDword(kConfigProcessStore, "BQW\\Advanced\\Debug", "DebugLevel", &level, 1);
        // A null name skips the write, so the first row meets the store as a first start leaves
        // it.
        if (c.storedName) {
            char name[300];
            std::strcpy(name, c.storedName);
            int32_t length = 0;
            TiXmlConfig::AccessString(kConfigProcessStore, "BQW\\Advanced\\Debug", "DefaultLogName", name,
                                      sizeof name, &length, 1);
        }
        LoadDebugSettings();
        const BkLogSettings& s = bkLogSettings();
        EXPECT_EQ(s.debugLevel, 3);
        EXPECT_EQ(s.showErrors, 1);
        EXPECT_EQ(s.showWarnings, 1) << "the new file's value";
        EXPECT_EQ(s.enableList, 1) << "missing: the built-in value";
        // The blank name stands alone; all the others are expected with the data folder in front.
        const std::string expected = std::string(c.fileName) == " " ? " " : folder + c.fileName;
        EXPECT_EQ(std::string(s.fileName), expected);
        char name[300] = "";
        int32_t length = 0;
        TiXmlConfig::AccessString(kConfigProcessStore, "BQW\\Advanced\\Debug", "DefaultLogName", name, sizeof name,
                                  &length, 0);
        // Loading also corrects the store: a refused name is replaced there by the fallback, so
        // the next load finds a usable one.
        EXPECT_STREQ(name, c.nameAfter);
    }
}

TEST(DeckSettings, OverlongLogNameFromOutsideIsRefused) {
    const std::string folder = FreshDeckStart();
    // The first trace loads the log settings, which stores the "." mark, and the flush then puts
    // it in the file for the outside tool to edit.
    bkTrace("first start");
    TiXmlConfig::Flush(kConfigProcessStore);
    const std::string file = folder + "config.xml";
    ASSERT_EQ(Select(file, "/BrennockConfig/BQW/Advanced/Debug/DefaultLogName"), ".");

    const std::string huge(10240, 'n');
    // The name is planted with an XML editor because AccessString refuses text over 259
    // characters, so one this long can only come from outside the store.
    const CommandResult edit = RunCommand({"xmlstarlet", "ed", "-L", "-u",
                                           "/BrennockConfig/BQW/Advanced/Debug/DefaultLogName", "-v", huge, file});
    ASSERT_EQ(edit.exitCode, 0) << edit.err;
    // Confirms that the edit landed; otherwise the checks below could pass on the old mark alone.
    ASSERT_EQ(Select(file, "string-length(/BrennockConfig/BQW/Advanced/Debug/DefaultLogName)"), "10240");

    // The settings are in memory by now, so the edited file takes effect only after a restart.
    RestartDeck();
    bkTrace("second start");
    EXPECT_EQ(std::string(bkLogSettings().fileName), folder + "debugout.log");
    // The corrected name is already in the file although this test calls no flush after the
    // restart.
    EXPECT_EQ(Select(file, "/BrennockConfig/BQW/Advanced/Debug/DefaultLogName"), "debugout.log");
    // Shows that the fallback is really in use: the trace that triggered the loading is itself
    // written to that log.
    EXPECT_NE(ReadFileText(folder + "debugout.log").find("second start"), std::string::npos);
}
