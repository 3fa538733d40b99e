/*
 * Supplies the pictures, file names and plain write() loop that the file-node benchmarks share.
 * Sizes start from the v210 row, and the ring's pictures and the byte totals follow from it. The
 * ring is built on the first call of Ring() and kept for the process, so calling it before the
 * timed loop keeps that cost out of the figures.
 */
#include "bench/formats/v210capture.h"

#include <fcntl.h>

#include <cstring>

namespace v210capture {

const QOVTimeBase kRate(30000, 1001);
const uint32_t kV210 = StreamsFourccCode("v210");

std::string Folder() { return access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp"; }

std::string FileName(const char* bench, const char* what, const char* extension) {
    return Folder() + "/merrow-bench-" + bench + "-" + what + "-" + std::to_string(getpid()) + "." + extension;
}

int64_t FrameBytes() { return int64_t(StreamsFourcc(kV210).GetRowBytes(kWidth)) * kHeight; }

// Widened before multiplying: 600 frames of 5,529,600 bytes are 3,317,760,000, more than a 32-bit
// int holds.
int64_t CaptureBytes() { return int64_t(kFrames) * FrameBytes(); }

std::vector<std::unique_ptr<StreamsDataVideoImage>>& Ring() {
    static std::vector<std::unique_ptr<StreamsDataVideoImage>> ring;
    if (ring.empty()) {
        for (int i = 0; i < kRing; ++i) {
            std::unique_ptr<StreamsDataVideoImage> image(new StreamsDataVideoImage);
            image->SetType64(StreamsDataVideoImage::Width, kWidth);
            image->SetType64(StreamsDataVideoImage::Height, kHeight);
            image->SetType64(StreamsDataVideoImage::PixelFormat, kV210);
            image->SetType64(StreamsDataVideoImage::RowBytes, StreamsFourcc(kV210).GetRowBytes(kWidth));
            image->SetTypeTimeBase(StreamsDataVideoImage::FrameRate, kRate);
            image->SetType64(StreamsDataVideoImage::Size, FrameBytes());
            // Each picture gets its own value, 0x40 to 0x47, and filling it touches its memory
            // before any timing.
            std::memset(image->GetPicture(), 0x40 + i, size_t(image->GetPictureSize()));
            ring.push_back(std::move(image));
        }
    }
    return ring;
}

bool WritePlain(const std::string& path) {
    const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = true;
    for (int n = 0; ok && n < kFrames; ++n) {
        const StreamsDataVideoImage& image = *Ring()[size_t(n % kRing)];
        const uint8_t* p = image.GetPicture();
        size_t left = size_t(image.GetPictureSize());
        while (ok && left > 0) {
            // write() may take only part of the buffer, so the loop goes on from where it stopped.
            // Zero or an error ends the capture.
            const ssize_t done = write(fd, p, left);
            ok = done > 0;
            if (ok) {
                p += done;
                left -= size_t(done);
            }
        }
    }
    return close(fd) == 0 && ok;
}

}  // namespace v210capture
