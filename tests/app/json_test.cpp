// The JSON reader and writer: what bin and workspace files rely on, the
// error texts, the mends of the reader, and random trees that travel
// through Python's json module and back unchanged.
#include "app/json/json.h"

#include "tests/app/support/pythonjudge.h"
#include "tests/app/support/varianttree.h"

#include <QHash>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

QVariant parse(const char* text, QString* error = nullptr) {
    return QMR::parseJson(QByteArray(text), error);
}

std::string written(const QVariant& value) {
    return QMR::toJson(value).toStdString();
}

TEST(Json, EmptyContainersReadAndWrite) {
    QString error;
    EXPECT_EQ(parse("{}", &error).userType(), QMetaType::QVariantMap);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(parse("[]").userType(), QMetaType::QVariantList);
    EXPECT_EQ(written(QVariantMap()), "{}");
    EXPECT_EQ(written(QVariantList()), "[]");
}

// Each syntax error: the value is invalid, the text names what the parser
// expected, the line and the byte position from the start of the input.
TEST(Json, ErrorTexts) {
    struct Row {
        const char* text;
        const char* error;
    };
    const Row rows[] = {
        {"1 2", "Expected 'end of file' at line 1 pos 3"},
        {"", " at line 1 pos 0"},
        {"[1,]", " at line 1 pos 4"},
        {"{\"a\" 1}", "Expected ':' at line 1 pos 6"},
        {"{\"a\":1", "Expected '}', ',' at line 1 pos 6"},
        {"{\n\"a\":1,\n\"b\":2", "Expected '}', ',' at line 3 pos 14"},
        {"{\"a\":1,}", "Expected 'string' at line 1 pos 8"},
        {"[1 true]", "Expected ']', ',' at line 1 pos 7"},
    };
    for (const Row& row : rows) {
        QString error;
        const QVariant value = parse(row.text, &error);
        EXPECT_FALSE(value.isValid()) << row.text;
        EXPECT_EQ(error.toStdString(), row.error) << row.text;
    }
}

TEST(Json, TextAfterTheValueIsAnError) {
    // A truncated or doubled bin file must not load as its first part.
    QString error;
    EXPECT_FALSE(parse("[{\"name\":\"a\"}] [", &error).isValid());
    EXPECT_EQ(error.toStdString(), "Expected 'end of file' at line 1 pos 16");
    EXPECT_FALSE(parse("{} x").isValid());
}

TEST(Json, CommaRightAfterAnOpeningBracketOrBraceIsIgnored) {
    EXPECT_EQ(written(parse("[,1]")), "[1]");
    EXPECT_EQ(written(parse("{,\"a\":1}")), "{\"a\":1}");
}

TEST(Json, RepeatedKeyKeepsTheLastValue) {
    const QVariantMap map = parse("{\"a\":1,\"b\":2,\"a\":3}").toMap();
    EXPECT_EQ(map.size(), 2);
    EXPECT_EQ(map.value("a"), QVariant(3));
}

TEST(Json, NumbersReadAsTheNarrowestType) {
    struct Row {
        const char* text;
        int type;
        QVariant value;
    };
    const Row rows[] = {
        {"2147483647", QMetaType::Int, QVariant(2147483647)},
        {"-2147483648", QMetaType::Int, QVariant(int(-2147483647 - 1))},
        {"2147483648", QMetaType::LongLong, QVariant(qlonglong(2147483648LL))},
        {"-9223372036854775808", QMetaType::LongLong, QVariant(std::numeric_limits<qlonglong>::min())},
        {"9223372036854775807", QMetaType::LongLong, QVariant(std::numeric_limits<qlonglong>::max())},
        {"9223372036854775808", QMetaType::Double, QVariant(9223372036854775808.0)},
        {"+7", QMetaType::Int, QVariant(7)},
        {"007", QMetaType::Int, QVariant(7)},
        {"-0", QMetaType::Int, QVariant(0)},
        {"1.", QMetaType::Double, QVariant(1.0)},
        {"-.5", QMetaType::Double, QVariant(-0.5)},
        {"1e2", QMetaType::Double, QVariant(100.0)},
        {"1e400", QMetaType::Double, QVariant(std::numeric_limits<double>::infinity())},
        {"-1e400", QMetaType::Double, QVariant(-std::numeric_limits<double>::infinity())},
        {"1e-400", QMetaType::Double, QVariant(0.0)},
    };
    for (const Row& row : rows) {
        QString error;
        const QVariant value = parse(row.text, &error);
        EXPECT_TRUE(error.isEmpty()) << row.text << ": " << error.toStdString();
        EXPECT_EQ(value.userType(), row.type) << row.text;
        EXPECT_EQ(value, row.value) << row.text;
    }
}

// A number run that no conversion takes, and half a "\u" escape, are no
// token at all: they read as errors, never as stray values.
TEST(Json, MalformedNumbersAndEscapesAreErrors) {
    for (const char* text : {"[1e]", "[-]", "[1-2]", "[+]", "[--1]", "[1e+]", "[\"\\u12\"]", "[\"\\u12g4\"]",
                             "[\"\\u\"]", "\"\\u1234", "\"abc", "\"\\"}) {
        QString error;
        EXPECT_FALSE(parse(text, &error).isValid()) << text;
        EXPECT_FALSE(error.isEmpty()) << text;
    }
}

TEST(Json, IntegralDoubleReadsBackAsInt) {
    EXPECT_EQ(written(3.0), "3");
    EXPECT_EQ(parse(QMR::toJson(3.0)).userType(), QMetaType::Int);
    EXPECT_EQ(written(0.5), "0.5");
    EXPECT_EQ(written(1e-7), "1e-07");
    EXPECT_EQ(written(0.1 + 0.2), "0.3");
    EXPECT_EQ(written(123456789012345678.0), "1.23456789012346e+17");
    // A negative zero comes back as the integer 0: equal in value, which is
    // all the fuzz target asks of a second reading.
    EXPECT_EQ(written(-0.0), "-0");
    EXPECT_EQ(parse("-0.0").toDouble(), 0.0);
    EXPECT_EQ(parse(QMR::toJson(parse("-0.0")).constData()), QVariant(0));
}

// JSON holds no NaN or infinity: "nan" would make the whole file
// unreadable, so they are written as null.
TEST(Json, NonFiniteDoublesAreWrittenAsNull) {
    const QVariantList list = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               QVariant(std::numeric_limits<float>::infinity())};
    EXPECT_EQ(written(list), "[null,null,null,null]");
    QString error;
    parse(QMR::toJson(list).constData(), &error);
    EXPECT_TRUE(error.isEmpty());
}

TEST(Json, TextsAreEscapedToAscii) {
    const QString text = QString::fromUtf8("a\"b\\c/\b\f\n\r\t\x01 \xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e");
    const std::string json = written(text);
    EXPECT_EQ(json, "\"a\\\"b\\\\c/\\b\\f\\n\\r\\t\\u0001 \\u00e9\\u20ac\\ud834\\udd1e\"");
    EXPECT_EQ(parse(json.c_str()).toString(), text);
}

// Raw UTF-8 in a string is read as UTF-8, as every other writer of JSON
// writes it; invalid bytes become U+FFFD.
TEST(Json, StringsAreDecodedAsUtf8) {
    EXPECT_EQ(parse("\"\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9d\x84\x9e\"").toString(),
              QString::fromUtf8("\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9d\x84\x9e"));
    EXPECT_EQ(parse("\"a\xff" "b\"").toString(), QString::fromUtf8("a\xef\xbf\xbd" "b"));
    // An escape between two characters does not cut either.
    EXPECT_EQ(parse("\"\xc3\xa9\\n\xc3\xa9\"").toString(), QString::fromUtf8("\xc3\xa9\n\xc3\xa9"));
}

TEST(Json, WriterTypes) {
    QVariantHash hash;
    hash.insert("k", QStringList{"x", "y"});
    EXPECT_EQ(written(hash), "{\"k\":[\"x\",\"y\"]}");
    EXPECT_EQ(written(QByteArray("b\xc3\xa9")), "\"b\\u00e9\"");
    EXPECT_EQ(written(QVariant(qulonglong(18446744073709551615ULL))), "18446744073709551615");
    EXPECT_EQ(written(QVariant(uint(4000000000U))), "4000000000");
    EXPECT_EQ(written(QVariant(QChar('A'))), "A");
    EXPECT_EQ(written(QVariant(QChar(0x20ac))), "\\u20ac");
    EXPECT_EQ(written(QVariant(short(-5))), "-5");
    EXPECT_EQ(written(QVariant(true)), "true");
    EXPECT_EQ(written(QVariant()), "null");
    EXPECT_EQ(written(QVariantMap{{"b", 1}, {"a", QVariantList{}}}), "{\"a\":[],\"b\":1}");
}

TEST(Json, NestingIsBoundedAt512) {
    QString error;
    const QByteArray deepest = QByteArray(512, '[') + QByteArray(512, ']');
    EXPECT_TRUE(QMR::parseJson(deepest, &error).isValid());
    EXPECT_TRUE(error.isEmpty());
    const QByteArray deeper = QByteArray(513, '[') + QByteArray(513, ']');
    EXPECT_FALSE(QMR::parseJson(deeper, &error).isValid());
    EXPECT_EQ(error.toStdString(), "Nesting deeper than 512 at line 1 pos 513");
    const QByteArray objects = QByteArray("{\"a\":").repeated(513) + "1" + QByteArray(513, '}');
    EXPECT_FALSE(QMR::parseJson(objects, &error).isValid());
}

// A bin of thousands of items reads in one pass: the list grows in place.
TEST(Json, LargeListKeepsEveryItemInOrder) {
    QByteArray text = "[";
    for (int i = 0; i < 20000; ++i) text += (i ? "," : "") + QByteArray::number(i);
    text += "]";
    const QVariantList list = QMR::parseJson(text).toList();
    ASSERT_EQ(list.size(), 20000);
    for (int i = 0; i < list.size(); ++i) ASSERT_EQ(list[i], QVariant(i));
}

// Every ASCII character, alone and between letters: Python's strict
// json.loads reads our writing as the same text, and so does our reader.
TEST(Json, EveryAsciiCharacterIsReadBackByStrictReaders) {
    QStringList texts;
    for (ushort code = 0; code < 128; ++code) texts << QString(QChar(code));
    for (ushort code = 0; code < 128; ++code) texts << QStringLiteral("a") + QChar(code) + QStringLiteral("bc");
    const QByteArray json = QMR::toJson(texts);
    for (const char byte : json) ASSERT_TRUE(byte >= 0x20 && byte < 0x7f) << "raw byte " << int(byte);
    EXPECT_EQ(QMR::parseJson(json).toStringList(), texts);

    QByteArray output;
    QByteArray errors;
    EXPECT_TRUE(apptest::runPython(QStringLiteral("import json, sys\n"
                                                  "texts = json.loads(sys.stdin.buffer.read().decode('ascii'))\n"
                                                  "expected = [chr(c) for c in range(128)]\n"
                                                  "expected += ['a' + chr(c) + 'bc' for c in range(128)]\n"
                                                  "sys.exit(0 if texts == expected else 1)\n"),
                                   json, &output, &errors))
        << errors.toStdString();
}

// Trees of strings, every ASCII character and the basic plane in them and
// characters beyond it in the values: our bytes are Python's json.dumps of
// the same tree, compact and sorted. (Keys stay in the basic plane, where
// QMap's order by UTF-16 units is Python's order by code points.)
TEST(Json, StringTreesAreWrittenAsPythonWritesThem) {
    std::mt19937_64 rng(20261216);
    QByteArray input;
    for (int i = 0; i < 300; ++i) input += QMR::toJson(apptest::randomStringTree(rng, 5)) + '\n';
    QString controls;
    for (ushort code = 0; code < 128; ++code) controls += QChar(code);
    input += QMR::toJson(QVariantMap{{controls, QVariantList{controls, QString(), controls + controls}}}) + '\n';

    QByteArray output;
    QByteArray errors;
    ASSERT_TRUE(apptest::runPython(QStringLiteral("import json, sys\n"
                                                  "for line in sys.stdin.buffer:\n"
                                                  "    tree = json.loads(line.decode('ascii'))\n"
                                                  "    sys.stdout.write(json.dumps(tree, separators=(',', ':'), "
                                                  "sort_keys=True) + '\\n')\n"),
                                   input, &output, &errors))
        << errors.toStdString();
    const QList<QByteArray> ours = input.split('\n');
    const QList<QByteArray> python = output.split('\n');
    ASSERT_EQ(python.size(), ours.size());
    for (int i = 0; i < ours.size(); ++i) EXPECT_EQ(python[i].toStdString(), ours[i].toStdString()) << "tree " << i;
}

// Random trees through toJson, Python's strict json.loads and
// json.dumps(ensure_ascii=False) (raw UTF-8 for everything but controls),
// and back through parseJson: the same tree, type for type. Every
// character of the basic plane but the surrogates is in one of them.
TEST(Json, RandomTreesSurvivePythonUnchanged) {
    std::mt19937_64 rng(20261215);
    std::vector<QVariant> trees;
    for (int i = 0; i < 400; ++i) trees.push_back(apptest::randomTree(rng, 6));
    QString everyCharacter;
    for (uint code = 0; code <= 0xFFFF; ++code) {
        if (code < 0xD800 || code > 0xDFFF) everyCharacter += QChar(ushort(code));
    }
    for (int start = 0; start < everyCharacter.size(); start += 4096) {
        trees.push_back(QVariantMap{{everyCharacter.mid(start, 64), everyCharacter.mid(start, 4096)}});
    }
    // Deep nesting, lists and maps in turn.
    QVariant deep = QStringLiteral("bottom");
    for (int level = 0; level < 400; ++level) {
        deep = level % 2 ? QVariant(QVariantList{deep, level}) : QVariant(QVariantMap{{QStringLiteral("k"), deep}});
    }
    trees.push_back(deep);
    trees.push_back(QVariantList{std::numeric_limits<qlonglong>::min(), std::numeric_limits<qlonglong>::max(),
                                 std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), 5e-324,
                                 1.79769313486231e+308, -2.2250738585072e-308});

    QByteArray input;
    for (const QVariant& tree : trees) input += QMR::toJson(tree) + '\n';
    QByteArray output;
    QByteArray errors;
    ASSERT_TRUE(apptest::runPython(QStringLiteral("import json, sys\n"
                                                  "for line in sys.stdin:\n"
                                                  "    sys.stdout.buffer.write(json.dumps(json.loads(line), "
                                                  "ensure_ascii=False).encode('utf-8') + b'\\n')\n"),
                                   input, &output, &errors))
        << errors.toStdString();
    const QList<QByteArray> lines = output.split('\n');
    ASSERT_EQ(lines.size(), int(trees.size()) + 1);
    for (size_t i = 0; i < trees.size(); ++i) {
        QString error;
        const QVariant back = QMR::parseJson(lines[int(i)], &error);
        ASSERT_TRUE(error.isEmpty()) << i << ": " << error.toStdString();
        QString where;
        EXPECT_TRUE(apptest::sameTree(trees[i], back, &where)) << "tree " << i << ": " << where.toStdString();
    }
}

}  // namespace
