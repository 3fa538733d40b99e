/*
 * Moves caption values between SCC files and plain lists, one StreamsDataAncillary record per
 * frame, through a caption node on a NodeOnFile. The frame rate goes in with the media description
 * at open, for writing and reading alike. CaptionedFrames turns the list that ReadSccFile gives
 * into the pairs that WriteSccFile takes.
 */
#include "tests/formats/support/sccfiles.h"

#include "formats/streamsfilescc.h"
#include "streams/records/dataancillary.h"
#include "streams/records/datamedia.h"
#include "tests/formats/support/nodeonfile.h"

#include <fstream>
#include <sstream>

// For 0x9420 the high byte 0x94 lands lowest and 0x20 above it, which gives 0x80802094.
uint32_t CaptionOf(uint16_t word) { return 0x80800000u | uint32_t(word >> 8) | uint32_t(word & 0xFF) << 8; }

namespace {

StreamsDataMedia MediaAt(const QOVTimeBase& rate) {
    StreamsDataMedia media;
    media.SetTypeTimeBase(StreamsDataMedia::FrameRate, rate);
    return media;
}

}  // namespace

int WriteSccFile(const std::string& path, const QOVTimeBase& rate, const SccFrames& frames) {
    NodeOnFile node(new StreamsFileScc);
    int rc = node.OpenWrite(path, MediaAt(rate));
    if (rc != STREAMS_OK) return rc;
    for (const auto& [frame, value] : frames) {
        StreamsDataAncillary record;
        record.SetType64(StreamsDataAncillary::Frame, frame);
        record.SetType64(StreamsDataAncillary::Captions, value);
        rc = node.Write(&record);
        if (rc != STREAMS_OK) return rc;
    }
    return node.Close();
}

std::vector<uint32_t> ReadSccFile(const std::string& path, const QOVTimeBase& rate, int64_t count, int* result) {
    std::vector<uint32_t> values;
    NodeOnFile node(new StreamsFileScc);
    *result = node.OpenRead(path, MediaAt(rate));
    if (*result != STREAMS_OK) return values;
    for (int64_t frame = 0; frame < count; ++frame) {
        StreamsDataAncillary record;
        record.SetType64(StreamsDataAncillary::Frame, frame);
        // The first frame that is not answered ends the list, so its length tells the caller how
        // far reading got.
        if (node.Read(&record) != STREAMS_OK) break;
        values.push_back(uint32_t(record.GetType64(StreamsDataAncillary::Captions)));
    }
    return values;
}

SccFrames CaptionedFrames(const std::vector<uint32_t>& values) {
    SccFrames frames;
    for (size_t i = 0; i < values.size(); ++i) {
        // The index serves as the frame number, so gaps survive: a list of kNoCaption and then v
        // yields the single pair (1, v).
        if (values[i] != StreamsDataAncillary::kNoCaption) frames.emplace_back(int64_t(i), values[i]);
    }
    return frames;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
