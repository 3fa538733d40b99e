/*
 * Loads one FFmpeg library per object and, through OpenAll, the set of four that a reader needs.
 * OpenAll works on objects the caller owns and either leaves all of them open or unloads them all.
 * m_open mirrors the result of the latest Open until Unload clears it.
 */
#include "streams/dynlib/dynlibff.h"

#include "streams/core/streamsresult.h"

namespace {

// Rows must keep EntryIndex's order; the assert below notices a missing row but not two swapped
// ones.
const StreamsDynlibEntry kEntries[] = {
    {"avformat_open_input"},
    {"avformat_find_stream_info"},
    {"av_find_best_stream"},
    {"av_read_frame"},
    {"av_seek_frame"},
    {"avformat_close_input"},
    {"avformat_alloc_context"},
    {"avcodec_find_decoder"},
    {"avcodec_alloc_context3"},
    {"avcodec_parameters_to_context"},
    {"avcodec_open2"},
    {"avcodec_send_packet"},
    {"avcodec_receive_frame"},
    {"avcodec_flush_buffers"},
    {"avcodec_free_context"},
    {"av_packet_alloc"},
    {"av_packet_unref"},
    {"av_packet_free"},
    {"sws_getContext"},
    {"sws_scale"},
    {"sws_freeContext"},
    {"sws_setColorspaceDetails"},
    {"sws_getCoefficients"},
    {"av_frame_alloc"},
    {"av_frame_free"},
    {"av_frame_unref"},
    {"av_dict_set"},
    {"av_dict_free"},
};
static_assert(sizeof kEntries / sizeof kEntries[0] == DynlibFF::kEntryCount, "one name per entry index");

constexpr StreamsDynlibCandidate::Place kSoname = StreamsDynlibCandidate::kSoname;

const StreamsDynlibCandidate kCandidates[] = {
    {0, "libavformat.so.59", kSoname}, {1, "libavformat.so.59", kSoname},
    {2, "libavcodec.so.59", kSoname},  {3, "libavcodec.so.59", kSoname},
    {4, "libswscale.so.6", kSoname},   {5, "libswscale.so.6", kSoname},
    {6, "libavutil.so.57", kSoname},   {7, "libavutil.so.57", kSoname},
};

}  // namespace

DynlibFF::DynlibFF() = default;

DynlibFF::~DynlibFF() { DynlibFF::Unload(); }

bool DynlibFF::Open(int32_t key) {
    SetTables(kEntries, kEntryCount, kCandidates, int32_t(sizeof kCandidates / sizeof kCandidates[0]));
    m_open = Load(key);
    return m_open;
}

void DynlibFF::Unload() {
    m_open = false;
    StreamsDynlib::Unload();
}

int DynlibFF::OpenAll(DynlibFF* const libraries[kLibraryCount], bool is64Bit) {
    static constexpr int32_t kKeys[kLibraryCount] = {kKeyAvFormat, kKeyAvCodec, kKeySwScale, kKeyAvUtil};
    bool all = true;
    // Stops at the first failure, a null pointer included. With is64Bit, swscale's key becomes 4 +
    // 1 = 5.
    for (int32_t i = 0; i < kLibraryCount && all; ++i) {
        all = libraries[i] && libraries[i]->Open(kKeys[i] + (is64Bit ? 1 : 0));
    }
    if (all) return STREAMS_OK;
    // Covers all four, not just those opened above: if avcodec fails, swscale and avutil were not
    // tried, yet anything they held from before is released too.
    for (int32_t i = 0; i < kLibraryCount; ++i) {
        if (libraries[i]) libraries[i]->Unload();
    }
    return STREAMS_NO_LIBRARY;
}
