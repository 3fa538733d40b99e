/*
 * Moves a clip's sound in and out of a file that is a fixed-size header with nothing but samples
 * behind it. OpenWrite turns the media description into header fields and OpenRead turns them
 * back, both accepting only samples for which SampleCode finds a code. A successful open sets
 * m_writing or m_reading, without which Write or Read refuses a block. Write tracks the file
 * position as a frame number in m_nextFrame, so blocks in sequence need no seek, while Read passes
 * the place and extent of the samples to ReadInterleavedSound.
 */
#include "formats/streamsfilerawa.h"

#include "formats/interleavedsound.h"
#include "formats/movreadparse.h"
#include "formats/rawheader.h"
#include "streams/records/datablip.h"
#include "streams/values/fourcc.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {

constexpr uint32_t kHeaderId = StreamsFourccCode("qoah");
constexpr uint32_t kDataId = StreamsFourccCode("qoad");
// Write, read, audio.
constexpr int32_t kRawAudioFlags = 0x0B;
constexpr uint32_t kAudioFormats[] = {
    StreamsFourccCode("sowt"), StreamsFourccCode("twos"), StreamsFourccCode("42ni"), StreamsFourccCode("in24"),
    StreamsFourccCode("23ni"), StreamsFourccCode("in32"), StreamsFourccCode("23lf"), StreamsFourccCode("fl32"),
    StreamsFourccCode("46lf"), StreamsFourccCode("fl64"),
};

// The format table's code for the samples, or kFourccUnknown.
uint32_t SampleCode(const QOVAudioBase& audio) {
    StreamsFourcc code;
    return code.SetAudio(audio.GetBytesPerSample(), audio.GetBigEndian(), audio.GetFloat());
}

}  // namespace

StreamsFileRawA::StreamsFileRawA() { SetName("StreamsFileRawA"); }

void StreamsFileRawA::AddCapabilities() {
    AppendFileType("qova", "Raw Audio File", kRawAudioFlags, nullptr);
    AppendToolkit("QOV Raw Audio File Parser");
    AppendFormats(false, "qova", kAudioFormats, int(std::size(kAudioFormats)));
}

StreamsFileRawA::~StreamsFileRawA() {
    // Inside a destructor the call resolves to this class's own Close, not to an override in a
    // derived class.
    if (m_isOpen) Close();
}

int StreamsFileRawA::Open() { return OpenSequence(false); }

int StreamsFileRawA::Close() {
    const int result = StreamsFile::Close();
    // The flags drop whatever the base returned, so even a failed close leaves the node refusing
    // blocks.
    m_isOpen = false;
    m_reading = false;
    m_writing = false;
    return result;
}

int StreamsFileRawA::OpenWrite() {
    m_reading = false;
    const QOVAudioBase audio = m_media.GetTypeAudioBase(StreamsDataMedia::Audio);
    // The code is looked up only to refuse what has none; the header stores size, byte order and
    // float flag, and OpenRead derives the code from them again.
    if (audio.GetChannels() <= 0 || uint32_t(audio.GetChannels()) > kMaxChannels || audio.GetSampleRate() == 0 ||
        SampleCode(audio) == kFourccUnknown) {
        Log("RAW: %d channels of %d bytes at %u Hz cannot be stored\n", audio.GetChannels(),
            audio.GetBytesPerSample(), unsigned(audio.GetSampleRate()));
        return STREAMS_NOT_SUPPORTED;
    }
    AviBytes out;
    RawPutHeaderStart(out, kHeaderId, m_media);
    // OpenRead takes these five fields back in exactly this order.
    out.U32(audio.GetSampleRate());
    out.U32(uint32_t(audio.GetChannels()));
    out.U32(uint32_t(audio.GetBigEndian()));
    out.U32(uint32_t(audio.GetBytesPerSample()));
    out.U32(uint32_t(audio.GetFloat()));
    if (!RawWriteHeader(this, out, kDataId)) return STREAMS_FILE_ERROR;
    m_dataStart = kRawDataOffset;
    // Frame 0 is written without a seek, which relies on RawWriteHeader leaving the file position
    // at kRawDataOffset.
    m_nextFrame = 0;
    m_writing = true;
    return STREAMS_OK;
}

int StreamsFileRawA::Write(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataBlip")) return StreamsFile::Write(record);
    if (!m_writing) return STREAMS_NOT_SUPPORTED;
    auto* blip = static_cast<StreamsDataBlip*>(record);
    const int64_t frame = blip->GetType64(StreamsDataBlip::Position);
    const int64_t bytes = blip->GetSamplesSize();
    if (!blip->GetSamples() || bytes <= 0) return STREAMS_NO_ROOM;
    if (frame < 0) return STREAMS_OUT_OF_RANGE;
    // Frames need not hold equal numbers of samples (48000 Hz at 30000/1001 averages 1601.6), so
    // the place comes from FirstSampleOfFrame, not from a fixed block size. With first 8008 and
    // two channels of 3 bytes, block is 6 and the seek goes 48048 bytes past m_dataStart.
    if (frame != m_nextFrame) {
        const QOVAudioBase audio = m_media.GetTypeAudioBase(StreamsDataMedia::Audio);
        const QOVTimeBase rate = m_media.GetTypeTimeBase(StreamsDataMedia::FrameRate);
        const int64_t first = FirstSampleOfFrame(audio, rate, frame);
        const int64_t block = int64_t(audio.GetChannels()) * audio.GetBytesPerSample();
        // Dividing the limit keeps the test itself from overflowing; what passes has a byte offset
        // that fits 64 bits.
        if (first < 0 || first > (INT64_MAX - m_dataStart) / block) return STREAMS_OUT_OF_RANGE;
        if (Seek(true, m_dataStart + first * block) != kSeekOk) {
            // Negative frames were refused above, so -1 matches no block and the next one seeks
            // again.
            m_nextFrame = -1;
            return STREAMS_FILE_ERROR;
        }
        m_nextFrame = frame;
    }
    if (!WriteBuffer(blip->GetSamples(), bytes, kSwapNone, false)) {
        // Where the write stopped is not known: the next block seeks.
        m_nextFrame = -1;
        return STREAMS_FILE_ERROR;
    }
    // The next frame lands right behind the bytes just written, so consecutive blocks must each
    // bring their frame's full share of samples.
    ++m_nextFrame;
    return STREAMS_OK;
}

int StreamsFileRawA::OpenRead() {
    // Both flags stay down until the last step, so each early return leaves a node that refuses
    // blocks.
    m_writing = false;
    m_reading = false;
    RawHeader header;
    const int rc = RawReadHeader(this, kHeaderId, kDataId, &header);
    if (rc != STREAMS_OK) {
        Log("RAW: not a raw audio file\n");
        return rc;
    }
    MovReadCursor c(header.block + kRawFieldsOffset, kRawHeaderBytes - kRawFieldsOffset,
                    MovReadCursor::Order::kLittleEndian);
    const uint32_t sampleRate = c.U32();
    const uint32_t channels = c.U32();
    const uint32_t bigEndian = c.U32();
    const uint32_t bytesPerSample = c.U32();
    const uint32_t isFloat = c.U32();
    // The clamps keep large header values from turning negative as int. The unclamped channel
    // count is tested below, so too many channels are refused, not reduced.
    const QOVAudioBase audio(sampleRate, int(std::min<uint32_t>(bytesPerSample, 64)), int(std::min(channels, kMaxChannels)),
                             bigEndian ? 1 : 0, isFloat ? 1 : 0, 1);
    const uint32_t code = SampleCode(audio);
    // Zero channels or zero bytes per sample would make block 0 and the division below invalid.
    if (sampleRate == 0 || channels == 0 || channels > kMaxChannels || bytesPerSample == 0 || code == kFourccUnknown) {
        Log("RAW: a raw audio header of %u channels of %u bytes at %u Hz is not one this reader can use\n",
            unsigned(channels), unsigned(bytesPerSample), unsigned(sampleRate));
        return STREAMS_BAD_DATA;
    }
    m_dataStart = header.dataStart;
    m_fileSize = std::max<int64_t>(GetFileSize(), 0);
    const int64_t block = int64_t(channels) * bytesPerSample;
    // A partial sample at the end is dropped: 1000 bytes of data in 6-byte blocks count as 166
    // samples.
    const int64_t samples = (m_fileSize - m_dataStart) / block;
    const QOVTimeBase rate(int64_t(uint32_t(header.timeScale)), int64_t(uint32_t(header.frameDuration)));

    m_media.SetType64(StreamsDataMedia::AudioFormat, code);
    m_media.SetType64(StreamsDataMedia::Frames, WholeFramesOfSamples(audio, rate, samples));
    m_media.SetTypeTimeBase(StreamsDataMedia::FrameRate, rate);
    m_media.SetTypeAudioBase(StreamsDataMedia::Audio, audio);
    m_media.SetType64(StreamsDataMedia::AudioSamples, samples);
    m_media.SetType64(StreamsDataMedia::Timecode, header.timecode);
    m_media.SetType64(StreamsDataMedia::CreationTime, m_file.GetType64(StreamsDataFile::Created));
    m_reading = true;
    return STREAMS_OK;
}

int StreamsFileRawA::Read(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataBlip")) return StreamsFile::Read(record);
    if (!m_reading) return STREAMS_NOT_SUPPORTED;
    InterleavedSound sound;
    sound.audio = m_media.GetTypeAudioBase(StreamsDataMedia::Audio);
    sound.timeBase = m_media.GetTypeTimeBase(StreamsDataMedia::FrameRate);
    sound.start = m_dataStart;
    // The extent uses the size measured at open, so samples appended to the file later are not
    // seen.
    sound.bytes = m_fileSize - m_dataStart;
    return ReadInterleavedSound(this, record, sound, STREAMS_FILE_ERROR);
}
