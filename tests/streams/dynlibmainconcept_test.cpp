// The DV100 loader against a recording stand-in: the encoder or decoder is
// created and ended with the object, and each call reaches only its own
// kind of object.
#include "streams/dynlib/dynlibmainconcept.h"
#include "tests/streams/testlibs/dynlibtestutil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace dynlibtest;

namespace {

// Opens the recording library next to the loader under test and fetches its controls. A test
// asserts the pointers it needs before it uses them.
struct Recorder {
    explicit Recorder(const std::string& path) : library(path) {
        record = library.Get<const char* (*)()>("recorderRecord");
        clear = library.Get<void (*)()>("recorderClear");
        fail = library.Get<void (*)(const char*)>("recorderFail");
        setResult = library.Get<void (*)(int32_t)>("recorderSetResult");
    }
    // The text is copied before clear runs, because record hands out a pointer into the library's
    // own memory. Each call thus returns only what was recorded since the last one.
    std::string Take() {
        std::string text = record();
        clear();
        return text;
    }
    Library library;
    const char* (*record)() = nullptr;
    void (*clear)() = nullptr;
    void (*fail)(const char*) = nullptr;
    void (*setResult)(int32_t) = nullptr;
};

std::string Pointer(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

// The recorder prints this in hex without a prefix, as 55595659; the 0x442 passed to the encoder
// likewise appears as 442.
constexpr uint32_t kUYVY = 0x55595659;

TEST(DynlibMainConcept, EncoderAndDecoderCallOnlyTheirOwnEntryPoints) {
    ProgramFolder folder(TestLibs("recorder"));
    Recorder decoderLib(TestLibs("recorder") + "/libmc_dec_dv100.so");
    Recorder encoderLib(TestLibs("recorder") + "/libmc_enc_dv100.so");
    ASSERT_TRUE(decoderLib.record && encoderLib.record && decoderLib.setResult && encoderLib.setResult);
    // The record belongs to the loaded library, not to the test, so anything left from earlier
    // calls is dropped first.
    decoderLib.clear();
    encoderLib.clear();
    uint8_t source[16] = {};
    uint8_t target[16] = {};
    const std::string s = Pointer(source);
    const std::string t = Pointer(target);
    int32_t width = 0, height = 0;
    uint32_t format = 0;

    {
        // The decoder lives in a block of its own so that its destructor runs in mid-test and
        // DVDoneDec can be checked right after it.
        DynlibMainConcept decoder;
        ASSERT_TRUE(decoder.Open(Key(DynlibMainConcept::kKeyDecoder)));
        EXPECT_TRUE(decoder.IsDecoder());
        EXPECT_EQ(decoderLib.Take(), "DVNewDec\n");

        // A result other than 0 separates an answer from the library from the 0 a wrapper gives
        // when it makes no call.
        decoderLib.setResult(1);
        EXPECT_EQ(decoder.DVDecompressBuffer(source, 16, target, 2880, 1440, 1080, 0, kUYVY, 0, 0), 1);
        EXPECT_EQ(decoderLib.Take(),
                  "DVDecompressBuffer 0xd5dec " + s + " 16 " + t + " 2880 1440 1080 0 55595659 0 0\n");
        EXPECT_EQ(decoder.DVGetInfoEx(source, 16, &width, &height, &format), 1);
        EXPECT_EQ(width, 1440);
        EXPECT_EQ(decoderLib.Take(), "DVGetInfoEx " + s + " 16\n");
        EXPECT_EQ(decoder.DVCompressBuffer(source, 2880, target, 16, 1440, 1080, 0, 0x442, kUYVY, 0, 0), 0);
        EXPECT_EQ(decoderLib.Take(), "") << "a decoder does not encode";
    }
    EXPECT_EQ(decoderLib.Take(), "DVDoneDec 0xd5dec\n");

    DynlibMainConcept encoder;
    ASSERT_TRUE(encoder.Open(Key(DynlibMainConcept::kKeyEncoder)));
    EXPECT_FALSE(encoder.IsDecoder());
    EXPECT_EQ(encoderLib.Take(), "DVNewEnc\n");
    // An encoder's answer must come through whole, so a large number is used instead of 1.
    encoderLib.setResult(144000);
    EXPECT_EQ(encoder.DVCompressBuffer(source, 2880, target, 1048576, 1440, 1080, 0, 0x442, kUYVY, 0, 0), 144000);
    EXPECT_EQ(encoderLib.Take(),
              "DVCompressBuffer 0xd5ec " + s + " 2880 " + t + " 1048576 1440 1080 0 442 55595659 0 0\n");
    EXPECT_EQ(encoder.DVDecompressBuffer(source, 16, target, 2880, 1440, 1080, 0, kUYVY, 0, 0), 0);
    EXPECT_EQ(encoder.DVGetInfoEx(source, 16, &width, &height, &format), 0);
    EXPECT_EQ(encoderLib.Take(), "") << "an encoder does not decode";
    // Unload ends the encoder explicitly, where the decoder above relied on its destructor. After
    // it the wrapper answers 0.
    encoder.Unload();
    EXPECT_EQ(encoderLib.Take(), "DVDoneEnc 0xd5ec\n");
    EXPECT_EQ(encoder.DVCompressBuffer(source, 2880, target, 16, 1440, 1080, 0, 0x442, kUYVY, 0, 0), 0);
}

TEST(DynlibMainConcept, FailedOpens) {
    ProgramFolder folder(TestLibs("recorder"));
    Recorder decoderLib(TestLibs("recorder") + "/libmc_dec_dv100.so");
    ASSERT_TRUE(decoderLib.fail);
    decoderLib.clear();

    // Neither number is a key this loader knows, so Open must refuse it without loading anything.
    for (int32_t key : {4, -1}) {
        DynlibMainConcept dv;
        EXPECT_FALSE(dv.Open(key)) << key;
        EXPECT_FALSE(dv.IsLoaded()) << key;
    }
    // The library loads but its DVNewDec yields no decoder, so Open fails with a null handle.
    decoderLib.fail("DVNewDec");
    {
        DynlibMainConcept dv;
        EXPECT_FALSE(dv.Open(Key(DynlibMainConcept::kKeyDecoder)));
        EXPECT_EQ(dv.Handle(), nullptr);
    }
    // Read after the block, so the destructor has had its chance to make a wrong call.
    EXPECT_EQ(decoderLib.Take(), "DVNewDec\n") << "no DVDoneDec without a decoder";

    TempDir empty;
    ASSERT_TRUE(empty.ok());
    // Points the loader at an empty folder while the earlier one is still in scope; the newer
    // setting has to win.
    ProgramFolder none(empty.path());
    DynlibMainConcept missing;
    EXPECT_FALSE(missing.Open(Key(DynlibMainConcept::kKeyEncoder)));
    EXPECT_FALSE(missing.IsLoaded());
}

}  // namespace
