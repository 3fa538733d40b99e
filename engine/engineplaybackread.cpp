// The playback engine's frame steps: reading a frame from the clip,
// decoding and converting it to the card's pixel format, and the preview
// copy for the screen.
#include "card/streamsdevice.h"
#include "convert/imageconv.h"
#include "engine/engineplayback.h"
#include "engine/engineplaybackformat.h"
#include "streams/records/datablip.h"
#include "streams/records/datavideoimage.h"
#include "system/mediaformat_pixel.h"

#include <cmath>
#include <cstring>

namespace {

// A null frame gives a null picture, so callers test the picture alone and need no separate test
// of the frame.
StreamsDataVideoImage* ImageOf(StreamsDataFrame* frame) {
    return frame ? static_cast<StreamsDataVideoImage*>(frame->FindData("StreamsDataVideoImage", 0)) : nullptr;
}

StreamsDataBlip* BlipOf(StreamsDataFrame* frame) {
    return frame ? static_cast<StreamsDataBlip*>(frame->FindData("StreamsDataBlip", 0)) : nullptr;
}

// ProcessFrame compares formats by this base code, so two codes with the same base count as equal
// and no conversion runs between them.
uint32_t BaseOf(uint32_t fourcc) { return StreamsFourcc(fourcc).GetBaseFourcc(); }

// A short sample would leave the rest of the card's frame as it was.
bool HoldsWholePicture(StreamsDataVideoImage* image) {
    const StreamsFourcc format(uint32_t(image->GetType64(StreamsDataVideoImage::PixelFormat)));
    const int width = image->GetTypeInt(StreamsDataVideoImage::Width);
    const int height = image->GetTypeInt(StreamsDataVideoImage::Height);
    const int64_t rowBytes = image->GetType64(StreamsDataVideoImage::RowBytes);
    // Rows may be longer than the format needs but not shorter. The size test uses the picture's
    // own row length, so padded rows demand a correspondingly larger buffer. The zero and negative
    // dimensions are ruled out first.
    return width > 0 && height > 0 && rowBytes >= ImageMinimumRowBytes(format, width) &&
           image->GetPictureSize() >= ImageMinimumBytes(format, width, height, rowBytes);
}

// Scaling runs before the conversion for sources the scaler moves whole
// pixels of cheaply.
bool ScalesFirst(uint32_t fourcc) {
    const StreamsFourcc f(fourcc);
    if (f.GetBaseFourcc() == StreamsFourccCode("YUY2")) return true;
    // Whole bytes per pixel: 24 bits give 3 and 32 bits give 4. The last test asks that a row of
    // one pixel takes just those bytes, which keeps out formats that pack pixels in groups or pad
    // a short row.
    const int bytes = f.GetBitsPerPixel() / 8;
    return f.GetBitsPerComponent() == 8 && f.GetColorModel() == kColorModelRgb && (bytes == 3 || bytes == 4) &&
           f.GetRowBytes(1) == bytes;
}

}  // namespace

// Takes m_stateLock itself. ReadClipFrame calls it only after its own block under that lock has
// ended.
void EnginePlayback::CountFailedFrame() {
    QOVAutoLock lock(&m_stateLock);
    m_status.AddToType64(StreamsDataFrameworkStatus::ReadErrors, 1);
}

// Matches the whole code, not the base code that the conversion test in ProcessFrame uses.
bool EnginePlayback::IsDecodable(uint32_t fourcc) const {
    for (const auto& d : m_decoders) {
        if (d.first == fourcc) return true;
    }
    return false;
}

// ProcessFrame takes a result of 0 to mean that there is no format to decode this codec into.
uint32_t EnginePlayback::DecodeTarget(uint32_t codec) const {
    return PlaybackDecodeTarget(codec, m_cardFourcc, m_decoders);
}

// The timecode is the clip's start plus the frame number: a start of 90000 and frame 25 give
// 90025. The lock keeps the start, the drop-frame flag and the time base from being read in the
// middle of a change made under the same lock.
void EnginePlayback::StampTimecode(StreamsDataVideoImage* image, int64_t clipFrame) {
    QOVAutoLock lock(&m_stateLock);
    image->SetType64(StreamsDataVideoImage::Frame, clipFrame);
    image->SetType64(StreamsDataVideoImage::Timecode, m_clipTimecode + clipFrame);
    image->SetType64(StreamsDataVideoImage::DropFrame, m_clipDropFrame);
    image->SetTypeTimeBase(StreamsDataVideoImage::FrameRate, m_sourceTimeBase);
}

int EnginePlayback::FillBlack(StreamsDataVideoImage* image, int64_t clipFrame, bool inCardFormat,
                              StreamsDataVideoImage* work) {
    // The generator draws "BGRA"; in the card's format it goes through the
    // converter, with the format's own black as the last resort.
    StreamsDataVideoImage* drawn = inCardFormat ? work : image;
    // In the card's format the generator needs the work picture. Without one the result is an
    // error from the start, which leads to the plain fill below instead of ending the call.
    int result = drawn ? m_blackGenerator.Read(drawn) : STREAMS_NOT_SUPPORTED;
    if (result != STREAMS_OK) Log("**** Read Frame Error=%d\n", result);
    if (inCardFormat) {
        image->SetType64(StreamsDataVideoImage::PixelFormat, m_cardFourcc);
        if (result == STREAMS_OK) result = m_converter.Do(drawn, image);
    }
    // Reached when either the generator or the converter failed. If the fill succeeds, the earlier
    // error is replaced by STREAMS_OK, so the caller sees a failure only when no black could be
    // made at all.
    if (result != STREAMS_OK) {
        const StreamsFourcc format(inCardFormat ? m_cardFourcc : StreamsFourccCode("BGRA"));
        const int64_t rowBytes = format.GetRowBytes(m_cardWidth);
        // The buffer is sized before the picture is described, so the new dimensions are set only
        // once there is memory behind them. With rows of 7680 bytes and 1080 lines it asks for
        // 8294400 bytes.
        if (rowBytes > 0 && image->SetType64(StreamsDataVideoImage::Size, rowBytes * m_cardHeight) == STREAMS_OK) {
            image->SetType64(StreamsDataVideoImage::Width, m_cardWidth);
            image->SetType64(StreamsDataVideoImage::Height, m_cardHeight);
            image->SetType64(StreamsDataVideoImage::PixelFormat, format.GetFourcc());
            image->SetType64(StreamsDataVideoImage::RowBytes, rowBytes);
            for (int y = 0; y < m_cardHeight; ++y) {
                format.FillPixels(image->GetPicture() + rowBytes * y, m_cardWidth, StreamsColor(0, 0, 0, 0));
            }
            result = STREAMS_OK;
        }
    }
    StampTimecode(image, clipFrame);
    return result;
}

// Refuses only when the clip, the device or the picture is missing; a failed read still returns
// STREAMS_OK with a black frame. m_clipReadLock is held to the end because m_clipAudio is shared
// between calls. m_stateLock is taken inside it, here and in the helpers, so code that needs both
// must keep that order.
int EnginePlayback::ReadClipFrame(StreamsDataFrame* frame, int64_t clipFrame, bool videoWanted, bool audioWanted) {
    QOVAutoLock clipLock(&m_clipReadLock);
    StreamsLib* clip = GetConnection(Connection::Clip);
    StreamsDataVideoImage* image = ImageOf(frame);
    if (!clip || !Device() || !image) return STREAMS_REFUSED;
    bool video;
    bool audio;
    {
        // The switches are copied under a short lock, so the clip read below does not keep
        // m_stateLock busy.
        QOVAutoLock lock(&m_stateLock);
        video = m_video;
        audio = m_audio;
    }

    image->Stamp();
    // The record carries the request: clip->Read gets no frame number other than the one set here.
    image->SetType64(StreamsDataVideoImage::Frame, clipFrame);
    bool black = !(video && videoWanted);
    if (!black) {
        // Whatever the clip answers other than success, and a format that
        // nothing here turns into pixels, goes out black: never the bytes
        // of a failed read or a picture still compressed.
        const uint32_t fourcc =
            clip->Read(image) == STREAMS_OK ? uint32_t(image->GetType64(StreamsDataVideoImage::PixelFormat)) : 0;
        const StreamsFourcc format(fourcc);
        // Code 0 stands for a failed read. An uncompressed picture must be complete, while a
        // compressed one only needs a decoder for its code, since its size cannot be derived from
        // width and height.
        black = fourcc == 0 || (format.IsVideo() ? !HoldsWholePicture(image) : !IsDecodable(fourcc));
        if (black) CountFailedFrame();
    }
    if (black) {
        // Stamped again because a failed read may have left values in the picture before the black
        // is drawn.
        image->Stamp();
        FillBlack(image, clipFrame, false, nullptr);
    }

    StreamsDataBlip* blip = BlipOf(frame);
    // A frame without a sound record is complete once it has its picture.
    if (!blip) return STREAMS_OK;
    // Not restamped: that would free the samples, and every frame would
    // allocate them again.
    blip->SetType64(StreamsData::TimeStamp, QOVTime::GetCounter());
    blip->SetType64(StreamsDataBlip::Position, clipFrame);
    blip->SetTypeAudioBase(StreamsDataBlip::Audio, m_cardAudio);
    bool fromClip = false;
    // Stills (the one shown when a clip is loaded too) are silent; a frame
    // read to be played carries its own sound, the clip's first included,
    // or it would be lost from the head of every play.
    if (audio && audioWanted) {
        m_clipAudio.SetType64(StreamsDataBlip::Position, clipFrame);
        // The clip's sound goes through m_clipAudio and is converted into the card's audio format,
        // set on blip above. The converter runs only after a successful read.
        fromClip = clip->Read(&m_clipAudio) == STREAMS_OK && m_audioConverter.Do(&m_clipAudio, blip) == STREAMS_OK;
    }
    // Covers sound that is switched off or not wanted as well as a failed read or conversion. The
    // position is set again because the clip may have written to the same record in between.
    if (!fromClip) {
        m_clipAudio.SetType64(StreamsDataBlip::Position, clipFrame);
        const bool made = m_audioGenerator.Read(&m_clipAudio) == STREAMS_OK &&
                          m_audioConverter.Do(&m_clipAudio, blip) == STREAMS_OK;
        // With no silence either, the size is set to 0 so that samples kept from an earlier frame
        // are not taken for this one's.
        if (!made) blip->SetType64(StreamsDataBlip::Size, 0);
    }
    return STREAMS_OK;
}

// *resultIndex names the picture to use: -1 the source itself, 0 scratch0, 1 scratch1. Callers
// must go by it and not by the return value: a plain source that is only converted ends with index
// 1 and STREAMS_UNCHANGED, and a failure returns its error together with a black picture at index
// 1.
int EnginePlayback::ProcessFrame(StreamsDataFrame* source, StreamsDataFrame* scratch0, StreamsDataFrame* scratch1,
                                 StreamsDataFrame* scratch2, int* resultIndex) {
    *resultIndex = -1;
    StreamsDataVideoImage* image = ImageOf(source);
    StreamsDataVideoImage* decoded = ImageOf(scratch0);
    StreamsDataVideoImage* converted = ImageOf(scratch1);
    if (!image || !decoded || !converted) return STREAMS_NOT_SUPPORTED;

    StreamsDataVideoImage* current = image;
    const uint32_t fourcc = uint32_t(image->GetType64(StreamsDataVideoImage::PixelFormat));
    int result = STREAMS_UNCHANGED;
    if (!StreamsFourcc(fourcc).IsVideo()) {
        StreamsLib* pack = GetConnection(Connection::Pack);
        const uint32_t target = DecodeTarget(fourcc);
        // Assumes failure until the decoder has run, so a missing decoder connection or a codec
        // without a target ends in the black frame below.
        result = STREAMS_NOT_SUPPORTED;
        if (pack && target != 0) {
            // Size and target format are set on the destination before the call, which is how the
            // decoder learns what to produce.
            decoded->SetType64(StreamsDataVideoImage::Width, image->GetType64(StreamsDataVideoImage::Width));
            decoded->SetType64(StreamsDataVideoImage::Height, image->GetType64(StreamsDataVideoImage::Height));
            decoded->SetType64(StreamsDataVideoImage::PixelFormat, target);
            result = pack->Do(image, decoded);
        }
        if (result == STREAMS_OK) {
            CopyFrameValues(source, scratch0);
            *resultIndex = 0;
            current = decoded;
        }
    }
    const bool decodedOrPlain = result == STREAMS_OK || result == STREAMS_UNCHANGED;
    // After a decode this looks at the decoded picture, so a decoder that already delivers the
    // card's base format saves the conversion step.
    if (decodedOrPlain &&
        BaseOf(uint32_t(current->GetType64(StreamsDataVideoImage::PixelFormat))) != BaseOf(m_cardFourcc)) {
        converted->SetType64(StreamsDataVideoImage::PixelFormat, m_cardFourcc);
        const int convertedResult = m_converter.Do(current, converted);
        if (convertedResult == STREAMS_OK) {
            CopyFrameValues(source, scratch1);
            *resultIndex = 1;
        } else {
            // Replaces the success of an earlier decode, so the failure branch below moves the
            // index from 0 to 1 and the decoded picture is not used.
            result = convertedResult;
        }
    }
    const bool failed = result != STREAMS_OK && result != STREAMS_UNCHANGED;
    if (failed) {
        CountFailedFrame();
        converted->Stamp();
        // scratch2 serves as the drawing surface for the generator. If it has no picture,
        // FillBlack gets null and fills the card's format directly.
        FillBlack(converted, image->GetType64(StreamsDataVideoImage::Frame), true, ImageOf(scratch2));
        CopyFrameValues(source, scratch1);
        *resultIndex = 1;
    }
    // The sound follows the picture into whichever scratch frame was chosen. At index -1 the
    // source is used as it is and already holds its sound.
    if (*resultIndex >= 0) {
        StreamsDataBlip* from = BlipOf(source);
        StreamsDataBlip* to = BlipOf(*resultIndex == 0 ? scratch0 : scratch1);
        if (from && to) to->Copy(from, to);
    }
    return result;
}

// *steps tells where the preview ended up: 0 in the source, 1 in scratch1, 2 in scratch2. It is
// raised before a step runs, so after an error it already counts the failed step and should not be
// used to pick a picture.
int EnginePlayback::MakePreview(StreamsDataFrame* source, StreamsDataFrame* scratch1, StreamsDataFrame* scratch2,
                                int* steps, uint32_t fourcc, int width, int height) {
    *steps = 0;
    StreamsDataVideoImage* image = ImageOf(source);
    StreamsDataVideoImage* chain[2] = {ImageOf(scratch1), ImageOf(scratch2)};
    if (!image || !chain[0] || !chain[1] || width <= 0 || height <= 0) return STREAMS_NOT_SUPPORTED;

    const uint32_t format = uint32_t(image->GetType64(StreamsDataVideoImage::PixelFormat));
    const int w = image->GetTypeInt(StreamsDataVideoImage::Width);
    const int h = image->GetTypeInt(StreamsDataVideoImage::Height);
    if (w <= 0 || h <= 0) return STREAMS_NOT_SUPPORTED;
    // Shape and scaling are judged by this display width, which may differ from the stored width
    // w.
    const int displayWidth = QOVPixelFormat::GetFullRasterWidth(w, h);
    const bool convert = format != fourcc;
    const bool scale = displayWidth != width || h != height;
    // The box keeps the picture's shape inside the window.
    int boxWidth = width;
    int boxHeight = height;
    if (scale) {
        // Cross-multiplying in 64 bits compares the two shapes without rounding. A 1920x1080
        // picture in a 640x480 window gives 921600 > 691200, so the width fills the window and the
        // height becomes 1080 * 640 / 1920 = 360. A narrower picture keeps the window's height and
        // gets a smaller width.
        if (int64_t(displayWidth) * height > int64_t(width) * h) {
            boxHeight = int(std::floor(double(h) * width / displayWidth + 0.5));
        } else {
            boxWidth = int(std::floor(double(displayWidth) * height / h + 0.5));
        }
        // Extreme shapes round to nothing: 4000x1 in a 100x100 window gives a height of 0.025,
        // rounded to 0, which becomes 1.
        boxWidth = std::max(boxWidth, 1);
        boxHeight = std::max(boxHeight, 1);
    }
    const bool scaleFirst = scale && ScalesFirst(format);

    StreamsDataVideoImage* current = image;
    // Hands out the scratch pictures in order. The two scaling branches exclude each other, so at
    // most two are taken and the array is not overrun.
    auto next = [&]() { return chain[(*steps)++]; };
    if (scaleFirst) {
        StreamsDataVideoImage* target = next();
        target->SetType64(StreamsDataVideoImage::Width, boxWidth);
        target->SetType64(StreamsDataVideoImage::Height, boxHeight);
        const int result = m_scaler.Do(current, target);
        if (result != STREAMS_OK) return result;
        current = target;
    }
    if (convert) {
        StreamsDataVideoImage* target = next();
        target->SetType64(StreamsDataVideoImage::PixelFormat, fourcc);
        const int result = m_previewConverter.Do(current, target);
        if (result != STREAMS_OK) return result;
        current = target;
    }
    // Other formats are scaled after the conversion, so the scaler works on the preview's format
    // instead of the source's.
    if (scale && !scaleFirst) {
        StreamsDataVideoImage* target = next();
        target->SetType64(StreamsDataVideoImage::Width, boxWidth);
        target->SetType64(StreamsDataVideoImage::Height, boxHeight);
        const int result = m_scaler.Do(current, target);
        if (result != STREAMS_OK) return result;
    }
    return STREAMS_OK;
}
