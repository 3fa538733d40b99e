/*
 * Carries saved preferences and capture settings into framework records, which are filled field by
 * field and then handed to a node or to the shared codec pack. The deck functions work in two
 * stages: one only fills a record, the other sends it to the node and reads back what the node
 * made of it. The codec preference is process-wide state, so its caller must keep the returned
 * list and restore it.
 */
#include "app/guirecords.h"

#include "app/guitables.h"
#include "app/preferencestore.h"
#include "app/services/datasingleton.h"
#include "streams/clip/streamspack.h"
#include "streams/core/streamslib.h"
#include "streams/records/dataclip.h"
#include "streams/records/datadevice.h"
#include "streams/records/dataprotocolsetting.h"
#include "system/mediaformat.h"


namespace QMR {

void applyPlaybackOverrides(StreamsLib* node) {
    if (!node) return;
    StreamsDataClip clip;
    node->Query(&clip);
    // Collects one flag for each override that is switched on. A value written to the record
    // without its flag would not be announced in the Overrides field.
    int64_t bits = 0;
    bool bottomToTop = false;
    // The return value says whether the override is on, the argument what it is: switched on with
    // false still sets the flag and writes 0.
    if (QmrPreferenceStore::playbackOverrideBottomToTop(bottomToTop)) {
        clip.SetType64(StreamsDataClip::OverrideBottomUp, bottomToTop ? 1 : 0);
        bits |= kOverrideBottomUp;
    }
    int scale = 0;
    int duration = 0;
    if (QmrPreferenceStore::playbackOverrideTimebase(scale, duration)) {
        clip.SetTypeTimeBase(StreamsDataClip::OverrideFrameRate, QOVTimeBase(scale, duration));
        bits |= kOverrideFrameRate;
    }
    int interlace = 0;
    if (QmrPreferenceStore::playbackOverrideInterlace(interlace)) {
        clip.SetType64(StreamsDataClip::OverrideFieldOrder, interlace);
        bits |= kOverrideFieldOrder;
    }
    int width = 0;
    int height = 0;
    if (QmrPreferenceStore::playbackOverrideAspect(width, height)) {
        clip.SetTypeRect(StreamsDataClip::OverridePixelAspect, StreamsRect(0, 0, width, height));
        bits |= kOverridePixelAspect;
    }
    // With nothing switched on the node gets no Set at all, so this call does not clear overrides
    // it was given earlier.
    if (bits == 0) return;
    clip.SetType64(StreamsDataClip::Overrides, bits);
    node->Set(&clip);
}

void applyDeckPreferences(StreamsDataProtocolSetting& setting, StreamsDataDevice* device, bool& useClipRate) {
    QOVTimeBase deckRate;
    QmrPreferenceStore::deckTimeBase(deckRate);
    // Only "Match Deck" has no rate code: the clip's own rate is used.
    useClipRate = QmrPreferenceStore::deckTimebaseCode() == QmrPreferenceStore::deckTimebaseRows[QmrPreferenceStore::kMatchDeckIndex].code;
    // Written for "Match Deck" too; the UseClipRate field below is what tells the two cases apart.
    setting.SetTypeTimeBase(StreamsDataProtocolSetting::DeckTimeBase, deckRate);
    setting.SetType64(StreamsDataProtocolSetting::DropFrame, QmrPreferenceStore::deckDropFrame() ? 1 : 0);
    setting.SetType64(StreamsDataProtocolSetting::UseClipRate, useClipRate ? 1 : 0);
    // Without a device record the card's time base is not set at all, rather than set to a
    // default.
    if (device) setting.SetTypeTimeBase(StreamsDataProtocolSetting::CardTimeBase, device->GetTimeBase());
    setting.SetType64(StreamsDataProtocolSetting::TimecodeType, QmrPreferenceStore::deckTimecodeType());
    setting.SetType64(StreamsDataProtocolSetting::TimecodeSource, QmrPreferenceStore::deckTimecodeSource());
}

void deckTimeBase(StreamsLib* node, QOVTimeBase& timeBase, bool& dropFrame, bool& useClipRate) {
    // The three outputs keep their values for a null node, so callers must initialise them.
    if (!node) return;
    StreamsDataDevice device;
    const bool haveDevice = node->Query(&device) == STREAMS_OK;
    StreamsDataProtocolSetting setting;
    applyDeckPreferences(setting, haveDevice ? &device : nullptr, useClipRate);
    node->Set(&setting);
    // A fresh record, so that the rate and drop frame come from the node and not from what was
    // just sent. useClipRate still comes from the preferences.
    StreamsDataProtocolSetting answer;
    node->Query(&answer);
    answer.QueryTypeTimeBase(StreamsDataProtocolSetting::DeckTimeBase, timeBase);
    int64_t drop = 0;
    answer.QueryType64(StreamsDataProtocolSetting::DropFrame, drop);
    dropFrame = drop != 0;
}

void parseCaptureGeometry(const CaptureSettings& settings, StreamsRect& aspect, int64_t& x, int64_t& y,
                          int64_t& xprime, int64_t& yprime) {
    x = y = xprime = yprime = 0;
    struct Part {
        const char* name;
        int64_t* value;
    };
    // A substring test is enough to tell the names apart, since "xprime=" does not contain "x=".
    // "x=1440;y=1080" sets x to 1440 and y to 1080 and leaves both primes at 0. A repeated name
    // keeps its last value, and text that is no number reads as 0.
    const Part parts[] = {{"x=", &x}, {"y=", &y}, {"xprime=", &xprime}, {"yprime=", &yprime}};
    for (const QString& piece : settings.videoCodecFlag.split(QLatin1Char(';'))) {
        for (const Part& part : parts) {
            if (!piece.contains(QLatin1String(part.name))) continue;
            *part.value = QString(piece).remove(QLatin1String(part.name)).toLongLong();
            break;
        }
    }
    int numerator = 1;
    int denominator = 1;
    // The aspect follows from x and y alone; the primes do not enter into it.
    GetRasterPixelAspect(int(x), int(y), &numerator, &denominator, 0);
    aspect = StreamsRect(0, 0, numerator, denominator);
}

StreamsDataPack preferCaptureCodec(uint32_t fourcc, int64_t codec) {
    StreamsDataPack replaced;
    QmrDataSingleton::codecPack()->Query(&replaced);
    int64_t count = 0;
    replaced.QueryType64(StreamsDataPack::PreferenceCount, count);
    StreamsDataPack preferred;
    preferred.SetType64N(StreamsDataPack::Codec, codec, 0);
    preferred.SetType64N(StreamsDataPack::Fourcc, fourcc, 0);
    // Slot 0 holds the new pair. next advances only for pairs that are kept, so a dropped one
    // leaves no gap: with old pairs (3, A), (5, B), (2, C), preferring codec 7 for B gives (7, B),
    // (3, A), (2, C).
    int next = 1;
    for (int n = 0; n < count; ++n) {
        int64_t index = StreamsDataPack::kAnyCodec;
        int64_t code = 0;
        replaced.QueryType64N(StreamsDataPack::Codec, index, n);
        replaced.QueryType64N(StreamsDataPack::Fourcc, code, n);
        if (uint32_t(code) == fourcc) continue;
        preferred.SetType64N(StreamsDataPack::Codec, index, next);
        preferred.SetType64N(StreamsDataPack::Fourcc, code, next);
        ++next;
    }
    QmrDataSingleton::setCodecSettings(&preferred);
    return replaced;
}

}  // namespace QMR
