// Reading and writing a bin-like document of 10,000 items with our JSON
// reader and writer, beside Qt's own QJsonDocument doing the same work
// between bytes and QVariant trees (fromJson + toVariant; fromVariant +
// toJson). Aim: within 2x of Qt's time each way.
#include "app/json/json.h"

#include "bench/support/benchrun.h"

#include <QJsonDocument>
#include <QVariantList>
#include <QVariantMap>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// Times four conversions between one generated tree and its JSON bytes: each library reads the
// same bytes and writes the same tree. The tree and the bytes are built once, on first use, and
// shared by the four benchmarks, the bytes coming from toJson, so Qt's reader also parses our
// writer's output. main runs the benchmarks, then looks up each median by its registered name and
// prints one ratio for reading and one for writing.
constexpr int kItems = 10000;

// Items as the bin stores them: 24 column values in column order (names,
// frame sizes, rates, timecodes, FourCCs, flags), and a child list.
QVariant binDocument() {
    QVariantList items;
    for (int i = 0; i < kItems; ++i) {
        // The values keep their own types (string, int, double, bool), so both sides handle a mix
        // in each row. Item 45 gets the tape "TAPE_005" (45 % 40 = 5, padded to three digits), the
        // timecode "01:00:45;00" and a true flag, as 45 % 7 is 3.
        QVariantList columns = {
            QStringLiteral("Interview take %1").arg(i),
            i,
            QStringLiteral("MOV File"),
            QStringLiteral("1920x1080i"),
            29.97,
            true,
            QStringLiteral("2V 8A"),
            QStringLiteral("TAPE_%1").arg(i % 40, 3, 10, QChar('0')),
            QStringLiteral("01:00:00;00"),
            QStringLiteral("01:00:%1;00").arg(i % 60, 2, 10, QChar('0')),
            1800 + i,
            QStringLiteral("01:00:00;00"),
            QStringLiteral("01:00:10;00"),
            300,
            QStringLiteral("10 bit YCbCr"),
            QStringLiteral("24 bit LE PCM"),
            QStringLiteral("v210"),
            QStringLiteral("in24"),
            QStringLiteral("Audio-Video"),
            QStringLiteral("Ren\u00e9e"),
            QStringLiteral("\u00a9 2026"),
            i % 7 != 0,
            false,
            0.5 * i,
        };
        QVariantMap item;
        item.insert(QStringLiteral("column_data"), columns);
        item.insert(QStringLiteral("child_list"), QVariantList());
        items.append(item);
    }
    return items;
}

const QVariant& document() {
    // A function-local static: the first call builds the tree, later calls return the same object.
    static const QVariant tree = binDocument();
    return tree;
}

const QByteArray& documentBytes() {
    static const QByteArray bytes = QMR::toJson(document());
    return bytes;
}

void BM_ParseOurs(benchmark::State& state) {
    for (auto _ : state) {
        QVariant tree = QMR::parseJson(documentBytes());
        // Keeps the compiler from dropping a result that nothing else reads.
        benchmark::DoNotOptimize(tree);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * documentBytes().size());
}
// UseRealTime measures wall time and adds "/real_time" to the name that main looks up.
BENCHMARK(BM_ParseOurs)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ParseQt(benchmark::State& state) {
    for (auto _ : state) {
        QVariant tree = QJsonDocument::fromJson(documentBytes()).toVariant();
        benchmark::DoNotOptimize(tree);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * documentBytes().size());
}
BENCHMARK(BM_ParseQt)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_WriteOurs(benchmark::State& state) {
    for (auto _ : state) {
        QByteArray bytes = QMR::toJson(document());
        benchmark::DoNotOptimize(bytes);
    }
    // Both writers are credited with the size of toJson's bytes, so their rates compare even if
    // Qt's text has another length.
    state.SetBytesProcessed(int64_t(state.iterations()) * documentBytes().size());
}
BENCHMARK(BM_WriteOurs)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_WriteQt(benchmark::State& state) {
    for (auto _ : state) {
        // Compact leaves out the indentation and line breaks that Qt's default format would add to
        // the work.
        QByteArray bytes = QJsonDocument::fromVariant(document()).toJson(QJsonDocument::Compact);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * documentBytes().size());
}
BENCHMARK(BM_WriteQt)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Both sides allocate heavily; alternate repetitions and compare medians
    // (in milliseconds, the unit the runs report in).
    MedianTimes reporter;
    if (!RunBenchmarks(argc, argv, 9, true, &reporter)) return 1;
    // These strings must match the function names plus the suffix; renaming a benchmark means
    // changing its string here too.
    const double parseOurs = reporter.Time("BM_ParseOurs/real_time");
    const double parseQt = reporter.Time("BM_ParseQt/real_time");
    const double writeOurs = reporter.Time("BM_WriteOurs/real_time");
    const double writeQt = reporter.Time("BM_WriteQt/real_time");
    std::printf("Bin of %d items (%d bytes)\n", kItems, int(documentBytes().size()));
    // Needs both times above zero, which also keeps the ratio from dividing by zero. 30 ms against
    // Qt's 20 ms would print 1.50.
    if (parseOurs > 0 && parseQt > 0) {
        std::printf("read:  parseJson %.2f ms, QJsonDocument fromJson+toVariant %.2f ms, ratio %.2f (aim: at most 2)\n",
                    parseOurs, parseQt, parseOurs / parseQt);
    }
    if (writeOurs > 0 && writeQt > 0) {
        std::printf("write: toJson %.2f ms, QJsonDocument fromVariant+toJson %.2f ms, ratio %.2f (aim: at most 2)\n",
                    writeOurs, writeQt, writeOurs / writeQt);
    }
    // The ratios are only printed: missing the aim does not change the exit code.
    return 0;
}
