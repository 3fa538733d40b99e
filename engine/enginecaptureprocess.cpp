// The capture engine's frame processing: each captured frame turned into
// the clip's format (modify thread), each previewed frame into the screen's
// (GUI thread), and the capture format negotiated when the clip's format is
// set.
#include "engine/enginecapture.h"

#include "streams/records/datacodecfeatures.h"
#include "streams/records/datavideoimage.h"
#include "streams/records/datawindow.h"
#include "streams/values/fourcc.h"
#include "system/mediaformat.h"
#include "system/mediaformat_pixel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The frame properties a codec need not carry over but the write thread
// and the clip read.
void CopyFrameProperties(StreamsDataVideoImage* from, StreamsDataVideoImage* to) {
    to->SetType64(StreamsDataVideoImage::Frame, from->GetType64(StreamsDataVideoImage::Frame));
    to->SetType64(StreamsDataVideoImage::Timecode, from->GetType64(StreamsDataVideoImage::Timecode));
    to->SetType64(StreamsDataVideoImage::CaptureTime, from->GetType64(StreamsDataVideoImage::CaptureTime));
    to->SetType64(StreamsDataVideoImage::DropFrame, from->GetType64(StreamsDataVideoImage::DropFrame));
    to->SetTypeTimeBase(StreamsDataVideoImage::FrameRate, from->GetTypeTimeBase(StreamsDataVideoImage::FrameRate));
}

// 8-bit pictures of 3 or 4 bytes a pixel, and "YUY2", scale well before
// they are converted (and the scaled picture is smaller to convert).
bool ScalesBeforeConverting(const StreamsFourcc& format) {
    // Only the base fourcc is compared, so formats sharing YUY2's base pass here without meeting
    // the per-pixel test below.
    if (format.GetBaseFourcc() == StreamsFourcc(StreamsFourccCode("YUY2")).GetBaseFourcc()) return true;
    // Whole bytes a pixel: 24 bits give 3 and 32 give 4. The last test below also asks that a row
    // of one pixel takes just those bytes, so a format that pads or groups its pixels is converted
    // first.
    const int bytes = format.GetBitsPerPixel() / 8;
    return format.GetBitsPerComponent() == 8 && (bytes == 3 || bytes == 4) && format.GetRowBytes(1) == bytes;
}

}  // namespace

// Runs fit, convert and compress in that order, each reading the frame the last successful step
// left and writing to its own output. STREAMS_UNCHANGED means a step had nothing to do and its
// output stays unused. If only the conversion is needed, chosen ends as 2 and out2 holds the
// picture; 0 means the source itself is the result, which ModifyPass then swaps into a write
// frame.
int EngineCapture::ModifyFrame(StreamsDataMedia* target, StreamsDataMedia* effective, StreamsDataFrame* source,
                               StreamsDataFrame* out1, StreamsDataFrame* out2, StreamsDataFrame* out3,
                               int* chosen) {
    int unused = 0;
    if (!chosen) chosen = &unused;
    *chosen = 0;
    {
        // The frames a stop still records are the recording's after its
        // command: the write clip, not the recording clip, says whether
        // there is one.
        QOVAutoLock lock(&m_parameterLock);
        // ModifyPass takes any result but STREAMS_OK as no frame, so a frame outside the recording
        // is released here and never reaches the write pool.
        if (!m_params.writeClip || !m_params.Holds(source ? source->GetSequence() : 0)) return STREAMS_UNCHANGED;
    }
    if (!target || !effective || !source || !out1 || !out2 || !out3) return STREAMS_NOT_SUPPORTED;

    // A video step that fails loses the frame: written as it is, it would
    // land in the clip at the wrong raster or in the wrong format.
    StreamsDataFrame* current = source;
    int rc = ProcessVideoImage(target, source, out1);
    if (rc == STREAMS_OK) {
        current = out1;
        *chosen = 1;
    } else if (rc != STREAMS_UNCHANGED) {
        return rc;
    }
    rc = ConvertFrame(target, effective, current, out2);
    if (rc == STREAMS_OK) {
        current = out2;
        *chosen = 2;
    } else if (rc != STREAMS_UNCHANGED) {
        return rc;
    }
    // Compression comes last because the codec needs the raster and the input format that the two
    // steps before it produce.
    rc = CompressFrame(target, current, out3);
    if (rc == STREAMS_OK) {
        current = out3;
        *chosen = 3;
    } else if (rc != STREAMS_UNCHANGED) {
        // Only a codec's refusal is noted. WritePass takes noted frames out of the gap it finds in
        // the sequence, while frames lost in the fit or conversion remain in that gap and count as
        // drops.
        NoteRefusedFrame(source->GetSequence());
        return rc;
    }
    // The output comes from a pool and knows nothing of the source's place in the stream.
    // WritePass needs the sequence to tell whether the recording holds the frame and to measure
    // gaps.
    current->SetSequence(source->GetSequence());
    if (current != source) {
        // The frame's ancillary data goes with its new picture.
        StreamsDataAncillary* from = AncillaryOf(source);
        StreamsDataAncillary* to = AncillaryOf(current);
        if (from && to) {
            rc = to->Copy(from, to);
            if (rc != STREAMS_OK) return rc;
        }
    }
    // Sound comes last, when it is known which frame carries the picture. Its result is the
    // frame's result, so a failed conversion loses the frame too.
    return ConvertAudio(target, source, current);
}

// Remembers the sequence in a ring for TakeRefusedFrames, under m_parameterLock. A full ring gives
// up its oldest entry. If it had 4 places, with first at 3, first would wrap to 0, the count would
// fall to 3, and the new sequence would go to place (0 + 3) % 4 = 3, the one just freed.
void EngineCapture::NoteRefusedFrame(int64_t sequence) {
    QOVAutoLock lock(&m_parameterLock);
    m_status.AddToType64(StreamsDataFrameworkStatus::Counter2, 1);
    if (m_refusedCount == kRefusedRing) {
        m_refusedFirst = (m_refusedFirst + 1) % kRefusedRing;
        --m_refusedCount;
    }
    m_refused[(m_refusedFirst + m_refusedCount) % kRefusedRing] = sequence;
    ++m_refusedCount;
}

// Counts the refused frames from first to last and removes them, along with older ones, which are
// not counted. With 4, 7 and 9 in the ring, a call for 6 to 8 discards 4, counts 7, keeps 9 and
// returns 1. This relies on sequences being noted in rising order. It takes no lock itself;
// WritePass calls it holding m_parameterLock.
int64_t EngineCapture::TakeRefusedFrames(int64_t first, int64_t last) {
    int64_t taken = 0;
    while (m_refusedCount > 0 && m_refused[m_refusedFirst] <= last) {
        if (m_refused[m_refusedFirst] >= first) ++taken;
        m_refusedFirst = (m_refusedFirst + 1) % kRefusedRing;
        --m_refusedCount;
    }
    return taken;
}

// Brings the source's sound into the target's audio format, into the output's own audio record if
// it has one and otherwise in place. A frame without sound is no error.
int EngineCapture::ConvertAudio(StreamsDataMedia* target, StreamsDataFrame* source, StreamsDataFrame* current) {
    StreamsDataBlip* from = AudioOf(source);
    if (!from) return STREAMS_OK;
    StreamsDataBlip* to = AudioOf(current);

    // The block's own label, which the device node sets from the card's
    // present channel count; the device's format only where it has none.
    QOVAudioBase device = from->GetTypeAudioBase(StreamsDataBlip::Audio);
    if (device.GetChannels() <= 0) {
        QOVAutoLock lock(&m_mediaLock);
        device = m_deviceAudio;
    }
    QOVAudioBase wanted = target->GetTypeAudioBase(StreamsDataMedia::Audio);
    // The sample flag follows the device's, so that it is not by itself a reason to convert.
    if (wanted.GetSampleFlag() != device.GetSampleFlag()) wanted.SetSampleFlag(device.GetSampleFlag());

    int rc = STREAMS_OK;
    // In place, the converted samples go through m_audioScratch, since the converter would
    // otherwise read and write the same record.
    if (!to || to == from) {
        if (wanted != device) {
            from->SetTypeAudioBase(StreamsDataBlip::Audio, device);
            m_audioScratch.SetTypeAudioBase(StreamsDataBlip::Audio, wanted);
            rc = m_audioConverter.Do(from, &m_audioScratch);
            if (rc == STREAMS_OK) {
                const int64_t bytes = m_audioScratch.GetSamplesSize();
                // The new size is set before the copy, and the samples are copied only if the
                // record accepted it.
                rc = from->SetType64(StreamsDataBlip::Size, bytes);
                if (rc == STREAMS_OK && bytes > 0) {
                    std::memcpy(from->GetSamples(), m_audioScratch.GetSamples(), size_t(bytes));
                }
            }
        }
        to = from;
    } else {
        from->SetTypeAudioBase(StreamsDataBlip::Audio, device);
        // The output is labelled before the call, as the two records are all the converter is
        // given here to tell the formats by.
        to->SetTypeAudioBase(StreamsDataBlip::Audio, wanted);
        rc = m_audioConverter.Do(from, to);
    }
    from->SetTypeAudioBase(StreamsDataBlip::Audio, wanted);
    to->SetTypeAudioBase(StreamsDataBlip::Audio, wanted);
    if (rc != STREAMS_OK && (wanted.GetSampleRate() == 0 || wanted.GetChannels() <= 0)) {
        // The clip takes no sound (no rate, or no channels: a capture set
        // to picture only): nothing of the unconverted samples may reach
        // it under the target's label, and the picture is still written.
        to->SetType64(StreamsDataBlip::Size, 0);
        rc = STREAMS_OK;
    }
    return rc;
}

// Places the picture in the target's raster. It returns STREAMS_UNCHANGED when there is nothing to
// do, which lets ModifyFrame pass the source on without a copy.
int EngineCapture::ProcessVideoImage(StreamsDataMedia* target, StreamsDataFrame* from, StreamsDataFrame* to) {
    StreamsDataVideoImage* source = ImageOf(from);
    if (!target || !source) return STREAMS_UNCHANGED;
    const int sourceWidth = source->GetTypeInt(StreamsDataVideoImage::Width);
    const int sourceHeight = source->GetTypeInt(StreamsDataVideoImage::Height);
    const int64_t sourceField = source->GetType64(StreamsDataVideoImage::FieldOrder);
    const int targetWidth = target->GetTypeInt(StreamsDataMedia::Width);
    const int targetHeight = target->GetTypeInt(StreamsDataMedia::Height);
    const int64_t targetField = target->GetType64(StreamsDataMedia::FieldOrder);
    if (targetWidth <= 0 || targetHeight <= 0) return STREAMS_NO_ROOM;
    // A field order of 0 on either side matches anything. Two different orders that are both set
    // send even a picture of the right size through the fitter.
    if (sourceWidth == targetWidth && sourceHeight == targetHeight &&
        (sourceField == targetField || sourceField == 0 || targetField == 0)) {
        return STREAMS_UNCHANGED;
    }
    StreamsDataVideoImage* out = ImageOf(to);
    if (!out) return STREAMS_NOT_SUPPORTED;

    // The source centred in the target, kept inside the target picture.
    const int left = (targetWidth - sourceWidth) / 2;
    const int top = (targetHeight - sourceHeight) / 2;
    // A 720x486 picture in 1920x1080 has left 600 and top 297, giving the rectangle 600, 297,
    // 1320, 783. A source of 1088 lines in 1080 has top -4, and the limits bring the rectangle
    // back to 0 and 1080.
    const StreamsRect place(std::max(left, 0), std::max(top, 0), std::min(left + sourceWidth, targetWidth),
                            std::min(top + sourceHeight, targetHeight));
    // The scale record is reused from frame to frame, so it is reset before this frame's settings
    // go in.
    m_fitScale.Reset();
    m_fitScale.SetType64(StreamsDataScale::KeepFieldOrder, 1);
    m_fitScale.SetType64(StreamsDataScale::KeepBottomUp, 1);
    m_fitScale.SetType64(StreamsDataScale::UseTarget, 1);
    m_fitScale.SetTypeRect(StreamsDataScale::Target, place);
    m_fitter.Set(&m_fitScale);
    out->SetType64(StreamsDataVideoImage::Width, targetWidth);
    out->SetType64(StreamsDataVideoImage::Height, targetHeight);
    out->SetType64(StreamsDataVideoImage::FieldOrder, targetField);
    // The row order is copied from the source to agree with KeepBottomUp above.
    out->SetType64(StreamsDataVideoImage::BottomUp, source->GetType64(StreamsDataVideoImage::BottomUp));
    return m_fitter.Do(source, out);
}

// Converts to the pixel format the next stage needs: the clip's own if the clip is uncompressed,
// otherwise the codec input that NegotiateCaptureFormat stored in effective. A frame already in
// that format is left alone.
int EngineCapture::ConvertFrame(StreamsDataMedia* target, StreamsDataMedia* effective, StreamsDataFrame* from,
                                StreamsDataFrame* to) {
    StreamsDataVideoImage* source = ImageOf(from);
    if (!target || !effective || !source) return STREAMS_UNCHANGED;
    const StreamsFourcc targetFormat(uint32_t(target->GetType64(StreamsDataMedia::VideoFormat)));
    const uint32_t wanted = targetFormat.GetKind() == kFourccKindVideo
                                ? targetFormat.GetFourcc()
                                : uint32_t(effective->GetType64(StreamsDataMedia::VideoFormat));
    if (uint32_t(source->GetType64(StreamsDataVideoImage::PixelFormat)) == wanted) return STREAMS_UNCHANGED;
    StreamsDataVideoImage* out = ImageOf(to);
    if (!out) return STREAMS_NOT_SUPPORTED;
    out->SetType64(StreamsDataVideoImage::PixelFormat, wanted);
    return m_converter.Do(source, out);
}

// Packs the picture with the codec library when the clip's format is a compressed one. An
// uncompressed clip needs no library, so that is settled before the connection is asked for;
// without the library a compressed clip's frame fails and ModifyFrame counts it as refused.
int EngineCapture::CompressFrame(StreamsDataMedia* target, StreamsDataFrame* from, StreamsDataFrame* to) {
    if (!target) return STREAMS_UNCHANGED;
    const StreamsFourcc targetFormat(uint32_t(target->GetType64(StreamsDataMedia::VideoFormat)));
    if (targetFormat.GetKind() == kFourccKindVideo) return STREAMS_UNCHANGED;
    StreamsLib* pack = GetConnection(Connection::Pack);
    if (!pack) return STREAMS_NOT_SUPPORTED;
    StreamsDataVideoImage* source = ImageOf(from);
    StreamsDataVideoImage* out = ImageOf(to);
    if (!source || !out) return STREAMS_NOT_SUPPORTED;
    out->SetType64(StreamsDataVideoImage::PixelFormat, targetFormat.GetFourcc());
    const int rc = pack->Do(source, out);
    if (rc != STREAMS_OK) return rc;
    // WritePass compares the picture's CaptureTime with the recording's start time, so the packed
    // picture must carry the source's values.
    CopyFrameProperties(source, out);
    return STREAMS_OK;
}

// Shows one captured frame, leaving the source picture as it is for the recording. Having no
// screen connected is not an error.
int EngineCapture::SendPreviewFrame(StreamsDataFrame* source, StreamsDataFrame* scratch1,
                                    StreamsDataFrame* scratch2) {
    StreamsLib* screen = GetConnection(Connection::Screen);
    if (!screen) return STREAMS_OK;
    StreamsDataWindow window;
    // Asked anew for each preview, so a change in the window's size or pixel format takes effect
    // with the next picture.
    int rc = screen->Query(&window);
    if (rc != STREAMS_OK) return rc;
    int steps = 0;
    rc = ConvertPreviewImage(source, scratch1, scratch2, &steps, uint32_t(window.GetType64(StreamsDataWindow::Value6)),
                             window.GetTypeInt(StreamsDataWindow::Width), window.GetTypeInt(StreamsDataWindow::Height));
    if (rc != STREAMS_OK) return rc;

    StreamsDataFrame* chain[3] = {source, scratch1, scratch2};
    // The step count is also the index of the frame with the finished picture: 0 is the source, 1
    // and 2 the scratch frames. The sound comes from the source in each case.
    m_previewFrame.AddData(ImageOf(chain[steps]), true);
    if (StreamsDataBlip* audio = AudioOf(source)) m_previewFrame.AddData(audio, true);
    rc = screen->Write(&m_previewFrame);
    // Empty again for the next preview; the records stay with their frames.
    StreamsDataFrame borrowed;
    m_previewFrame.Swap(&borrowed);
    return rc;
}

// Shrinks one side of the box so that it takes the picture's proportions; the other side stays. A
// size of zero or less leaves the box as it was, which also keeps the divisions below valid.
void EngineCapture::FitPreviewBox(int displayWidth, int height, int* boxWidth, int* boxHeight) {
    if (displayWidth <= 0 || height <= 0 || *boxWidth <= 0 || *boxHeight <= 0) return;
    const float w = float(displayWidth), h = float(height);
    const float bw = float(*boxWidth), bh = float(*boxHeight);
    // A 1920x1080 picture in an 800x600 box is the wider of the two, so the height becomes 1080 *
    // 800 / 1920 = 450. A 640x480 picture in a 1920x1080 box is the narrower, so the width becomes
    // 640 * 1080 / 480 = 1440. Adding 0.5 before the floor rounds to the nearest pixel.
    if (w / h > bw / bh) {
        *boxHeight = int(std::floor(h * bw / w + 0.5f));
    } else {
        *boxWidth = int(std::floor(w * bh / h + 0.5f));
    }
}

// Makes the preview picture in at most two steps, one scaling and one conversion, and reports in
// steps how many ran. Each step reads the current picture and writes the next scratch frame, so
// the source is never written to.
int EngineCapture::ConvertPreviewImage(StreamsDataFrame* source, StreamsDataFrame* scratch1,
                                       StreamsDataFrame* scratch2, int* steps, uint32_t previewFourcc, int width,
                                       int height) {
    int unused = 0;
    if (!steps) steps = &unused;
    *steps = 0;
    StreamsDataFrame* chain[3] = {source, scratch1, scratch2};
    StreamsDataVideoImage* current = ImageOf(source);
    if (!current) return STREAMS_NOT_SUPPORTED;

    const StreamsFourcc sourceFormat(uint32_t(current->GetType64(StreamsDataVideoImage::PixelFormat)));
    const StreamsFourcc previewFormat(previewFourcc);
    const bool convert = sourceFormat.GetBaseFourcc() != previewFormat.GetBaseFourcc();
    const int sourceWidth = current->GetTypeInt(StreamsDataVideoImage::Width);
    const int sourceHeight = current->GetTypeInt(StreamsDataVideoImage::Height);
    // A squeezed raster is shown at its full width.
    const int displayWidth = QOVPixelFormat::GetFullRasterWidth(sourceWidth, sourceHeight);
    const bool scale = displayWidth != width || sourceHeight != height;
    int boxWidth = width, boxHeight = height;
    if (scale) {
        if (width <= 0 || height <= 0) return STREAMS_NOT_SUPPORTED;
        FitPreviewBox(displayWidth, sourceHeight, &boxWidth, &boxHeight);
        m_previewScale.Reset();
        m_previewScale.SetType64(StreamsDataScale::KeepFieldOrder, 1);
        m_previewScale.SetType64(StreamsDataScale::KeepBottomUp, 1);
        m_previewScale.SetType64(StreamsDataScale::OneField, 1);
        m_previewScaler.Set(&m_previewScale);
    }
    // Decided from the source's format, before a conversion can change what current points to.
    const bool scaleFirst = scale && ScalesBeforeConverting(sourceFormat);

    // Yields the picture the next step writes to, or null once both scratch frames are used.
    auto next = [&]() -> StreamsDataVideoImage* { return *steps < 2 ? ImageOf(chain[*steps + 1]) : nullptr; };
    auto scaleStep = [&]() -> int {
        StreamsDataVideoImage* out = next();
        if (!out) return STREAMS_NOT_SUPPORTED;
        // The scaler is given the fitted box, not the window, so the picture may be smaller than
        // the window on one side.
        out->SetType64(StreamsDataVideoImage::Width, boxWidth);
        out->SetType64(StreamsDataVideoImage::Height, boxHeight);
        out->SetType64(StreamsDataVideoImage::BottomUp, 0);
        out->SetType64(StreamsDataVideoImage::FieldOrder, 0);
        const int rc = m_previewScaler.Do(current, out);
        if (rc != STREAMS_OK) return rc;
        current = out;
        ++*steps;
        return STREAMS_OK;
    };

    if (scaleFirst) {
        const int rc = scaleStep();
        if (rc != STREAMS_OK) return rc;
    }
    if (convert) {
        StreamsDataVideoImage* out = next();
        if (!out) return STREAMS_NOT_SUPPORTED;
        out->SetType64(StreamsDataVideoImage::PixelFormat, previewFourcc);
        const int rc = m_converter.Do(current, out);
        if (rc != STREAMS_OK) return rc;
        current = out;
        ++*steps;
    }
    // Formats not suited to scaling first are scaled here, already in the preview's format: the
    // conversion went to scratch1, the scaled picture goes to scratch2, and steps ends as 2.
    if (scale && !scaleFirst) {
        const int rc = scaleStep();
        if (rc != STREAMS_OK) return rc;
    }
    return STREAMS_OK;
}

// Fills effective with the raster and pixel format that frames must have before compression;
// ConvertFrame later reads the format from it. An uncompressed clip takes the target's own values.
// For a compressed one the codec library's table is searched, and false means that no entry
// serves.
bool EngineCapture::NegotiateCaptureFormat(StreamsDataDevice* device, StreamsDataMedia* target,
                                           StreamsDataMedia* effective) {
    if (!device || !target || !effective) return false;
    const uint32_t deviceFourcc = FourccFromPixelFormat(device->GetTypeInt(StreamsDataDevice::PixelFormat));
    const StreamsFourcc targetFormat(uint32_t(target->GetType64(StreamsDataMedia::VideoFormat)));
    const int targetWidth = target->GetTypeInt(StreamsDataMedia::Width);
    const int targetHeight = target->GetTypeInt(StreamsDataMedia::Height);
    if (targetFormat.GetKind() == kFourccKindVideo) {
        effective->SetType64(StreamsDataMedia::Width, targetWidth);
        effective->SetType64(StreamsDataMedia::Height, targetHeight);
        effective->SetType64(StreamsDataMedia::VideoFormat, targetFormat.GetFourcc());
        return true;
    }

    StreamsLib* pack = GetConnection(Connection::Pack);
    if (!pack) return false;
    StreamsDataCodecFeatures codecs;
    if (pack->Query(&codecs) != STREAMS_OK) return false;
    // The value stays 0 if the query does not set it, and the size test below reads a 0 as any
    // size.
    auto value = [&](int index, int n) {
        int64_t v = 0;
        codecs.QueryType64N(index, v, n);
        return v;
    };
    const int64_t count = codecs.GetType64(StreamsDataCodecFeatures::EntryCount);
    int chosen = -1;
    // The first entry that fits is kept as a fallback, and one that takes the device's own pixel
    // format wins and ends the search. If entries 0 and 1 both fit and only 1 has the device's
    // format as its Source, chosen goes from 0 to 1.
    for (int n = 0; n < count; ++n) {
        const int64_t w = value(StreamsDataCodecFeatures::CodedWidth, n),
                      h = value(StreamsDataCodecFeatures::CodedHeight, n);
        const bool fits = (w == 0 || w == targetWidth || targetWidth == 0) &&
                          (h == 0 || h == targetHeight || targetHeight == 0);
        if (!fits || uint32_t(value(StreamsDataCodecFeatures::Target, n)) != targetFormat.GetFourcc()) continue;
        if (chosen < 0) chosen = n;
        if (uint32_t(value(StreamsDataCodecFeatures::Source, n)) == deviceFourcc) {
            chosen = n;
            break;
        }
    }
    if (chosen < 0) return false;

    int width = int(value(StreamsDataCodecFeatures::CodedWidth, chosen)),
        height = int(value(StreamsDataCodecFeatures::CodedHeight, chosen));
    const int displayWidth = int(value(StreamsDataCodecFeatures::DisplayWidth, chosen)),
              displayHeight = int(value(StreamsDataCodecFeatures::DisplayHeight, chosen));
    uint32_t input = uint32_t(value(StreamsDataCodecFeatures::Source, chosen));
    int num = 1, den = 1;
    // The codec stores fewer or more columns than are shown, for example 1440 coded for 1920
    // displayed. The coded raster is then recorded with its pixel aspect, or with 1:1 if none is
    // known for it.
    if (width != 0 && displayWidth != 0 && displayWidth != width) {
        effective->SetTypeRect(StreamsDataMedia::Raster, StreamsRect(0, 0, width, height));
        if (!GetRasterPixelAspect(width, height, &num, &den, 0)) num = den = 1;
    }
    // The aspect travels in a rectangle record: the numerator in the third value, the denominator
    // in the fourth.
    effective->SetTypeRect(StreamsDataMedia::PixelAspect, StreamsRect(0, 0, num, den));
    const int deviceWidth = QOVVideoFormat(device->GetTypeInt(StreamsDataDevice::VideoFormat)).GetWidth();
    int kind = 0, type = 0, factor = 0;
    // When the device's width can be squeezed to the coded width at the codec's display height,
    // the pixel format returned in factor replaces the entry's Source as the codec's input.
    if (targetHeight == displayHeight && QOVPixelFormat::QuerySqueezeType(deviceWidth, width, &kind, &type) &&
        QOVPixelFormat::IsSqueezedRaster(width, deviceWidth, deviceWidth, width, &kind, &factor)) {
        input = FourccFromPixelFormat(factor);
    }
    // Zeros are filled in only now, because the raster test above relies on a width of 0 to
    // recognise an entry with no fixed size.
    if (width == 0) width = targetWidth;
    if (height == 0) height = targetHeight;
    effective->SetType64(StreamsDataMedia::Width, width);
    effective->SetType64(StreamsDataMedia::Height, height);
    effective->SetType64(StreamsDataMedia::VideoFormat, input);
    return true;
}
