/*
 * Makes test pictures, passes them through a still-image node and fetches the same pictures from
 * outside programs for comparison. WriteStill and ReadStill each run a whole open, transfer and
 * close on a NodeOnFile. TopFirstPixels brings a node's picture into packed rows with the top one
 * first, the layout in which raw pixels from ffmpeg and ImageMagick can be compared with it. The
 * program helpers answer with empty data or false on failure and pass on the error text.
 */
#include "tests/formats/support/stillsupport.h"

#include "streams/values/fourcc.h"
#include "tests/formats/support/nodeonfile.h"
#include "tests/support/mediaprobe.h"

#include <cstdio>
#include <fstream>
#include <iterator>

void FillStill(StreamsDataVideoImage& image, uint32_t fourcc, int width, int height, int64_t rowBytes,
               bool bottomUp, int seed) {
    const int bpp = StreamsFourcc(fourcc).GetRowBytes(1);
    const int64_t stride = rowBytes > 0 ? rowBytes : int64_t(width) * bpp;
    image.SetType64(StreamsDataVideoImage::Width, width);
    image.SetType64(StreamsDataVideoImage::Height, height);
    image.SetType64(StreamsDataVideoImage::PixelFormat, fourcc);
    image.SetType64(StreamsDataVideoImage::RowBytes, stride);
    image.SetType64(StreamsDataVideoImage::BottomUp, bottomUp ? 1 : 0);
    // The size counts the padding of each row, since the loops below fill rows a full stride
    // apart.
    image.SetType64(StreamsDataVideoImage::Size, stride * height);
    uint8_t* p = image.GetPicture();
    for (int y = 0; y < height; ++y) {
        uint8_t* row = p + y * stride;
        for (int x = 0; x < width; ++x) {
            // Pixels 0 to 3 get 0, pixel 4 gets 4, pixels 5 to 8 get 1 and pixel 9 gets 9: four
            // equal, then one that breaks the run.
            const int run = x % 5 == 4 ? x : x / 5;
            // The sum wraps at 256. As 13 is odd, a column repeats its values only after 256 rows,
            // and the step of 101 keeps the channels of a pixel apart.
            for (int c = 0; c < bpp; ++c) row[x * bpp + c] = uint8_t(run * 7 + y * 13 + c * 101 + seed * 31);
        }
        // Padding that must never reach a file.
        for (int64_t i = int64_t(width) * bpp; i < stride; ++i) row[i] = 0xEE;
    }
}

std::vector<uint8_t> TopFirstPixels(StreamsDataVideoImage& image, int bytesPerPixel) {
    const int64_t width = image.GetType64(StreamsDataVideoImage::Width);
    const int64_t height = image.GetType64(StreamsDataVideoImage::Height);
    const int64_t stride = image.GetType64(StreamsDataVideoImage::RowBytes);
    const bool bottomUp = image.GetType64(StreamsDataVideoImage::BottomUp) != 0;
    const size_t packed = size_t(width * bytesPerPixel);
    std::vector<uint8_t> out(packed * size_t(height));
    const uint8_t* p = image.GetPicture();
    if (!p) return {};
    for (int64_t y = 0; y < height; ++y) {
        // In a bottom-up picture of height 4, output row 0 comes from stored row 3. Copying packed
        // bytes out of each stride leaves the padding behind.
        const uint8_t* row = p + (bottomUp ? height - 1 - y : y) * stride;
        std::copy(row, row + packed, out.begin() + std::ptrdiff_t(size_t(y) * packed));
    }
    return out;
}

int WriteStill(StreamsFile* node, const std::string& path, StreamsDataVideoImage& image, const std::string& author) {
    NodeOnFile file(node);
    StreamsDataMedia media;
    media.SetType64(StreamsDataMedia::Width, image.GetType64(StreamsDataVideoImage::Width));
    media.SetType64(StreamsDataMedia::Height, image.GetType64(StreamsDataVideoImage::Height));
    media.SetType64(StreamsDataMedia::VideoFormat, image.GetType64(StreamsDataVideoImage::PixelFormat));
    // Metadata is set only for a given author, so the default call also covers a node that gets
    // none.
    if (!author.empty()) {
        StreamsMetadata metadata;
        metadata.SetText(author.c_str(), 1);
        media.SetTypeMetadata(StreamsDataMedia::Metadata, metadata);
    }
    int rc = file.OpenWrite(path, media);
    if (rc == STREAMS_OK) rc = file.Write(&image);
    // Close runs after a failed open or write too, but its answer counts only when nothing failed
    // before it.
    const int closed = file.Close();
    return rc != STREAMS_OK ? rc : closed;
}

int ReadStill(StreamsFile* node, const std::string& path, StreamsDataVideoImage& image) {
    NodeOnFile file(node);
    int rc = file.OpenRead(path);
    if (rc == STREAMS_OK) rc = file.Read(&image);
    file.Close();
    return rc;
}

std::vector<uint8_t> FfmpegRaw(const std::string& path, const std::string& pixFmt, std::string* err) {
    const CommandResult r =
        RunCommand({"ffmpeg", "-v", "error", "-i", path, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", pixFmt, "-"});
    if (err) *err = r.err;
    if (r.exitCode != 0) return {};
    return std::vector<uint8_t>(r.out.begin(), r.out.end());
}

bool FfmpegMakeStill(const std::vector<uint8_t>& raw, const std::string& pixFmt, int width, int height,
                     const std::string& path, const std::vector<std::string>& options, std::string* err) {
    const std::string rawPath = path + ".raw";
    if (!WriteFileBytes(rawPath, raw)) return false;
    // Raw pixels carry no header, so the format and size must stand before -i, where ffmpeg
    // applies them to the input. The caller's options come after it and so apply to the output
    // file.
    std::vector<std::string> argv = {"ffmpeg", "-v",   "error",
                                     "-y",     "-f",   "rawvideo",
                                     "-pix_fmt", pixFmt, "-s",
                                     std::to_string(width) + "x" + std::to_string(height), "-i", rawPath,
                                     "-frames:v", "1"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(path);
    const CommandResult r = RunCommand(argv);
    // Removed before the exit code is looked at, so the temporary file goes away on failure as
    // well.
    std::remove(rawPath.c_str());
    if (err) *err = r.err;
    return r.exitCode == 0;
}

std::vector<uint8_t> MagickRgba(const std::string& path, std::string* err) {
    const CommandResult r = RunCommand({"convert", path, "-auto-orient", "-depth", "8", "rgba:-"});
    if (err) *err = r.err;
    if (r.exitCode != 0) return {};
    return std::vector<uint8_t>(r.out.begin(), r.out.end());
}

std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}
