// The CineForm loader against a recording stand-in: what Open and Unload
// call, which wrappers an encoder or a decoder may use, and the handles
// each passes.
#include "streams/dynlib/dynlibcineform.h"
#include "tests/streams/testlibs/dynlibtestutil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

using namespace dynlibtest;

namespace {

// Expected records are compared as text, and the addresses of a test's buffers differ from run to
// run, so they are formatted when the test runs. A 64-bit address needs at most 19 characters
// here, with prefix and terminator, which fits the 32.
std::string Pointer(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

// The fixture opens the same two library files that DynlibCineform finds through the program
// folder. The record read through a Recorder is therefore the one that the loader's calls wrote.
class CineformTest : public ::testing::Test {
protected:
    // Holds one recording library open together with its three control functions. The pointers are
    // only good while `library` is held, so both live in the same object.
    struct Recorder {
        explicit Recorder(const std::string& path) : library(path) {
            record = library.Get<const char* (*)()>("recorderRecord");
            clear = library.Get<void (*)()>("recorderClear");
            fail = library.Get<void (*)(const char*)>("recorderFail");
        }
        // Copies the record before clearing it, since record() hands back a bare pointer. Because
        // each call also empties the record, an expectation covers just the calls made since the
        // previous Take().
        std::string Take() {
            std::string text = record();
            clear();
            return text;
        }
        Library library;
        const char* (*record)() = nullptr;
        void (*clear)() = nullptr;
        void (*fail)(const char*) = nullptr;
    };

    void SetUp() override {
        // A null record pointer means that the library or its export was not found. A fatal
        // failure in SetUp keeps the test body from running and calling through it.
        ASSERT_TRUE(m_decoderLib.record && m_encoderLib.record);
        m_decoderLib.clear();
        m_encoderLib.clear();
    }

    // Members are built in this order and destroyed in reverse, so the program folder is set
    // before the recorders open and outlasts them.
    ProgramFolder m_folder{TestLibs("recorder")};
    Recorder m_decoderLib{TestLibs("recorder") + "/" + CineformName(true)};
    Recorder m_encoderLib{TestLibs("recorder") + "/" + CineformName(false)};
};

TEST_F(CineformTest, OpenAndUnloadCreateAndCloseTheHandles) {
    DynlibCineform decoder;
    ASSERT_TRUE(decoder.Open(Key(DynlibCineform::kKeyDecoder)));
    EXPECT_TRUE(decoder.IsDecoder());
    EXPECT_NE(decoder.Handle(), nullptr);
    EXPECT_NE(decoder.Metadata(), nullptr);
    // Open creates the decoder handle first and the metadata handle second. "(nil)" is how glibc
    // prints a null pointer, here the argument passed to the open call.
    EXPECT_EQ(m_decoderLib.Take(), "CFHD_OpenDecoder (nil)\nCFHD_OpenMetadata\n");
    decoder.Unload();
    // Teardown runs in reverse order, metadata before decoder. The recorder hands out fixed handle
    // values, so 0x3e7a and 0xdec0 show that each close received its own handle.
    EXPECT_EQ(m_decoderLib.Take(), "CFHD_CloseMetadata 0x3e7a\nCFHD_CloseDecoder 0xdec0\n");
    EXPECT_EQ(decoder.Handle(), nullptr);
    EXPECT_EQ(decoder.Metadata(), nullptr);

    {
        // The inner scope destroys the encoder without an Unload call, so the close expected after
        // the brace must come from the destructor.
        DynlibCineform encoder;
        ASSERT_TRUE(encoder.Open(Key(DynlibCineform::kKeyEncoder)));
        EXPECT_FALSE(encoder.IsDecoder());
        EXPECT_EQ(encoder.Metadata(), nullptr);
        EXPECT_EQ(m_encoderLib.Take(), "CFHD_OpenEncoder (nil)\n");
    }
    EXPECT_EQ(m_encoderLib.Take(), "CFHD_CloseEncoder 0xec0\n") << "deleting is enough";
    // The encoder's whole life, from Open to destruction, left the decoder library untouched.
    EXPECT_EQ(m_decoderLib.Take(), "");
}

TEST_F(CineformTest, FailedOpens) {
    struct Case {
        const char* name;
        int32_t key;
        const char* failing;
        // Open can fail and still leave the library loaded: when a handle is refused, IsLoaded()
        // stays true until Unload.
        bool loaded;
        const char* record;  // of the decoder library, through Unload
    };
    const Case cases[] = {
        {"key 4", 4, "", false, ""},
        {"key -1", -1, "", false, ""},
        {"decoder refused", 2, "CFHD_OpenDecoder", true, "CFHD_OpenDecoder (nil)\n"},
        {"no metadata handle", 2, "CFHD_OpenMetadata", true,
         "CFHD_OpenDecoder (nil)\nCFHD_OpenMetadata\nCFHD_CloseDecoder 0xdec0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Keys 0 to 3 go through Key(), while 4 and -1 reach Open unchanged and so stay out of
        // range.
        const int32_t key = c.key >= 0 && c.key <= 3 ? Key(c.key) : c.key;
        m_decoderLib.fail(c.failing);
        DynlibCineform cineform;
        EXPECT_FALSE(cineform.Open(key));
        EXPECT_EQ(cineform.IsLoaded(), c.loaded);
        // Unloading before the record is taken puts the teardown calls into it; the destructor
        // would run only at the end of the iteration.
        cineform.Unload();
        // Only handles that were obtained get closed. A refused decoder leaves just its open call
        // in the record, whereas a refused metadata handle is followed by CFHD_CloseDecoder but no
        // CFHD_CloseMetadata.
        EXPECT_EQ(m_decoderLib.Take(), c.record);
        m_decoderLib.fail("");
    }
}

// Each wrapper on a decoder and on an encoder: used on the wrong kind of
// object it calls nothing.
TEST_F(CineformTest, WrappersServeOnlyTheirKindOfObject) {
    // kMetadataHolder marks calls that pass the metadata handle. Only a decoder gets one from
    // Open, so the loop below expects the same of it as of kDecoderOnly; kAny calls pass neither
    // handle kept by the object.
    enum Kind { kDecoderOnly, kEncoderOnly, kMetadataHolder, kAny };
    uint8_t sample[8] = {};
    uint8_t frame[8] = {};
    void* out = nullptr;
    size_t size = 0;
    int32_t formats[4];
    int count = 0;
    int width = 0, height = 0;
    int32_t format = 0;
    uint32_t tag = 0, metaSize = 0;
    int32_t type = 0;
    uint32_t words[2] = {};
    const std::string s = Pointer(sample);
    const std::string f = Pointer(frame);
    const std::string w = Pointer(words);

    struct Case {
        const char* name;
        Kind kind;
        // Returns the wrapper's answer, joined where useful with checks of the output values,
        // which the record does not show.
        std::function<bool(DynlibCineform&)> call;
        std::string decoderRecord;  // what the library sees when a decoder may call it
        std::string encoderRecord;  // ... when an encoder may
    };
    const Case cases[] = {
        {"GetOutputFormats", kDecoderOnly,
         [&](DynlibCineform& c) { return c.CFHD_GetOutputFormats(sample, 8, formats, 4, &count); },
         "CFHD_GetOutputFormats 0xdec0 " + s + " 8 4", ""},
        {"PrepareToDecode", kDecoderOnly,
         [&](DynlibCineform& c) {
             // The recorder answers a 1920x1080 request with 960x540, so the outputs are seen to
             // come from the library and not from the arguments. The format 0x32767579 appears in
             // the record in decimal, as 846624121.
             return c.CFHD_PrepareToDecode(1920, 1080, 0x32767579, 1, 0, sample, 8, &width, &height, &format) &&
                    width == 960 && height == 540 && format == 0x32767579;
         },
         "CFHD_PrepareToDecode 0xdec0 1920 1080 846624121 1 0 " + s + " 8", ""},
        {"DecodeSample", kDecoderOnly, [&](DynlibCineform& c) { return c.CFHD_DecodeSample(sample, 8, frame, 3840); },
         "CFHD_DecodeSample 0xdec0 " + s + " 8 " + f + " 3840", ""},
        {"SetActiveMetadata", kMetadataHolder,
         [&](DynlibCineform& c) { return c.CFHD_SetActiveMetadata(7, 2, sample, 8); },
         "CFHD_SetActiveMetadata 0xdec0 0x3e7a 7 2 " + s + " 8", ""},
        {"ClearActiveMetadata", kDecoderOnly, [&](DynlibCineform& c) { return c.CFHD_ClearActiveMetadata(sample); },
         "CFHD_ClearActiveMetadata 0xdec0 " + s, ""},
        {"GetInputFormats", kEncoderOnly, [&](DynlibCineform& c) { return c.CFHD_GetInputFormats(formats, 4, &count); },
         "", "CFHD_GetInputFormats 0xec0 4"},
        {"PrepareToEncode", kEncoderOnly,
         [&](DynlibCineform& c) { return c.CFHD_PrepareToEncode(3840, 2160, 0x32767579, 0, 5, 3); }, "",
         "CFHD_PrepareToEncode 0xec0 3840 2160 846624121 0 5 3"},
        {"EncodeSample", kEncoderOnly, [&](DynlibCineform& c) { return c.CFHD_EncodeSample(frame, 7680); }, "",
         "CFHD_EncodeSample 0xec0 " + f + " 7680"},
        {"GetSampleData", kEncoderOnly,
         [&](DynlibCineform& c) { return c.CFHD_GetSampleData(&out, &size) && size == 321; }, "",
         "CFHD_GetSampleData 0xec0"},
        {"OpenMetadata", kAny, [&](DynlibCineform& c) { return c.CFHD_OpenMetadata(&out); }, "CFHD_OpenMetadata",
         "CFHD_OpenMetadata"},
        {"AddMetadata", kEncoderOnly,
         [&](DynlibCineform& c) { return c.CFHD_AddMetadata(sample, 9, 1, 8, words, true); }, "",
         "CFHD_AddMetadata " + s + " 9 1 8 " + w + " 1"},
        {"AttachMetadata", kEncoderOnly, [&](DynlibCineform& c) { return c.CFHD_AttachMetadata(sample); }, "",
         "CFHD_AttachMetadata 0xec0 " + s},
        {"CloseMetadata", kAny, [&](DynlibCineform& c) { return c.CFHD_CloseMetadata(sample); },
         "CFHD_CloseMetadata " + s, "CFHD_CloseMetadata " + s},
        {"ApplyWatermark", kEncoderOnly,
         [&](DynlibCineform& c) {
             // This wrapper returns nothing, so the lambda answers true for both kinds of object
             // and the record alone tells whether the library was called.
             c.CFHD_ApplyWatermark(frame, 64, 48, 128, 5);
             return true;
         },
         "", "CFHD_ApplyWatermark " + f + " 64 48 128 5"},
        {"InitSampleMetadata", kMetadataHolder,
         [&](DynlibCineform& c) { return c.CFHD_InitSampleMetadata(2, sample, 8); },
         "CFHD_InitSampleMetadata 0x3e7a 2 " + s + " 8", ""},
        {"ReadMetadataFromSample", kMetadataHolder,
         [&](DynlibCineform& c) { return c.CFHD_ReadMetadataFromSample(&out, &size); },
         "CFHD_ReadMetadataFromSample 0x3e7a", ""},
        {"ReadMetadata", kMetadataHolder,
         [&](DynlibCineform& c) { return c.CFHD_ReadMetadata(&tag, &type, &out, &metaSize) && tag == 1 && type == 2; },
         "CFHD_ReadMetadata 0x3e7a", ""},
        {"FindMetadata", kMetadataHolder,
         [&](DynlibCineform& c) { return c.CFHD_FindMetadata(12, &type, &out, &metaSize) && type == 3; },
         "CFHD_FindMetadata 0x3e7a 12", ""},
    };

    DynlibCineform decoder;
    DynlibCineform encoder;
    ASSERT_TRUE(decoder.Open(Key(DynlibCineform::kKeyDecoder)));
    ASSERT_TRUE(encoder.Open(Key(DynlibCineform::kKeyEncoder)));
    // Both Opens have already recorded their handle calls, which would otherwise turn up in the
    // first case's record.
    m_decoderLib.clear();
    m_encoderLib.clear();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool decoderMay = c.kind != kEncoderOnly;
        const bool encoderMay = c.kind == kEncoderOnly || c.kind == kAny;
        const bool watermark = std::string(c.name) == "ApplyWatermark";  // answers nothing
        EXPECT_EQ(c.call(decoder), decoderMay || watermark);
        // The recorder ends each call with a newline, so exactly one call is expected. For a
        // wrapper the object may not use, the record must be empty: a false result alone would not
        // prove that the library was left alone.
        EXPECT_EQ(m_decoderLib.Take(), decoderMay ? c.decoderRecord + "\n" : "");
        EXPECT_EQ(c.call(encoder), encoderMay || watermark);
        EXPECT_EQ(m_encoderLib.Take(), encoderMay ? c.encoderRecord + "\n" : "");
    }

    // The library's own failure is reported.
    m_decoderLib.fail("CFHD_DecodeSample");
    // The same arguments succeeded in the table above, so the false result here can only come from
    // the library's answer.
    EXPECT_FALSE(decoder.CFHD_DecodeSample(sample, 8, frame, 3840));
}

// A plain TEST, not a CineformTest, so the recorder folder is not in place and the empty folder is
// the one searched.
TEST(DynlibCineform, WithoutTheLibraryNothingOpens) {
    TempDir empty;
    ASSERT_TRUE(empty.ok());
    ProgramFolder folder(empty.path());
    for (int32_t base : {DynlibCineform::kKeyEncoder, DynlibCineform::kKeyDecoder}) {
        DynlibCineform cineform;
        EXPECT_FALSE(cineform.Open(Key(base)));
        EXPECT_FALSE(cineform.IsLoaded());
        uint8_t frame[4];
        // With nothing loaded, wrappers of either kind answer false, and so does
        // CFHD_OpenMetadata, which both an encoder and a decoder may otherwise use.
        EXPECT_FALSE(cineform.CFHD_EncodeSample(frame, 4));
        EXPECT_FALSE(cineform.CFHD_DecodeSample(frame, 4, frame, 4));
        void* metadata = nullptr;
        EXPECT_FALSE(cineform.CFHD_OpenMetadata(&metadata));
    }
}

}  // namespace
