/*
 * Cuts a file's bytes to a prefix and counts how many frames a reader node still delivers.
 */
#include "tests/formats/support/brokenfiles.h"

#include "streams/records/datavideoimage.h"

#include <algorithm>

std::vector<uint8_t> HeadOf(const std::vector<uint8_t>& bytes, size_t size) {
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::min(size, bytes.size()));
}

int FramesDelivered(StreamsFile& node, int frames, std::vector<int>* failures) {
    int delivered = 0;
    for (int n = 0; n < frames; ++n) {
        StreamsDataVideoImage frame;
        frame.SetType64(StreamsDataVideoImage::Frame, n);
        const int rc = node.Read(&frame);
        // An OK answer without a picture counts as a failure too, so failures may hold STREAMS_OK.
        if (rc == STREAMS_OK && frame.GetPicture()) {
            ++delivered;
        } else if (failures) {
            failures->push_back(rc);
        }
    }
    return delivered;
}
