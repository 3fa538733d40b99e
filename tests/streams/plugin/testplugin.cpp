// A plug-in file reader, built by the test suite under several identities.
//
// Its node reads a small picture file of its own ("MWPT" tag, then width,
// height, frame count and pixel format as 32-bit little-endian numbers,
// then the frames of width x height x 2 bytes) that it opens itself by the
// path of the file request it is given. Its records keep whatever the
// program sets, property by property, so whatever a record carries can be
// read back: the node keeps the last media description it was given and
// answers it, with what the file says laid over it.
//
// Compile definitions: PLUGIN_ID (identity), PLUGIN_ID_ANSWER (what
// QOVLibGetId answers), PLUGIN_EXTENSION.
#include "streams/plugin/pluginapi.h"

#include "system/byteorder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#ifndef PLUGIN_ID
#define PLUGIN_ID "StreamsFilePluginTest"
#endif
#ifndef PLUGIN_ID_ANSWER
#define PLUGIN_ID_ANSWER 0
#endif
#ifndef PLUGIN_EXTENSION
#define PLUGIN_EXTENSION "mwpt"
#endif

// C linkage keeps the plain function name in the symbol table, so a lookup by name such as
// dlsym("QOVLibRead") finds it; default visibility keeps it exported even in a build that hides
// symbols.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// These numbers cross the interface as plain int32_t answers. The tests see 3, 5 and 8 come out of
// the node as STREAMS_NOT_SUPPORTED, STREAMS_FILE_ERROR and STREAMS_OUT_OF_RANGE, so they have to
// stay in step with the program's own codes.
constexpr int32_t kOk = 0;
constexpr int32_t kNotSupported = 3;
constexpr int32_t kFileError = 5;
constexpr int32_t kOutOfRange = 8;
constexpr int32_t kBadData = 18;

// What a record handle points to. Each kind of value has its own map keyed by property index, so
// an integer set at index 1 is not seen by a path query for index 1. The list and metadata maps
// are keyed by the pair of index and item. A missing key means the property was never set, which
// the query functions report as a refusal rather than as zero.
struct Record {
    std::string className;
    std::map<int, int64_t> values;
    std::map<std::pair<int, int>, int64_t> valueLists;
    std::map<int, std::string> paths;
    std::map<std::pair<int, int>, std::string> pathLists;
    // Left, top, right, bottom. The rect query reads elements 0 to 3 without looking at the
    // length, so a writer must store exactly four.
    std::map<int, std::vector<int32_t>> rects;
    std::map<int, std::pair<int64_t, int64_t>> timeBases;
    // Rate, bytes, channels, bigEndian, isFloat, flag; the audio query reads all six by position.
    std::map<int, std::vector<int32_t>> audioBases;
    std::map<std::pair<int, int>, std::string> metadata;
    std::map<int, std::tuple<double, double, double, double, int32_t>> colors;
};

// What a library handle points to. QOVLibSet gives it a path, QOVLibOpen loads that file into
// memory, and QOVLibRead then serves frames out of the memory.
struct Node {
    std::string path;
    // Set from the result of ReadFile. A file that breaks off inside its frames leaves width,
    // height and frames filled in, so this flag, not those numbers, tells whether there are
    // pictures to serve.
    bool opened = false;
    uint32_t width = 0, height = 0, frames = 0, fourcc = 0;
    // All frames back to back; frame f starts at f x width x height x 2. QOVLibRead hands out
    // addresses inside this buffer, so they last until the next ReadFile or the end of the node.
    std::vector<uint8_t> pictures;
    Record media;  // the last media description set
    bool hasMedia = false;
};

// Instances begun and not yet ended. Each loaded copy of the library has its own pair, so a test
// must hold the very file that the node loads to read the right numbers.
int g_liveNodes = 0;
int g_liveRecords = 0;

// Handles are bare pointers with nothing to check them by: a caller must pass one that the
// matching Initialize gave out and that has not been finalized.
Node* AsNode(intptr_t h) { return reinterpret_cast<Node*>(h); }
Record* AsRecord(intptr_t h) { return reinterpret_cast<Record*>(h); }

// Copies what fits and ends it with a zero byte. A text that is too long is cut by bytes and still
// answers kOk: 5000 characters into a buffer of 4096 leave 4095 and the terminator. A null buffer
// or a size below 1 is refused.
int32_t CopyText(char* buffer, int32_t size, const std::string& text) {
    if (!buffer || size <= 0) return kNotSupported;
    const size_t n = std::min(text.size(), size_t(size) - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return kOk;
}

// Loads the whole file in one go and closes it on every way out, so reading frames later needs no
// disk access. A file that cannot be opened gives kFileError; a short header, a wrong tag, sizes
// over the limits or missing frame bytes give kBadData. Bytes after the last frame are ignored.
int32_t ReadFile(Node* node) {
    FILE* f = std::fopen(node->path.c_str(), "rb");
    if (!f) return kFileError;
    uint8_t header[20];
    const bool ok = std::fread(header, 1, sizeof header, f) == sizeof header && std::memcmp(header, "MWPT", 4) == 0;
    if (!ok) {
        std::fclose(f);
        return kBadData;
    }
    // The four numbers follow the 4-byte tag at offsets 4, 8, 12 and 16, which makes up the 20
    // bytes of the header.
    node->width = LoadLe32(header + 4);
    node->height = LoadLe32(header + 8);
    node->frames = LoadLe32(header + 12);
    node->fourcc = LoadLe32(header + 16);
    // The cast makes the product a size_t one instead of a 32-bit one. For 4 x 2 pixels and 3
    // frames it is 4 x 2 x 2 x 3 = 48 bytes, 16 a frame.
    const size_t bytes = size_t(node->width) * node->height * 2 * node->frames;
    // The limits have to be tested before the resize, since the numbers come straight from the
    // file and decide how much memory is asked for. A frame count of 0 passes and leaves nothing
    // to read.
    if (node->width > 8192 || node->height > 8192 || node->frames > 64) {
        std::fclose(f);
        return kBadData;
    }
    node->pictures.resize(bytes);
    const bool whole = std::fread(node->pictures.data(), 1, bytes, f) == bytes;
    std::fclose(f);
    return whole ? kOk : kBadData;
}

// Describes one file type, one parser and one video format. Each list has its single entry at item
// 0, and the counts at 6, 9 and 14 say 1 to match; adding an entry means raising its count too.
// The identity is repeated at 1, 7 and 10 to tie each entry to this node.
void FillFeatures(Record* r) {
    r->values[6] = 1;
    r->pathLists[{1, 0}] = PLUGIN_ID;
    r->pathLists[{2, 0}] = PLUGIN_EXTENSION;
    r->pathLists[{3, 0}] = "Plug-in Test File";
    // The factory test gets this same number back as the flags of the chosen reader.
    r->valueLists[{4, 0}] = 0x06;  // read, movie
    r->values[9] = 1;
    r->pathLists[{7, 0}] = PLUGIN_ID;
    r->pathLists[{8, 0}] = "Plug-in Test Parser";
    r->values[14] = 1;
    r->pathLists[{10, 0}] = PLUGIN_ID;
    r->pathLists[{11, 0}] = PLUGIN_EXTENSION;
    // Must equal the format number that the tests write into the picture file, since they compare
    // both with the same code.
    r->valueLists[{12, 0}] = 0x32767579;  // "2vuy"
    r->pathLists[{13, 0}] = "8 bit YCbCr 4:2:2";
    r->values[19] = 0;
    r->values[21] = 0;
}

}  // namespace

// Test controls, reached by the test through its own hold on the library.
EXPORT int TestPluginLiveNodes() { return g_liveNodes; }
EXPORT int TestPluginLiveRecords() { return g_liveRecords; }

// Writes the identity whatever the answer is, so a build with a nonzero PLUGIN_ID_ANSWER hands out
// a readable name together with a refusal. The host has to go by the answer, not by the buffer.
EXPORT int32_t QOVLibGetId(char* buffer, int32_t size) {
    CopyText(buffer, size, PLUGIN_ID);
    return PLUGIN_ID_ANSWER;
}

// Each call makes a separate node that the caller must end with QOVLibFinalize. A null argument
// makes nothing and leaves the count alone.
EXPORT int32_t QOVLibInitialize(intptr_t* library) {
    if (!library) return kNotSupported;
    *library = reinterpret_cast<intptr_t>(new Node);
    ++g_liveNodes;
    return kOk;
}

// Frees the pictures along with the node, so addresses given out by QOVLibRead end here.
EXPORT int32_t QOVLibFinalize(intptr_t library) {
    delete AsNode(library);
    --g_liveNodes;
    return kOk;
}

// Needs a path from an earlier QOVLibSet with a StreamsDataFile. Opening again reads the file
// afresh, and a failure then clears opened even if the previous open had succeeded.
EXPORT int32_t QOVLibOpen(intptr_t library) {
    Node* node = AsNode(library);
    const int32_t rc = ReadFile(node);
    node->opened = rc == kOk;
    return rc;
}

// Keeps the loaded pictures; QOVLibFinalize is what releases them.
EXPORT int32_t QOVLibClose(intptr_t) { return kOk; }

// Goes by the class name of the record: a file request sets the path, a media description is
// stored, and other classes are refused.
EXPORT int32_t QOVLibSet(intptr_t library, intptr_t data) {
    Node* node = AsNode(library);
    Record* r = AsRecord(data);
    if (r->className == "StreamsDataFile") {
        // Reading a property that was never set yields 0 here, so a request that does not ask for
        // reading is refused, and the path already held stays as it was.
        if (!r->values[3]) return kFileError;  // a reader only
        node->path = r->paths[1];
        return kOk;
    }
    if (r->className == "StreamsDataMedia") {
        // A full copy, because the caller may finalize its record as soon as this call returns.
        node->media = *r;
        node->hasMedia = true;
        return kOk;
    }
    return kNotSupported;
}

// Fills in the caller's record according to its class. StreamsDataVideoImage is a class this
// library knows but does not answer here; pictures go through QOVLibRead.
EXPORT int32_t QOVLibQuery(intptr_t library, intptr_t data) {
    Node* node = AsNode(library);
    Record* r = AsRecord(data);
    if (r->className == "StreamsDataMediaFeatures") {
        FillFeatures(r);
        return kOk;
    }
    if (r->className == "StreamsDataFile") {
        r->paths[1] = node->path;
        return kOk;
    }
    if (r->className == "StreamsDataMedia") {
        // This replaces the whole record, so it must come before the file's values, which would
        // otherwise be overwritten by the stored description.
        if (node->hasMedia) *r = node->media;
        r->className = "StreamsDataMedia";
        // Without an open file the stored description goes back just as it was set. With a file of
        // 4 x 2 and 3 frames, properties 5, 13 and 14 become 3, 4 and 2, and the rectangle becomes
        // 0, 0, 4, 2.
        if (node->opened) {
            r->values[5] = node->frames;
            r->values[13] = node->width;
            r->values[14] = node->height;
            r->rects[1] = {0, 0, int32_t(node->width), int32_t(node->height)};
            r->values[2] = node->fourcc;
        }
        return kOk;
    }
    return kNotSupported;
}

// The frame number comes in as property 6 of the image record, and the picture's size, layout and
// address go back in the same record. The file must have been opened.
EXPORT int32_t QOVLibRead(intptr_t library, intptr_t data) {
    Node* node = AsNode(library);
    Record* r = AsRecord(data);
    if (r->className != "StreamsDataVideoImage") return kNotSupported;
    if (!node->opened) return 6;
    const int64_t frame = r->values[6];
    // Frames count from 0: with 3 frames, 0 to 2 are served and 3 is out of range. A frame number
    // that was never set reads as 0.
    if (frame < 0 || frame >= node->frames) return kOutOfRange;
    const size_t size = size_t(node->width) * node->height * 2;
    r->values[1] = node->width;
    r->values[2] = node->height;
    r->values[4] = node->fourcc;
    // Rows follow each other without padding, 2 bytes a pixel: a width of 4 gives 8.
    r->values[5] = int64_t(node->width) * 2;
    r->values[10] = int64_t(size);
    // An address into the node's buffer, not a copy. Frame 2 of a 4 x 2 file lies 16 x 2 = 32
    // bytes in.
    r->values[21] = reinterpret_cast<intptr_t>(node->pictures.data() + size * size_t(frame));
    r->values[22] = 0;
    return kOk;
}

EXPORT int32_t QOVLibWrite(intptr_t, intptr_t) { return kFileError; }

EXPORT int32_t QOVLibDo(intptr_t, intptr_t, intptr_t) { return kNotSupported; }

// A class name outside the list answers kOk with a handle of 0, so success does not mean there is
// a record: the caller must look at the handle before using it.
EXPORT int32_t QOVDataInitialize(const char* className, intptr_t* data) {
    if (!className || !data) return kNotSupported;
    static const char* const kKnown[] = {"StreamsDataFile", "StreamsDataMedia", "StreamsDataMediaFeatures",
                                         "StreamsDataVideoImage"};
    *data = 0;
    for (const char* known : kKnown) {
        if (std::strcmp(known, className) == 0) {
            auto* r = new Record;
            r->className = className;
            *data = reinterpret_cast<intptr_t>(r);
            ++g_liveRecords;
        }
    }
    return kOk;
}

// The counterpart of QOVDataInitialize; the tests expect the count to be back at 0 once an
// operation is over.
EXPORT int32_t QOVDataFinalize(intptr_t data) {
    delete AsRecord(data);
    --g_liveRecords;
    return kOk;
}

// The setters create the property or replace its old value, and accept any index for any class.
EXPORT int32_t QOVDataSetType64(intptr_t data, int32_t index, int64_t value) {
    AsRecord(data)->values[index] = value;
    return kOk;
}

EXPORT int32_t QOVDataSetTypeColor(intptr_t data, int32_t index, double c0, double c1, double c2, double c3,
                                   int32_t range) {
    AsRecord(data)->colors[index] = std::make_tuple(c0, c1, c2, c3, range);
    return kOk;
}

// A null text is stored as an empty one. The property then counts as set, and a query answers kOk
// with an empty string.
EXPORT int32_t QOVDataSetTypePath(intptr_t data, int32_t index, const char* text) {
    AsRecord(data)->paths[index] = text ? text : "";
    return kOk;
}

EXPORT int32_t QOVDataSetTypeRect(intptr_t data, int32_t index, int32_t left, int32_t top, int32_t right,
                                  int32_t bottom) {
    AsRecord(data)->rects[index] = {left, top, right, bottom};
    return kOk;
}

// Takes 64-bit numbers, while the query for the same property hands back 32-bit ones, so a value
// has to fit in 32 bits to come back unchanged.
EXPORT int32_t QOVDataSetTypeTimeBase(intptr_t data, int32_t index, int64_t scale, int64_t duration) {
    AsRecord(data)->timeBases[index] = {scale, duration};
    return kOk;
}

EXPORT int32_t QOVDataSetTypeAudioBase(intptr_t data, int32_t index, int32_t rate, int32_t bytes, int32_t channels,
                                       int32_t bigEndian, int32_t isFloat, int32_t flag) {
    AsRecord(data)->audioBases[index] = {rate, bytes, channels, bigEndian, isFloat, flag};
    return kOk;
}

EXPORT int32_t QOVDataSetTypeMetadata(intptr_t data, int32_t index, int32_t item, const char* text) {
    AsRecord(data)->metadata[{index, item}] = text ? text : "";
    return kOk;
}

// Looks up with find, which adds no entry, so asking for a missing property does not make it
// appear set. On a refusal the caller's variable is left untouched.
EXPORT int32_t QOVDataQueryType64(intptr_t data, int32_t index, int64_t* value) {
    const Record* r = AsRecord(data);
    auto found = r->values.find(index);
    if (found == r->values.end()) return kNotSupported;
    *value = found->second;
    return kOk;
}

// An item past the end and an index that has no list at all both answer kOutOfRange, unlike the
// kNotSupported of the single-value queries.
EXPORT int32_t QOVDataQueryType64N(intptr_t data, int32_t index, int64_t* value, int32_t n) {
    const Record* r = AsRecord(data);
    auto found = r->valueLists.find({index, n});
    if (found == r->valueLists.end()) return kOutOfRange;
    *value = found->second;
    return kOk;
}

EXPORT int32_t QOVDataQueryTypePathN(intptr_t data, int32_t index, char* buffer, int32_t size, int32_t n) {
    const Record* r = AsRecord(data);
    auto found = r->pathLists.find({index, n});
    if (found == r->pathLists.end()) return kOutOfRange;
    return CopyText(buffer, size, found->second);
}

EXPORT int32_t QOVDataQueryTypeColor(intptr_t data, int32_t index, double* c0, double* c1, double* c2, double* c3,
                                     int32_t* range) {
    const Record* r = AsRecord(data);
    auto found = r->colors.find(index);
    if (found == r->colors.end()) return kNotSupported;
    std::tie(*c0, *c1, *c2, *c3, *range) = found->second;
    return kOk;
}

EXPORT int32_t QOVDataQueryTypePath(intptr_t data, int32_t index, char* buffer, int32_t size) {
    const Record* r = AsRecord(data);
    auto found = r->paths.find(index);
    if (found == r->paths.end()) return kNotSupported;
    return CopyText(buffer, size, found->second);
}

EXPORT int32_t QOVDataQueryTypeRect(intptr_t data, int32_t index, int32_t* left, int32_t* top, int32_t* right,
                                    int32_t* bottom) {
    const Record* r = AsRecord(data);
    auto found = r->rects.find(index);
    if (found == r->rects.end()) return kNotSupported;
    *left = found->second[0];
    *top = found->second[1];
    *right = found->second[2];
    *bottom = found->second[3];
    return kOk;
}

EXPORT int32_t QOVDataQueryTypeTimeBase(intptr_t data, int32_t index, int32_t* scale, int32_t* duration) {
    const Record* r = AsRecord(data);
    auto found = r->timeBases.find(index);
    if (found == r->timeBases.end()) return kNotSupported;
    *scale = int32_t(found->second.first);
    *duration = int32_t(found->second.second);
    return kOk;
}

EXPORT int32_t QOVDataQueryTypeAudioBase(intptr_t data, int32_t index, int32_t* rate, int32_t* bytes,
                                         int32_t* channels, int32_t* bigEndian, int32_t* isFloat, int32_t* flag) {
    const Record* r = AsRecord(data);
    auto found = r->audioBases.find(index);
    if (found == r->audioBases.end()) return kNotSupported;
    const std::vector<int32_t>& a = found->second;
    *rate = a[0];
    *bytes = a[1];
    *channels = a[2];
    *bigEndian = a[3];
    *isFloat = a[4];
    *flag = a[5];
    return kOk;
}

EXPORT int32_t QOVDataQueryTypeMetadata(intptr_t data, int32_t index, int32_t item, char* buffer, int32_t size) {
    const Record* r = AsRecord(data);
    auto found = r->metadata.find({index, item});
    if (found == r->metadata.end()) return kNotSupported;
    return CopyText(buffer, size, found->second);
}

// The definitions above must be exactly the interface's function types.
static_assert(std::is_same_v<decltype(&QOVLibGetId), QOVLibGetIdFn>);
// A function looked up by name is called through these types with no check of its signature at run
// time. A parameter changed on one side alone is caught here, when the library is built.
static_assert(std::is_same_v<decltype(&QOVLibInitialize), QOVLibInitializeFn>);
static_assert(std::is_same_v<decltype(&QOVLibSet), QOVLibSetFn>);
static_assert(std::is_same_v<decltype(&QOVLibDo), QOVLibDoFn>);
static_assert(std::is_same_v<decltype(&QOVDataInitialize), QOVDataInitializeFn>);
static_assert(std::is_same_v<decltype(&QOVDataSetTypeColor), QOVDataSetTypeColorFn>);
static_assert(std::is_same_v<decltype(&QOVDataSetTypeAudioBase), QOVDataSetTypeAudioBaseFn>);
static_assert(std::is_same_v<decltype(&QOVDataSetTypeMetadata), QOVDataSetTypeMetadataFn>);
static_assert(std::is_same_v<decltype(&QOVDataQueryTypePathN), QOVDataQueryTypePathNFn>);
static_assert(std::is_same_v<decltype(&QOVDataQueryTypeColor), QOVDataQueryTypeColorFn>);
static_assert(std::is_same_v<decltype(&QOVDataQueryTypeRect), QOVDataQueryTypeRectFn>);
static_assert(std::is_same_v<decltype(&QOVDataQueryTypeTimeBase), QOVDataQueryTypeTimeBaseFn>);
static_assert(std::is_same_v<decltype(&QOVDataQueryTypeAudioBase), QOVDataQueryTypeAudioBaseFn>);
static_assert(std::is_same_v<decltype(&QOVDataQueryTypeMetadata), QOVDataQueryTypeMetadataFn>);
