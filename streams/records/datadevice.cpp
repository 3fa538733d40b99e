/*
 * Holds the settings for opening a card and the values reported back, each a plain field reached
 * through the property table. Only the two format numbers are range-checked, and the time base is
 * worked out from the stored video format on request.
 */
#include "streams/records/datadevice.h"

#include "system/mediaformat.h"

namespace {

constexpr int64_t kLastPixelFormat = 30;
// The limits are inclusive, hence the - 1. This one follows the format list, while the
// pixel-format limit above has to be changed by hand.
constexpr int64_t kLastVideoFormat = QOVVideoFormat::kCount - 1;

}  // namespace

const StreamsPropertyTable& StreamsDataDevice::Table() {
    using Row = StreamsPropertyRow<Properties>;
    // Rows without a range take what the field's type can hold, so a receiver has to check values
    // such as the board index itself.
    static const StreamsProperty kRows[] = {
        Row::Member<&Properties::board>(Board),
        Row::Member<&Properties::roles>(Roles),
        Row::Member<&Properties::key>(AppKey),
        Row::Member<&Properties::direction>(Direction),
        Row::Member<&Properties::features>(Features),
        Row::Member<&Properties::pixelFormat>(PixelFormat).InRange(0, kLastPixelFormat),
        Row::Member<&Properties::videoFormat>(VideoFormat).InRange(0, kLastVideoFormat),
        Row::Member<&Properties::ringFirst>(RingCounter),
        Row::Member<&Properties::drops>(DroppedFrames),
        Row::Member<&Properties::ringLevel>(FramesWaiting),
        Row::Member<&Properties::ringFrames>(RingFrames),
        Row::Member<&Properties::progressiveKind>(ProgressiveKind),
        Row::Member<&Properties::audioLayout>(AudioLayout),
        Row::Member<&Properties::inputFormat>(InputFormat),
        Row::Member<&Properties::cardStatus>(CardStatus),
        Row::Member<&Properties::level1080p>(Level1080p),
        Row::Member<&Properties::stateFlag>(CardFlag).Flag(),
        Row::Member<&Properties::squeeze>(Squeeze),
        Row::Member<&Properties::playoutFrames>(PlayoutFrames),
    };
    static const StreamsPropertyTable kTable =
        StreamsPropertyTable::Of<StreamsDataDevice, &StreamsDataDevice::m_p>(kRows);
    return kTable;
}

StreamsDataDevice::StreamsDataDevice() : StreamsData(Table()) { SetName("StreamsDataDevice"); }

// The range on property 7 keeps the number within the format list. Nothing is cached, so a changed
// format shows in the next call.
QOVTimeBase StreamsDataDevice::GetTimeBase() { return QOVVideoFormat(m_p.videoFormat).GetTimeBase(); }
