// The DNxHD codec node: "2vuy" to DNxHD 145 Mbit/s ("AVdn") and back,
// through the DNxHD codec library (DynlibDnxHd), in three rasters: 1080
// interlaced (compression ID 1242), 1080 progressive (1237) and 720
// progressive (1252).
//
// Compressed frames carry a DNxHD image description in their side data:
// the codec base's description with DNxHD's own "ACLR", "APRG" and "ARES"
// atoms after it, which the movie writer stores and a decode reads back.
//
// One process-wide lock serialises everything that reaches the library:
// Open (whose warm-up encode takes it again) and the library calls of
// Encode and Decode, whichever node or thread asks.
#pragma once

#include "convert/streamscodec.h"

#include <cstdint>

class DynlibDnxHd;
class QOVLock;

class StreamsCodecAvidDnx : public StreamsCodec {
public:
    // The DNxHD description: the image description, three DNxHD atoms and a
    // terminator.
    static constexpr int kDescriptionSize = 278;
    // The format table's rows.
    static constexpr int kRowCount = 6;
    // What the library is told about the picture for each row: DNxHD's
    // component type and colour layout, then the row's raster value.
    static constexpr int32_t kUncompressedComponents = 1;
    static constexpr int32_t kUncompressedLayout = 2;
    static constexpr int32_t kUncompressedFormat = 1;
    // The library's data direction for encoding and for decoding, and the
    // threads it runs each with.
    static constexpr int32_t kDataTypesEncode = 1;
    static constexpr int32_t kDataTypesDecode = 2;
    static constexpr int32_t kEncodeThreads = 8;
    static constexpr int32_t kDecodeThreads = 4;

    // One row of the format table.
    struct Row {
        bool decode;
        const char* name;
        int32_t width;
        int32_t height;
        int32_t fieldOrder;
        int32_t compressionId;
        int32_t rasterValue;  // the third value the library is told
    };
    static const Row kRows[kRowCount];

    // What ParseDnxDescription found; fields it did not find keep the
    // values they had.
    struct Description {
        int32_t width = 0;
        int32_t height = 0;
        int32_t fieldOrder = 0;
        int32_t compressionId = 0;
        bool studioRange = false;
    };

    StreamsCodecAvidDnx();
    ~StreamsCodecAvidDnx() override;

    using StreamsLib::Open;
    // Loads the library (STREAMS_REFUSED without it), fills the capability
    // record with the six rows and encodes one grey frame to warm it up.
    int Open() override;
    // Unloads the library; the node base's Close.
    int Close() override;

    // "2vuy" of a row's size, display size and field order into "AVdn":
    // STREAMS_NOT_SUPPORTED without the library or a row;
    // STREAMS_NO_LIBRARY when the library refused or gave no frame that
    // fits its own maximum.
    [[nodiscard]] int Encode(StreamsData* source, StreamsData* target) override;
    // "AVdn" into "2vuy". The side data's DNxHD atoms name the raster when
    // present (the compression ID decides the field order: FFmpeg writes
    // no "fiel" for DNxHD and a fixed "APRG"), else the source's size and
    // field order choose the row. STREAMS_NOT_SUPPORTED without the
    // library, a picture or a row; STREAMS_BAD_DATA when the library
    // refused the frame.
    [[nodiscard]] int Decode(StreamsData* source, StreamsData* target) override;

    // Writes the DNxHD description of row (0 to 5) into buffer, with size in
    // its size field, and answers 278; a null buffer answers 278 and writes
    // nothing; a size below 278 or another row writes nothing and answers 0.
    [[nodiscard]] virtual int BuildDnxDescription(uint8_t* buffer, int32_t size, int row);
    // Reads a stored image description (header in host byte order, atoms
    // big-endian) into *found. Descriptions of 85 bytes or fewer are not
    // read. The atoms after byte 86 are walked until one of size 0 or one
    // larger than what remains; an atom shorter than 8 bytes is stepped
    // over, and a field is read only when it lies inside its atom.
    virtual void ParseDnxDescription(const uint8_t* bytes, int64_t length, Description* found);

    // The lock every use of the library holds.
    static QOVLock& LibraryLock();

private:
    const Row* FindRow(bool decode, int64_t width, int64_t height, int64_t displayWidth, int64_t fieldOrder) const;
    const Row* RowOfId(int32_t compressionId) const;
    void WarmUp();

    DynlibDnxHd* m_library = nullptr;
};
