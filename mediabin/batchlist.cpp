/*
 * Turns bin items into the entry list a batch capture works from. buildBatchList() makes two
 * passes: the first sets aside items whose Media In or Media Out names no exact frame and sorts
 * the rest by a text key, the second writes one entry per remaining key, up to the limit. Both
 * passes read times through parseStrictTimecode(), which formats its result back to text to prove
 * it. Nothing is kept between calls, and the outcome owns the finished list.
 */
#include "mediabin/batchlist.h"

#include "app/guinames.h"
#include "app/guipaths.h"
#include "mediabin/binitem.h"
#include "streams/records/dataedl.h"
#include "system/timecode.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>

namespace QMR {

namespace {

constexpr int kRatePosition = QmrBrowserItem::positionOfColumn(4);
constexpr int kDropFramePosition = QmrBrowserItem::positionOfColumn(5);
constexpr int kTapePosition = QmrBrowserItem::positionOfColumn(7);
constexpr int kMediaInPosition = QmrBrowserItem::positionOfColumn(8);
constexpr int kMediaOutPosition = QmrBrowserItem::positionOfColumn(9);
constexpr int kMediaDurationPosition = QmrBrowserItem::positionOfColumn(10);
constexpr int64_t kVideoTracks = 1;
constexpr int64_t kAudioTracks = 6;

QString timecodeText(uint32_t frames, const QOVTimeBase& timeBase, bool dropFrame) {
    char text[32] = {};
    QOVTimeCode2(frames).QueryString(text, sizeof text, timeBase, dropFrame);
    return QString::fromLatin1(text);
}

// Separators are dropped before comparing, so 01:00:00:02 and 01:00:00;02 count as the same text
// and only the digits decide.
QString digitsOf(const QString& text) {
    QString digits;
    for (const QChar c : text)
        if (c.isDigit()) digits += c;
    return digits;
}

void setText(StreamsDataEdl& list, int property, const QString& text, int n) {
    StreamsPath path;
    setStreamsPath(text, path);
    list.SetTypePathN(property, path, n);
}

}  // namespace

// *frames is written only on success. At 25 frames per second 00:00:01:10 gives 35, while
// 00:00:01:25 fails, as no frame is ever printed that way.
bool parseStrictTimecode(const QString& text, const QString& rateName, bool dropFrame, uint32_t* frames) {
    static const QRegularExpression form(QStringLiteral("^[0-9]{2}[:;.][0-9]{2}[:;.][0-9]{2}[:;.][0-9]{2}$"));
    if (!form.match(text).hasMatch()) return false;
    const QOVTimeBase timeBase = timeBaseFromRateName(rateName);
    QOVTimeCode2 timecode;
    const QByteArray latin = text.toLatin1();
    timecode.SetString(latin.constData(), timeBase, dropFrame);
    // A field out of range (frames past the rate, a dropped frame number)
    // reads as another frame, whose text differs.
    if (digitsOf(timecodeText(timecode.GetCount(), timeBase, dropFrame)) != digitsOf(text)) return false;
    *frames = timecode.GetCount();
    return true;
}

BatchListOutcome buildBatchList(const QList<const QmrBrowserItem*>& items, int handleFrames) {
    BatchListOutcome outcome;
    // Negative handles become 0 before the cast: as an unsigned number they would turn into a huge
    // frame count.
    const uint32_t handles = uint32_t(std::max(handleFrames, 0));
    QMap<QString, const QmrBrowserItem*> ordered;
    for (const QmrBrowserItem* item : items) {
        const QString rate = item->text(kRatePosition);
        const bool dropFrame = item->text(kDropFramePosition) == QLatin1String("Yes");
        uint32_t frame = 0;
        // Only the verdict matters here and the frame is thrown away; the second pass parses the
        // same two texts again and can therefore ignore the return value.
        if (!parseStrictTimecode(item->text(kMediaInPosition), rate, dropFrame, &frame) ||
            !parseStrictTimecode(item->text(kMediaOutPosition), rate, dropFrame, &frame)) {
            outcome.withoutRange.append(item->text(QmrBrowserItem::Name));
            continue;
        }
        // The map sorts by this key as text, so tape "10" comes before tape "2"; the two-digit
        // fields keep Media In in time order within a tape. The three-argument arg() fills all
        // places in one pass, so a "%1" inside a tape name or path stays as it is.
        const QString key = QStringLiteral("%1-%2-%3").arg(item->text(kTapePosition), item->text(kMediaInPosition),
                                                           item->text(QmrBrowserItem::Path));
        if (!ordered.contains(key)) ordered.insert(key, item);
    }
    // Here the list stays null and entries 0, but withoutRange still names the items set aside.
    if (ordered.isEmpty()) return outcome;

    auto list = std::make_unique<StreamsDataEdl>();
    int n = 0;
    for (const QmrBrowserItem* item : ordered) {
        // Counted after sorting, so it is the last keys in order that do not fit; entries tells
        // how many went in.
        if (n >= kBatchListMaxEntries) break;
        const QString rate = item->text(kRatePosition);
        const QOVTimeBase timeBase = timeBaseFromRateName(rate);
        const bool dropFrame = item->text(kDropFramePosition) == QLatin1String("Yes");
        const BrowserFileGenre genre = genreFromName(item->text(QmrBrowserItem::Genre));
        list->SetType64N(StreamsDataEdl::Tracks, genre == kGenreAudio ? kAudioTracks : kVideoTracks, n);
        list->SetType64N(StreamsDataEdl::RateCode, timeBase.GetFrameRateCode(), n);
        list->SetType64N(StreamsDataEdl::DropFrame, dropFrame ? 1 : 0, n);
        setText(*list, StreamsDataEdl::Tape, item->text(kTapePosition), n);

        uint32_t in = 0;
        uint32_t out = 0;
        parseStrictTimecode(item->text(kMediaInPosition), rate, dropFrame, &in);
        parseStrictTimecode(item->text(kMediaOutPosition), rate, dropFrame, &out);
        // With 10 handles at 25 frames per second, a Media In of 00:00:04:00 (frame 100) becomes
        // 90, 00:00:03:15, and a Media Out of 00:00:07:24 (199) becomes 210, 00:00:08:10. An in
        // point nearer to zero than the handles stops at 0, since the unsigned subtraction would
        // wrap. Without handles the bin's own text is kept.
        const QString inText =
            handles > 0 ? timecodeText(in > handles ? in - handles : 0, timeBase, dropFrame) : item->text(kMediaInPosition);
        // Across midnight the text wraps, as timecode does.
        const QString outText = timecodeText(out + 1 + handles, timeBase, dropFrame);
        setText(*list, StreamsDataEdl::In, inText, n);
        setText(*list, StreamsDataEdl::MediaStart, inText, n);
        setText(*list, StreamsDataEdl::Out, outText, n);
        setText(*list, StreamsDataEdl::MediaEnd, outText, n);
        const QString duration = item->text(kMediaDurationPosition);
        setText(*list, StreamsDataEdl::Duration, duration.isEmpty() ? QStringLiteral("00:00:00:00") : duration, n);
        setText(*list, StreamsDataEdl::Text18, item->text(QmrBrowserItem::Id), n);

        QString name = item->text(QmrBrowserItem::Name);
        if (item->text(QmrBrowserItem::Sequence) == QLatin1String("Yes")) {
            // Takes off the digits right before an extension that has none itself:
            // clip00000012.dpx becomes clip.dpx.
            static const QRegularExpression frameNumber(QStringLiteral("(\\d*)(?=\\.[\\D]+$)"));
            name.remove(frameNumber);
        }
        setText(*list, StreamsDataEdl::ClipName, name, n);
        QString folder = QFileInfo(item->text(QmrBrowserItem::Path)).absolutePath();
        setText(*list, StreamsDataEdl::Text17, toForwardSlashes(folder, true), n);
        ++n;
    }
    // The header sits at index 0 and waits for the loop, because its title carries the final
    // count.
    setText(*list, StreamsDataEdl::PairFirst, QStringLiteral("Title"), 0);
    setText(*list, StreamsDataEdl::PairSecond,
            QCoreApplication::translate("QmrBrowser", "TITLE: Selected Browser Items Count=%1").arg(n), 0);
    outcome.entries = n;
    outcome.list = std::move(list);
    return outcome;
}

}  // namespace QMR
