// readBin takes files in the shape our writer gives straight into records,
// and anything else through the general JSON parser. Both ways must give
// the same items for every file that reads: the table holds files of the
// written shape with every kind of value and nesting, and files just
// beside that shape, which take the general way.
#include "mediabin/binfile.h"

#include "app/json/json.h"
#include "tests/mediabin/support/qstringprint.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

QVariantList values(std::initializer_list<QVariant> set) { return QVariantList(set); }

// The items as one text, an id the reader made up shown as "<fresh>"
// (every fresh id is a braced UUID the file does not hold).
QString shown(const QList<QMR::BinRecord>& items, const QByteArray& file) {
    static const QRegularExpression uuid(QStringLiteral("^\\{[0-9a-f-]{36}\\}$"));
    QString text;
    for (const QMR::BinRecord& item : items) {
        text += QLatin1Char('(');
        for (int i = 0; i < item.values.size(); ++i) {
            const QVariant& value = item.values[i];
            QString cell = value.isValid() ? QLatin1Char('"') + value.toString() + QLatin1Char('"') : QStringLiteral("unset");
            if (i == 2 && uuid.match(value.toString()).hasMatch() && !file.contains(value.toString().toUtf8()))
                cell = QStringLiteral("<fresh>");
            if (value.isValid() && value.userType() != QMetaType::QString) cell += QStringLiteral(":not a text");
            text += cell + QLatin1Char(',');
        }
        text += shown(item.children, file) + QLatin1Char(')');
    }
    return QLatin1Char('[') + text + QLatin1Char(']');
}

QString generalReading(const QByteArray& file, const QSet<QString>& idsInUse) {
    return shown(QMR::binRecords(QMR::parseJson(file).toList(), idsInUse), file);
}

TEST(BinFileReading, BothWaysGiveTheSameItems) {
    QMR::BinRecord folder;
    folder.values = values({"/m/reel", "reel", "folder"});
    QMR::BinRecord clip;
    clip.values = values({"/m/reel/\u00e9 \U0001F600 \"q\" \\ \t \u0001.mov", "a", "{a}", "QuickTime Movie"});
    QMR::BinRecord inner;
    inner.values = values({"/m/reel/inner", "inner", "folder"});
    QMR::BinRecord deep;
    deep.values = values({"/m/reel/inner/b.mov", "b", "{b}"});
    inner.children = {deep};
    folder.children = {clip, inner};
    QMR::BinRecord empty;
    empty.values = values({"/m/empty", "empty", "folder"});
    const QByteArray written = QMR::writeBin({folder, empty, clip});

    struct Case {
        const char* name;
        QByteArray file;
        QSet<QString> idsInUse;
    };
    const std::vector<Case> cases = {
        {"as written, a clip twice", written, {}},
        {"as written, ids already in the bin", written, {"{b}"}},
        {"empty", "[]", {}},
        {"numbers, booleans, null, infinity",
         R"([{"column_data":["/m/a.mov",7,"{n}",1.5,true,false,null,-3e2,1e400,9223372036854775808]}])", {}},
        {"few and many values",
         R"([{"column_data":["/m/a.mov"]},{"column_data":["/m/b.mov","b","{b}",)"
         R"("3","4","5","6","7","8","9","10","11","12","13","14","15","16","17","18","19","20",)"
         R"("21","22","23","24","25","26","27"]}])",
         {}},
        {"an item without values goes with its contents",
         R"([{"child_list":[{"column_data":["/m/x.mov","x","{x}"]}],"column_data":[]},)"
         R"({"column_data":["/m/y.mov","y","{x}"]}])",
         {}},
        {"a parent's id is kept before its contents'",
         R"([{"child_list":[{"column_data":["/m/f/a.mov","a","{p}"]}],"column_data":["/m/f.mov","f","{p}"]}])", {}},
        {"empty and missing ids", R"([{"column_data":["/m/a.mov","a",""]},{"column_data":["/m/b.mov","b"]}])", {}},
        {"an escaped key", R"([{"column\u005fdata":["/m/a.mov","a","{k}"]}])", {}},
        // Beside the written shape: the general way reads these.
        {"blanks and reversed keys",
         "[ {\"column_data\": [\"/m/f\", \"f\", \"folder\"],\n \"child_list\": [{\"column_data\": [\"/m/f/a\"]}]} ]", {}},
        {"arrays and objects among the values", R"([{"column_data":["/m/a.mov",[1],{"k":"v"},"{a}"]}])", {}},
        {"other members and repeated keys",
         R"([{"column_data":["/m/a.mov"],"column_data":["/m/b.mov","b","{b}"],"note":1}])", {}},
        {"elements that are no items", R"([7,"x",null,{},{"child_list":[]},{"column_data":"/m/a.mov"}])", {}},
        {"a comma after the opening bracket", R"([,{"column_data":["/m/a.mov","a","{a}"]}])", {}},
        {"items 150 levels deep",
         [] {
             QByteArray file;
             for (int i = 0; i < 150; ++i) file += R"([{"child_list":)";
             file += "[]";
             for (int i = 0; i < 150; ++i) file += R"(,"column_data":["/m/d","d","folder"]}])";
             return file;
         }(),
         {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const QMR::BinReadResult read = QMR::readBin(test.file, test.idsInUse);
        ASSERT_EQ(read.status, QMR::BinReadResult::kRead) << read.error.toStdString();
        EXPECT_EQ(shown(read.items, test.file), generalReading(test.file, test.idsInUse));
        for (const QMR::BinRecord& item : read.items) EXPECT_EQ(item.values.size(), QMR::kBinItemValueCount);
    }
}

TEST(BinFileReading, OnlyTheFreshIdsDifferFromTheFile) {
    // Pre-order: the parent keeps "{p}", the clip inside it and the later
    // sibling get fresh ids, and an id in use is never kept.
    const QByteArray file = R"([{"child_list":[{"column_data":["/m/f/a.mov","a","{p}"]}],)"
                            R"("column_data":["/m/f.mov","f","{p}"]},{"column_data":["/m/g.mov","g","{p}"]},)"
                            R"({"column_data":["/m/h.mov","h","{used}"]}])";
    const QMR::BinReadResult read = QMR::readBin(file, {"{used}"});
    ASSERT_EQ(read.items.size(), 3);
    EXPECT_EQ(read.items[0].values[2], "{p}");
    const QString inner = read.items[0].children.value(0).values.value(2).toString();
    const QString sibling = read.items[1].values[2].toString();
    const QString used = read.items[2].values[2].toString();
    QSet<QString> ids{"{p}", "{used}"};
    for (const QString& id : {inner, sibling, used}) {
        EXPECT_EQ(id.size(), 38) << id.toStdString();
        EXPECT_FALSE(ids.contains(id)) << id.toStdString();
        ids.insert(id);
    }
}

TEST(BinFileReading, BrokenFilesAnswerAsTheParserWordsThem) {
    // Files that begin in the written shape and break inside it: the answer
    // and message are the general parser's.
    const std::vector<QByteArray> files = {
        R"([{"column_data":["/m/a.mov","a")",
        R"([{"column_data":["/m/a.mov"]},])",
        R"([{"column_data":["/m/a.mov"]}] [])",
        R"([{"child_list":[{"column_data":["/m/a.mov"]}]}})",
        QByteArray(600, '[') + QByteArray(600, ']'),
    };
    for (const QByteArray& file : files) {
        SCOPED_TRACE(file.left(60).toStdString());
        QString error;
        EXPECT_FALSE(QMR::parseJson(file, &error).isValid());
        const QMR::BinReadResult read = QMR::readBin(file);
        EXPECT_EQ(read.status, QMR::BinReadResult::kParseError);
        EXPECT_EQ(read.error, error);
        EXPECT_TRUE(read.items.isEmpty());
    }
}

// A file of count items of a relative path alone: laid out as our writer
// lays them out, or with blanks (which the general way reads), at the top
// level or all inside one folder (which is an item too).
QByteArray fileOfItems(int count, bool blanks, bool inFolder) {
    const QByteArray item = blanks ? R"({ "column_data": ["a"] })" : R"({"column_data":["a"]})";
    QByteArray list = "[";
    list.reserve(count * (item.size() + 1) + 2);
    for (int i = inFolder ? 1 : 0; i < count; ++i) {
        if (list.size() > 1) list += ',';
        list += item;
    }
    list += ']';
    if (!inFolder) return list;
    return R"([{"child_list":)" + list + R"(,"column_data":["f","f","folder"]}])";
}

TEST(BinFileReading, AFileOfMoreItemsThanABinHoldsIsRefused) {
    struct Case {
        const char* name;
        int items;
        bool blanks;
        bool inFolder;
    };
    const Case cases[] = {
        {"as many as a bin holds", QMR::kBinMaxItems, false, false},
        {"one more", QMR::kBinMaxItems + 1, false, false},
        {"one more with the folder that holds them", QMR::kBinMaxItems + 1, false, true},
        {"one more, read the general way", QMR::kBinMaxItems + 1, true, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const QMR::BinReadResult read = QMR::readBin(fileOfItems(test.items, test.blanks, test.inFolder));
        if (test.items <= QMR::kBinMaxItems) {
            ASSERT_EQ(read.status, QMR::BinReadResult::kRead) << read.error.toStdString();
            EXPECT_EQ(read.items.size(), test.items);
            continue;
        }
        EXPECT_EQ(read.status, QMR::BinReadResult::kTooLarge);
        EXPECT_EQ(read.error, QStringLiteral("more than %1 items").arg(QMR::kBinMaxItems));
        EXPECT_TRUE(read.items.isEmpty());
    }
}

}  // namespace
