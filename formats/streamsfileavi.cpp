// The AVI node itself: registration, opening and closing, stream lookup.
// The writer is in streamsfileaviwrite.cpp, the reader in
// streamsfileaviread.cpp.
#include "formats/streamsfileavi.h"

#include <algorithm>

namespace {

// Write, read, movie, audio.
constexpr int32_t kAviFileFlags = 0x0F;

}  // namespace

StreamsFileAvi::StreamsFileAvi() { SetName("StreamsFileAvi"); }

void StreamsFileAvi::AddCapabilities() {
    AppendFileType("avi", "AVI File", kAviFileFlags, nullptr);
    AppendToolkit("QOV AVI File Parser");
    // The container stores whatever the codec produced.
    AppendFormat(true, "avi", StreamsFourccCode("CONT"));
    AppendFormat(false, "avi", StreamsFourccCode("sowt"));
    AppendFormat(false, "avi", StreamsFourccCode("42ni"));
    AppendFormat(false, "avi", StreamsFourccCode("23ni"));
}

StreamsFileAvi::StreamsFileAvi(uint64_t segmentBytes) : StreamsFileAvi() {
    // Zero becomes 1, so the limit is at least one byte.
    m_segmentBytes = std::clamp<uint64_t>(segmentBytes, 1, kSegmentBytes);
}

StreamsFileAvi::~StreamsFileAvi() {
    // In a destructor this call reaches this class's own Close, and its result is lost; a caller
    // who needs the outcome must call Close first.
    if (m_isOpen) Close();
}

int StreamsFileAvi::Open() { return OpenSequence(false); }

int StreamsFileAvi::Close() {
    // Must precede the resets: finishing a written file still needs the streams and the state.
    const int result = CloseSequence();
    for (auto& stream : m_streams) stream.reset();
    m_state.reset();
    m_streamCount = 0;
    m_openDml = 0;
    m_reading = false;
    // These point into m_streams, whose objects are gone by now.
    m_readVideo = nullptr;
    m_readAudio = nullptr;
    return result;
}

AviStream* StreamsFileAvi::FindStream(int n, uint32_t fccType) {
    for (auto& stream : m_streams) {
        // n drops only on a type match, since the tests before it short-circuit. With video,
        // audio, video and n = 1, the third stream is returned; a negative n finds none.
        if (stream && stream->header.fccType == fccType && n-- == 0) return stream.get();
    }
    return nullptr;
}

int StreamsFileAvi::CountStreams(uint32_t fccType) {
    // Slots without a stream are skipped.
    return int(std::count_if(std::begin(m_streams), std::end(m_streams),
                             [&](const auto& s) { return s && s->header.fccType == fccType; }));
}
