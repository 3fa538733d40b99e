// Bin files through the panel: a round trip judged by Python's strict json,
// Python's variants read back, a table of broken files, saves that fail
// without costing the last good file, and New, Open and the start-up
// reopen that throw nothing away.
#include "mediabin/binpanel.h"

#include "app/services/prompt.h"
#include "app/uistrings.h"
#include "app/window/startup.h"
#include "mediabin/binitem.h"
#include "mediabin/binmodel.h"
#include "mediabin/binview.h"
#include "tests/mediabin/support/qstringprint.h"
#include "tests/support/mediaprobe.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

namespace {

// A file that can't be opened reads as empty bytes, so a missing file and an empty one look alike
// to the callers.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The assertions end this helper but not the test that calls it. Truncating matters where a file
// is written again with shorter content.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Runs a Python script with the arguments; its standard output, and a
// test failure when it does not end cleanly.
QString python(const char* script, const QStringList& arguments) {
    // With -c, the arguments after the script start at sys.argv[1]. The output is trimmed so that
    // the newline from print doesn't get into comparisons.
    QProcess process;
    process.start(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), QLatin1String(script)} + arguments);
    const bool finished = process.waitForFinished(60000);
    // A function that returns a value can't use the ASSERT macros, so a failed script is reported
    // with its error output and the test goes on with whatever was printed.
    EXPECT_TRUE(finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Positions not named stay invalid variants, which the bin file holds as null.
QVariantList values24(std::initializer_list<std::pair<int, QVariant>> set) {
    QVariantList values;
    for (int i = 0; i < 24; ++i) values.append(QVariant());
    for (const auto& [position, value] : set) values[position] = value;
    return values;
}

// The child_list key is left out when there are no children. The written file must follow the same
// rule, which the Python walk checks.
QVariantMap object(const QVariantList& values, const QVariantList& children = {}) {
    QVariantMap made{{"column_data", values}};
    if (!children.isEmpty()) made["child_list"] = children;
    return made;
}

// Gives each test its own folder and empty settings, and answers prompts without a user. Tests set
// chosen before an action, then read warnings and dialogs to see what was asked.
class BinFileTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The last bin file and the last folders live in the settings, so values left by another
        // test would change which file a bin saves to or reopens.
        QSettings().clear();
        QmrPrompt::setResponder([this](const QmrPrompt::Question& question) {
            warnings << question.text;
            return QmrPrompt::nonDestructiveAnswer(question);
        });
        // Returns the current value of chosen for Save and Open dialogs alike. The requests are
        // kept so that a test can tell which kind was shown and in which folder it started.
        QmrPrompt::setFileResponder([this](const QmrPrompt::FileRequest& request) {
            dialogs << request;
            return chosen;
        });
    }
    void TearDown() override {
        // Probes still running are finished first, before the settings are cleared and the
        // fixture's folder is removed.
        QmrBrowserModel::waitForProbes(60000);
        // The responders set in SetUp capture this fixture, so they must be replaced before it is
        // destroyed.
        QmrPrompt::setResponder(&QmrPrompt::nonDestructiveAnswer);
        QmrPrompt::setFileResponder([](const QmrPrompt::FileRequest&) { return QString(); });
        QSettings().clear();
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    QString label(const QmrBrowser& bin) const { return bin.binNameLabel()->text(); }

    QTemporaryDir dir;
    QStringList warnings;
    QList<QmrPrompt::FileRequest> dialogs;
    // An empty string acts as a cancelled dialog.
    QString chosen;
};

// The clip's texts hold what JSON must escape and what lies past ASCII.
const QString kOddText = QString::fromUtf8("caf\xc3\xa9 \xf0\x9f\x98\x80 \"q\" \\ \t") + QChar(0x0001);

// A tree with one of each shape: a clip with awkward text, a clip with nearly all values unset, a
// folder inside a folder, an empty folder and an image sequence. Paths lie under the given root,
// and no files are created for them.
QVariantList roundTripBin(const QString& root) {
    const QVariantList clip = values24({{0, root + "/clips/" + kOddText + ".mov"}, {1, kOddText}, {2, "{c1}"},
                                        {3, "QuickTime Movie"}, {5, "29.97"}, {10, "01:00:09;29"}, {19, "Video"},
                                        {22, "Yes"}, {23, "No"}});
    const QVariantList unset = values24({{0, root + "/u.wav"}, {1, "u.wav"}, {2, "{u1}"}});
    const QVariantList inner = values24({{0, root + "/f/g/h.mov"}, {1, "h.mov"}, {2, "{h1}"}});
    const QVariantList file = values24({{0, root + "/f/e.mov"}, {1, "e.mov"}, {2, "{e1}"}});
    const QVariantList sequence =
        values24({{0, root + "/seq/shot_0001.dpx"}, {1, "shot_0001.dpx"}, {2, "{s1}"}, {23, "Yes"}});
    // Folders carry the fixed id "folder" in place of a unique one in braces.
    const auto folder = [&](const QString& sub, const QString& name) {
        return values24({{0, root + sub}, {1, name}, {2, "folder"}});
    };
    return {object(clip),
            object(unset),
            object(folder("/f", "f"), {object(file), object(folder("/f/g", "g"), {object(inner)})}),
            object(folder("/empty", "empty")),
            object(sequence)};
}

TEST_F(BinFileTest, RoundTripIsStrictCompactJsonAndComesBackByteForByte) {
    QmrBrowser bin;
    bin.addBinItems(roundTripBin(dir.path()));
    const QString first = path("first.mwbin");
    ASSERT_TRUE(bin.writeBinFile(first));
    EXPECT_EQ(label(bin), "first");
    EXPECT_EQ(QmrBrowser::lastBinFile(), first);
    const QByteArray bytes = readAll(first);
    // Text past ASCII has to be written as escapes, so a single raw byte of it fails here. Whether
    // char is signed or not, a byte of 0x80 or more falls outside the range.
    for (char c : bytes) ASSERT_TRUE(c >= 0x20 && c < 0x7f) << "printable ASCII only";
    // The emoji lies beyond 16 bits and so becomes the surrogate pair d83d and de00. Tab has a
    // short escape, while U+0001 needs the long form.
    EXPECT_TRUE(bytes.contains("caf\\u00e9 \\ud83d\\ude00 \\\"q\\\" \\\\ \\t\\u0001"));

    // Python reads it strictly, every item has 24 values, and its compact
    // sorted dump is our file.
    EXPECT_EQ(python(R"PY(
import json, sys
raw = open(sys.argv[1], 'rb').read()
tree = json.loads(raw.decode('ascii'), strict=True)
def walk(items):
    for item in items:
        assert len(item['column_data']) == 24, item
        assert all(v is None or isinstance(v, str) for v in item['column_data'])
        assert 'child_list' not in item or item['child_list']
        walk(item.get('child_list', []))
walk(tree)
print(json.dumps(tree, separators=(',', ':'), sort_keys=True).encode('ascii') == raw)
)PY", {first}), "True");

    QmrBrowser again;
    // The tester watches the model from before the load, and a broken model rule ends the run at
    // once, close to the step that caused it.
    QAbstractItemModelTester tester(again.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy added(&again, &QmrBrowser::itemAdded);
    ASSERT_TRUE(again.loadBin(first, true));
    QStringList addedPaths;
    for (const QList<QVariant>& call : added) addedPaths << call[0].toString();
    const QString root = dir.path();
    // Items are announced depth first in file order. Folders with children are not announced
    // themselves, but the empty folder is, since nothing below it would stand for it.
    EXPECT_EQ(addedPaths, QStringList({root + "/clips/" + kOddText + ".mov", root + "/u.wav", root + "/f/e.mov",
                                       root + "/f/g/h.mov", root + "/empty", root + "/seq/shot_0001.dpx"}));
    // Walks both trees together. It is a std::function because a lambda can't call itself by name.
    // In memory an item has 25 values and the file holds 24, so the last one, Status, is checked
    // apart from the rest.
    const std::function<void(const QList<QMR::BinRecord>&, const QList<QMR::BinRecord>&)> same =
        [&](const QList<QMR::BinRecord>& a, const QList<QMR::BinRecord>& b) {
            ASSERT_EQ(a.size(), b.size());
            for (int i = 0; i < a.size(); ++i) {
                ASSERT_EQ(b[i].values.size(), 25);
                EXPECT_EQ(a[i].values.mid(0, 24), b[i].values.mid(0, 24));
                EXPECT_FALSE(b[i].values[24].isValid()) << "Status is never stored";
                same(a[i].children, b[i].children);
            }
        };
    same(bin.binItems(), again.binItems());
    const QString second = path("second.mwbin");
    ASSERT_TRUE(again.writeBinFile(second));
    // Writing the loaded bin again must give identical bytes, which also shows that order, nesting
    // and unset values survived.
    EXPECT_EQ(readAll(second), bytes);
}

TEST_F(BinFileTest, PythonWrittenVariantsLoadAsTwentyFiveValues) {
    const QString source = path("source.json");
    // Python starts from a file made by the bin's own writer, then changes its layout, its key
    // order or the number of values per item.
    writeAll(source, QMR::writeBin(QMR::binRecords(roundTripBin(dir.path()))));
    python(R"PY(
import json, sys
tree = json.load(open(sys.argv[1]))
out = sys.argv[2]
def reverse(items):
    return [dict(reversed(list({**i, **({'child_list': reverse(i['child_list'])} if 'child_list' in i else {})}.items())))
            for i in items]
def sized(items, n):
    return [{**i, 'column_data': (i['column_data'] + ['x'] * n)[:n],
             **({'child_list': sized(i['child_list'], n)} if 'child_list' in i else {})} for i in items]
json.dump(tree, open(out + '/indented.mwbin', 'w'), indent=4)
json.dump(reverse(tree), open(out + '/reversed.mwbin', 'w'))
json.dump(sized(tree, 10), open(out + '/ten.mwbin', 'w'))
json.dump(sized(tree, 30), open(out + '/thirty.mwbin', 'w'))
)PY", {source, dir.path()});
    // The paths loaded from the unchanged source are what each variant must give.
    const QStringList reference = [&] {
        QmrBrowser bin;
        EXPECT_TRUE(bin.loadBin(source, true));
        return bin.filePaths();
    }();
    for (const char* name : {"indented", "reversed", "ten", "thirty"}) {
        SCOPED_TRACE(name);
        QmrBrowser bin;
        ASSERT_TRUE(bin.loadBin(path(QString(name) + ".mwbin"), true));
        EXPECT_EQ(bin.filePaths(), reference);
        // Every item must end up with 25 values at each depth. Ten values are filled up with unset
        // ones. Thirty are cut, and because Python pads from position 24 onwards, the value kept
        // there is its first "x".
        const std::function<void(const QList<QMR::BinRecord>&)> check = [&](const QList<QMR::BinRecord>& items) {
            for (const QMR::BinRecord& item : items) {
                ASSERT_EQ(item.values.size(), 25);
                if (QLatin1String(name) == QLatin1String("ten")) {
                    // The first clip had a media out at position 10 in the source, so an unset
                    // value here comes from the shortened file.
                    EXPECT_FALSE(item.values[10].isValid());
                    EXPECT_FALSE(item.values[24].isValid());
                }
                if (QLatin1String(name) == QLatin1String("thirty")) {
                    EXPECT_EQ(item.values[24], "x");
                }
                check(item.children);
            }
        };
        check(bin.binItems());
    }
}

// One bin file that is broken or odd, what loading it answers, and what
// the bin then holds.
struct BrokenCase {
    const char* name;
    // Puts the file in place at the path given. The missing case does nothing, so that no file
    // exists.
    std::function<void(const QString& path)> make;
    bool loads;
    const char* message;  // in Open Bin's warning, for a file that does not load
    // Called for files that load, which is why the failing rows can leave it null.
    std::function<void(const QmrBrowser& bin)> check;
};

// An empty bin gives a default record instead of an out-of-range access, so a wrong load shows up
// as a failed comparison.
QVariantList firstValues(const QmrBrowser& bin) { return bin.binItems().value(0).values; }

TEST_F(BinFileTest, BrokenAndOddFilesTable) {
    // Makes a row's writer from its content. The bytes are captured by value because the writer
    // runs long after the argument is gone.
    const auto bytes = [](const QByteArray& content) {
        return [content](const QString& path) { writeAll(path, content); };
    };
    const QByteArray clip = R"({"column_data":["/m/a.mov","a.mov","{a}"]})";
    const std::vector<BrokenCase> cases = {
        {"missing", [](const QString&) {}, false, "no such file", nullptr},
        {"empty", bytes(""), false, "at line 1 pos", nullptr},
        {"cut inside a string", bytes(R"([{"column_data":["/m/a.m)"), false, "at line 1 pos", nullptr},
        {"an object at the top", bytes(R"({"column_data":["/m/a.mov"]})"), false, "not a bin file", nullptr},
        {"text after the array", bytes("[" + clip + "] x"), false, "at line 1 pos", nullptr},
        {"600 levels deep", bytes(QByteArray(600, '[') + QByteArray(600, ']')), false, "at line 1 pos", nullptr},
        {"65 MiB",
         [](const QString& path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             // Resizing reaches the size without writing 65 MiB of data. The expected message
             // names the limit and not a place in the text, so the size has to be judged ahead of
             // the content.
             ASSERT_TRUE(file.resize(qint64(65) << 20));
         },
         false, "larger than 64 MiB", nullptr},
        {"more items than a bin holds",
         [](const QString& path) {
             // One item comes first and kBinMaxItems more follow, which is exactly one too many.
             QByteArray items = R"([{"column_data":["a"]})";
             for (int i = 0; i < QMR::kBinMaxItems; ++i) items += R"(,{"column_data":["a"]})";
             writeAll(path, items + "]");
         },
         false, "more than 250000 items", nullptr},
        {"numbers, booleans and arrays",
         bytes(R"([{"column_data":["/m/a.mov",7,"{a}",1.5,true,false,[1],{"k":"v"},null,-3e2]}])"), true, nullptr,
         [](const QmrBrowser& bin) {
             const QVariantList values = firstValues(bin);
             // Numbers and booleans become text, with -3e2 written out as -300. Arrays, objects
             // and null become unset values, and the positions after them don't shift.
             EXPECT_EQ(values.mid(0, 10), QVariantList({"/m/a.mov", "7", "{a}", "1.5", "true", "false", QVariant(),
                                                        QVariant(), QVariant(), "-300"}));
             EXPECT_EQ(values.size(), 25);
         }},
        {"duplicate and empty ids",
         bytes(R"([{"column_data":["/m/a.mov","a","{a}"]},{"column_data":["/m/b.mov","b","{a}"]},)"
               R"({"column_data":["/m/c.mov","c",""]},{"column_data":["/m/d.mov","d"]},)"
               R"({"column_data":["/m","m","folder"]},{"column_data":["/n","n","folder"]}])"),
         true, nullptr,
         [](const QmrBrowser& bin) {
             QStringList ids;
             // The first clip with an id keeps it. The second {a}, the empty id and the missing
             // one each get a new id, while folders go on sharing theirs.
             for (const QMR::BinRecord& item : bin.binItems()) ids << item.values[2].toString();
             EXPECT_EQ(ids[0], "{a}");
             EXPECT_EQ(ids.mid(4), QStringList({"folder", "folder"})) << "folders keep their id";
             for (int i = 1; i < 4; ++i) {
                 // A UUID is 36 characters with its hyphens, and the braces make 38.
                 EXPECT_TRUE(ids[i].startsWith('{') && ids[i].endsWith('}') && ids[i].size() == 38) << ids[i].toStdString();
                 EXPECT_EQ(ids.count(ids[i]), 1);
             }
         }},
        {"relative path", bytes(R"([{"column_data":["clips/a.mov","a.mov","{a}"]},{"column_data":[]},7,)"
                                R"({"child_list":[{"column_data":["/m/x.mov"]}]}])"),
         true, nullptr,
         [](const QmrBrowser& bin) {
             // One item remains of four. An empty column_data, a bare number and an item without
             // column_data are dropped, and the valid child of the last goes with it.
             EXPECT_EQ(bin.filePaths(), QStringList({"clips/a.mov"})) << "skipped with their children";
             EXPECT_TRUE(bin.watchedFolders().isEmpty()) << "a relative path is never watched";
             EXPECT_EQ(firstValues(bin).value(22), "No") << "and shown offline";
             EXPECT_EQ(firstValues(bin).value(0), "clips/a.mov") << "kept as read";
         }},
    };
    const QString oldBin = path("old.mwbin");
    for (const BrokenCase& test : cases) {
        SCOPED_TRACE(test.name);
        QmrBrowser bin;
        // The bin starts with a clip and a file of its own, so a failed open can be seen to have
        // changed neither.
        bin.addBinItems(QVariantList{object(values24({{0, "/old/o.mov"}, {1, "o.mov"}, {2, "{o}"}}))});
        ASSERT_TRUE(bin.writeBinFile(oldBin));
        const QByteArray oldBytes = readAll(oldBin);
        const QString file = path(QString(test.name) + ".mwbin");
        test.make(file);
        warnings.clear();
        // The bin has just been saved under its own name, so openBin needs no Save dialog and this
        // answer goes to the Open dialog.
        chosen = file;
        bin.openBin();
        // One check for both outcomes: the old clip must still be there when the file doesn't load
        // and must be gone when it does.
        EXPECT_EQ(bin.filePaths() == QStringList({"/old/o.mov"}), !test.loads);
        if (test.loads) {
            EXPECT_TRUE(warnings.isEmpty()) << warnings.join("|").toStdString();
            EXPECT_EQ(QmrBrowser::lastBinFile(), file);
            EXPECT_EQ(label(bin), QFileInfo(file).completeBaseName());
            test.check(bin);
        } else {
            ASSERT_EQ(warnings.size(), 1);
            EXPECT_TRUE(warnings[0].contains(QDir::toNativeSeparators(file))) << warnings[0].toStdString();
            EXPECT_TRUE(warnings[0].contains(QLatin1String(test.message))) << warnings[0].toStdString();
            EXPECT_EQ(QmrBrowser::lastBinFile(), oldBin) << "a file that did not load is never the current bin";
            EXPECT_EQ(label(bin), "old");
            EXPECT_FALSE(bin.loadBin(file, true));
            // The next save goes to the old bin's own file.
            EXPECT_TRUE(bin.saveBin());
            EXPECT_EQ(readAll(oldBin), oldBytes);
            // Shows that the save above didn't land in the broken file. The size test keeps the 65
            // MiB file and the one with too many items from being read again, and the inner one
            // passes over missing and empty files.
            if (QFileInfo(file).size() < 1024) {
                EXPECT_FALSE(QFileInfo(file).size() > 0 && readAll(file) == oldBytes);
            }
        }
    }
}

TEST_F(BinFileTest, FailedSavesKeepTheLastGoodFile) {
    QmrBrowser bin;
    // Relative paths: nothing probes or watches them, so no thread runs
    // when the child is forked.
    QVariantList items;
    // 5000 names of 400 characters are 2,000,000 bytes before anything else, well past the 1 MiB
    // limit set below, so the write has to break off midway.
    for (int i = 0; i < 5000; ++i)
        items << object(values24({{0, QString("clips/%1.mov").arg(i)}, {1, QString(400, 'n')}, {2, "{x}"}}));
    bin.addBinItems(items);
    const QString target = path("full.mwbin");
    // Stands in as the last good file, short enough that any damage is plain to see.
    writeAll(target, "[]");
    QmrBrowser::setLastBinFile(path("before.mwbin"));

    // The save runs in a forked child, whose warnings never reach this process, so the child
    // judges them itself. It answers 1 for a save that went through, 0 for a failure with one
    // warning that names the target, and 2 for a failure reported in another way.
    const int answer = RunWithFileSizeLimit(1 << 20, [&] {
        const bool saved = bin.writeBinFile(target);
        return saved ? 1 : (warnings.size() == 1 && warnings[0].contains(target) ? 0 : 2);
    });
    EXPECT_EQ(answer, 0) << "a full disk is a failed save with a warning";
    EXPECT_EQ(readAll(target), "[]");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"full.mwbin"})) << "no temporary file left";

    const struct {
        const char* name;
        QString target;
    } failures[] = {
        {"a folder", path("folder.mwbin")},
        {"under a file", path("plain/sub/bin.mwbin")},
    };
    // The first target is taken by a folder. The second needs a folder where an ordinary file
    // named plain stands, so neither can be written.
    QDir(dir.path()).mkdir("folder.mwbin");
    writeAll(path("plain"), "x");
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.name);
        warnings.clear();
        EXPECT_FALSE(bin.writeBinFile(failure.target));
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_TRUE(warnings[0].contains(failure.target)) << warnings[0].toStdString();
        // A failed save must not make its target the current bin, or the next silent save would go
        // there.
        EXPECT_EQ(QmrBrowser::lastBinFile(), path("before.mwbin"));
        EXPECT_EQ(label(bin), "");
    }
    // The listing covers files alone, so folder.mwbin is absent from it, and a leftover temporary
    // file would show.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"full.mwbin", "plain"}));
}

TEST_F(BinFileTest, NewAndOpenKeepTheBinWhenTheSaveIsCancelledOrFails) {
    QmrBrowser bin;
    bin.addBinItems(QVariantList{object(values24({{0, "/m/a.mov"}, {1, "a.mov"}, {2, "{a}"}}))});
    writeAll(path("plain"), "x");
    // The empty answer cancels the dialog. The other one is accepted but can't be written, because
    // plain is a file.
    for (const QString& answer : {QString(), path("plain/sub/bin.mwbin")}) {
        SCOPED_TRACE(answer.toStdString());
        chosen = answer;
        dialogs.clear();
        // The bin has a clip and no file, so both actions must get it saved before they go on.
        // Each stops at its Save dialog, which leaves the clip in place for the next round.
        bin.newBin();
        bin.openBin();
        ASSERT_EQ(dialogs.size(), 2) << "the Save dialog each time, never the Open dialog";
        EXPECT_EQ(dialogs[0].kind, QmrPrompt::kSaveFile);
        EXPECT_EQ(dialogs[0].filter, "Bin files (*.mwbin)");
        EXPECT_EQ(bin.filePaths(), QStringList({"/m/a.mov"}));
        EXPECT_EQ(QmrBrowser::lastBinFile(), "");
    }
    // Saved as a name without extension, then a new bin.
    chosen = path("dailies");
    // The extension is added to the name chosen. After the save the bin is emptied and goes back
    // to being untitled, while the folder used is remembered for later dialogs.
    bin.newBin();
    EXPECT_TRUE(QFileInfo(path("dailies.mwbin")).isFile());
    EXPECT_TRUE(bin.filePaths().isEmpty());
    EXPECT_EQ(QmrBrowser::lastBinFile(), "Untitled");
    EXPECT_EQ(label(bin), "Untitled");
    EXPECT_EQ(QSettings().value("prefs/last_bin_dir").toString(), dir.path());
}

TEST_F(BinFileTest, SaveBinAsksOnlyWhenItMust) {
    QmrBrowser bin;
    EXPECT_TRUE(bin.saveBin()) << "an empty untitled bin has nothing to save";
    EXPECT_TRUE(dialogs.isEmpty());

    // "Untitled" names no file, even when one of that name lies in the
    // working directory.
    const QString previous = QDir::currentPath();
    // Makes a relative "Untitled" point at the real file written next, so a save that took the
    // name for a path would overwrite it.
    QDir::setCurrent(dir.path());
    writeAll(path("Untitled"), "keep");
    QmrBrowser::setLastBinFile("Untitled");
    bin.addBinItems(QVariantList{object(values24({{0, "/m/a.mov"}, {1, "a.mov"}, {2, "{a}"}}))});
    chosen = path("show 1.2.mwbin");
    EXPECT_TRUE(bin.saveBin());
    // Restored ahead of the fatal check below, which could leave the test with the working
    // directory still changed.
    QDir::setCurrent(previous);
    EXPECT_EQ(readAll(path("Untitled")), "keep");
    ASSERT_EQ(dialogs.size(), 1);
    // Just the last extension is taken off, so the dot inside the name stays.
    EXPECT_EQ(label(bin), "show 1.2");

    // A saved bin is saved silently, until its file is gone.
    dialogs.clear();
    EXPECT_TRUE(bin.saveBin());
    EXPECT_TRUE(dialogs.isEmpty());
    // With its file gone the bin has to ask again, and the dialog opens in the folder where that
    // file was.
    QFile::remove(path("show 1.2.mwbin"));
    chosen.clear();
    EXPECT_FALSE(bin.saveBin()) << "the dialog, cancelled";
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0].folder, dir.path());
}

TEST_F(BinFileTest, LastBinDirectoryFallsBackToImportPathThenDocuments) {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QSettings settings;
    // An empty or relative stored folder is passed over. The import path comes next and is
    // returned as stored, with its trailing slash.
    for (const char* stored : {"", "relative/dir"}) {
        settings.setValue("prefs/last_bin_dir", stored);
        EXPECT_EQ(QmrBrowser::lastBinDirectory(), documents);
        settings.setValue("prefs/import_path", "/imports/");
        EXPECT_EQ(QmrBrowser::lastBinDirectory(), "/imports/");
        // Removed so that the second round again starts with nothing but the documents folder to
        // fall back on.
        settings.remove("prefs/import_path");
    }
    // An absolute folder is used with its dots resolved, here to b under the temporary folder,
    // even though that folder doesn't exist.
    settings.setValue("prefs/last_bin_dir", dir.path() + "/a/../b");
    EXPECT_EQ(QmrBrowser::lastBinDirectory(), dir.path() + "/b");
}

TEST_F(BinFileTest, ReopenLastBinOfABrokenFileStartsUntitledAndWritesNothingAtQuit) {
    const QString broken = path("broken.mwbin");
    writeAll(broken, "[{\"column_data\":[");
    QmrBrowser::setLastBinFile(broken);
    {
        QmrBrowser bin;
        bin.reopenLastBin();
        EXPECT_EQ(label(bin), "Untitled");
        EXPECT_EQ(QmrBrowser::lastBinFile(), "Untitled");
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_TRUE(warnings[0].contains(broken) && warnings[0].contains("at line 1 pos")) << warnings[0].toStdString();
        // The bin is untitled and empty at this point, so saving succeeds without a dialog and
        // without touching the broken file.
        EXPECT_TRUE(bin.saveBin());
    }
    EXPECT_EQ(readAll(broken), "[{\"column_data\":[");
    EXPECT_TRUE(dialogs.isEmpty());

    // A missing file stays silent; a good one reopens.
    warnings.clear();
    QmrBrowser::setLastBinFile(path("gone.mwbin"));
    QmrBrowser quiet;
    quiet.reopenLastBin();
    EXPECT_TRUE(warnings.isEmpty());
    // A missing file leaves the label as it was, unlike a broken one, which sets it to Untitled.
    EXPECT_EQ(label(quiet), "");
    writeAll(path("good.mwbin"), R"([{"column_data":["/m/a.mov","a.mov","{a}"]}])");
    QmrBrowser::setLastBinFile(path("good.mwbin"));
    quiet.reopenLastBin();
    EXPECT_EQ(quiet.filePaths(), QStringList({"/m/a.mov"}));
    EXPECT_EQ(label(quiet), "good");
}

// A window whose close saves the bin, as the main window's does.
class SavingWindow : public QWidget {
public:
    QmrBrowser bin;
    // Keeps the answer of saveBin, so the test can read it once the window has closed.
    bool saved = false;

protected:
    // The save runs before the base class accepts the close, and the window closes whether or not
    // the save succeeded.
    void closeEvent(QCloseEvent* event) override {
        saved = bin.saveBin();
        QWidget::closeEvent(event);
    }
};

TEST_F(BinFileTest, ASignalWhileALargeBinLoadsClosesPromptlyAndSavesTheWholeBin) {
    // The bin reopened at start-up, then SIGTERM while the reports of its
    // probes still stream in: the close is served between them, and the
    // file it saves holds every item, in order.
    constexpr int kItems = 20000;
    QList<QMR::BinRecord> records;
    QStringList paths;
    for (int i = 0; i < kItems; ++i) {
        paths << path(QStringLiteral("gone/%1.mov").arg(i));
        // The record gets 24 values here and the unset Status just below, the 25 that a loaded
        // item has. The items claim to be online though no such files exist, so the probes have
        // something to report for them.
        records.append({values24({{0, paths.last()}, {1, QStringLiteral("%1.mov").arg(i)}, {22, "Yes"}}), {}});
        records.last().values.append(QVariant());
    }
    const QString file = path("large.mwbin");
    writeAll(file, QMR::writeBin(records));
    QmrBrowser::setLastBinFile(file);
    QElapsedTimer timer;
    {
        SavingWindow window;
        window.bin.reopenLastBin();
        // The whole list is in the bin as soon as reopenLastBin returns. What still arrives later
        // is the probes' reports.
        ASSERT_EQ(window.bin.filePaths(), paths);
        window.show();
        // Must be in place and started before the signal is raised, since the default action of
        // SIGTERM would end the test program.
        QMR::SignalClose signalClose(&window);
        ASSERT_TRUE(signalClose.ok());
        signalClose.start();
        std::raise(SIGTERM);
        timer.start();
        while (window.isVisible() && timer.elapsed() < 60000) QCoreApplication::processEvents();
        EXPECT_FALSE(window.isVisible());
        EXPECT_TRUE(window.saved);
    }
    // Read after the block, so the time also covers destroying the window and its bin with probes
    // possibly still under way.
    const qint64 closeMs = timer.elapsed();
    RecordProperty("close_ms", int(closeMs));
    EXPECT_LT(closeMs, 10000);
    // Parses the saved file directly, without a bin or its probes, and compares the paths in
    // order, so a dropped or moved item fails.
    const QMR::BinReadResult saved = QMR::readBin(readAll(file));
    ASSERT_EQ(saved.status, QMR::BinReadResult::kRead);
    QStringList savedPaths;
    for (const QMR::BinRecord& record : saved.items) savedPaths << record.values[0].toString();
    EXPECT_EQ(savedPaths, paths);
}

}  // namespace
