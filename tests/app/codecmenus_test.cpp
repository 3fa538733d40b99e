// The capture setup's menus from the real registry and the shared codec
// pack of the service object with the build's codec libraries: file types,
// the codec menus of each raster as tables of titles and items, and every
// offered codec made to encode one frame through that pack.
#include "app/capture/codecmenus.h"
#include "app/services/datasingleton.h"
#include "app/widgets/qovmenu.h"
#include "streams/clip/streamsclip.h"
#include "streams/clip/streamspack.h"
#include "streams/records/datacodecfeatures.h"
#include "streams/records/datamediafeatures.h"
#include "streams/records/datapack.h"
#include "streams/records/datavideoimage.h"
#include "streams/values/fourcc.h"
#include "system/mediaformat.h"

#include "tests/app/support/qstringprinter.h"

#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using QMR::CaptureMenuItem;
using QMR::CodecMenuKind;

// Indices for QOVVideoFormat, from which the tests take the width and height of a raster.
constexpr int kFormat525i2997 = 2;
constexpr int kFormat720p5994 = 14;
constexpr int kFormat1080i2997 = 17;  // 1080i59.94 by its field rate
constexpr int kNoCard = 0;            // 1 x 1

// The registry and the codec features are queried once and shared by the tests in this suite,
// which read them without changing them. The codec preferences are shared state too, so a test
// that sets them has to clear them again.
class CodecMenus : public testing::Test {
protected:
    static void SetUpTestSuite() {
        registry = new StreamsDataMediaFeatures;
        StreamsClip clip;
        // The clip object is needed just to fill the registry, and 0 means success. A failed
        // ASSERT leaves this function early, with the later pointers still null.
        ASSERT_EQ(clip.Query(registry), 0);
        codecs = new StreamsDataCodecFeatures;
        ASSERT_EQ(QmrDataSingleton::queryCodecFeatures(codecs), 0);
        pack = QmrDataSingleton::codecPack();
    }
    // The pack is not deleted here because it belongs to the service object. Deleting the other
    // two is harmless even if the setup stopped early, as they start out null.
    static void TearDownTestSuite() {
        delete codecs;
        delete registry;
    }

    // The parser index of a file type by its menu text.
    static int toolkitOf(const QString& type) {
        for (const CaptureMenuItem& item : QMR::fileTypeMenuItems(*registry)) {
            if (item.text == type) return item.data.value(QMR::FileTypeKey::Toolkit).toInt();
        }
        // A text that is not in the menu gives -1, which menu() hands on as the parser index.
        return -1;
    }

    static QList<CaptureMenuItem> menu(const QString& type, int videoFormat, CodecMenuKind kind) {
        // The format is reduced to width and height before the menu is built, so the frame rate
        // plays no part. That is why the 1080 menu lists DVCPRO HD at both 50 and 60, and the 720
        // menu does the same.
        const QOVVideoFormat format(videoFormat);
        return QMR::codecMenuItems(*registry, toolkitOf(type), *codecs, format.GetWidth(), format.GetHeight(), kind);
    }

    // Titles and items in menu order, a title marked by its dashes.
    static QStringList texts(const QList<CaptureMenuItem>& items) {
        QStringList out;
        for (const CaptureMenuItem& item : items) {
            // Checked here so that each menu turned into texts also has its title flags tested. It
            // is an EXPECT because an ASSERT can't be used in a function that returns a value.
            EXPECT_EQ(item.title, item.text.startsWith("- ")) << item.text.toStdString();
            out << item.text;
        }
        return out;
    }

    static StreamsDataMediaFeatures* registry;
    static StreamsPack* pack;
    static StreamsDataCodecFeatures* codecs;
};

// Null until the suite's setup runs, which keeps the deletes in the teardown valid if that setup
// fails part way.
StreamsDataMediaFeatures* CodecMenus::registry = nullptr;
StreamsPack* CodecMenus::pack = nullptr;
StreamsDataCodecFeatures* CodecMenus::codecs = nullptr;

TEST_F(CodecMenus, FileTypesOfTheFourWriters) {
    const QList<CaptureMenuItem> items = QMR::fileTypeMenuItems(*registry);
    // This has to be an ASSERT: the loop below indexes the rows by item, and a longer menu would
    // read past their end.
    ASSERT_EQ(texts(items), QStringList({"BMP File", "DPX File", "MOV File", "Targa File"}));
    const struct {
        const char* ext;
        bool sequence;
        const char* writer;
        // The label is the menu text without " File", not the extension in capitals: "Targa File"
        // gives "Targa" although its extension is "tga".
        const char* label;
    } rows[] = {{"bmp", true, "StreamsFileBmp", "BMP"},
                {"dpx", true, "StreamsFileDpx", "DPX"},
                {"mov", false, "StreamsFileMov", "MOV"},
                {"tga", true, "StreamsFileTga", "Targa"}};
    for (int i = 0; i < items.size(); ++i) {
        const QVariantMap& data = items[i].data;
        EXPECT_EQ(data.value(QMR::FileTypeKey::Extension).toString(), rows[i].ext);
        EXPECT_EQ(data.value(QMR::FileTypeKey::IsSequence).toBool(), rows[i].sequence);
        EXPECT_EQ(data.value(QMR::FileTypeKey::ToolkitName).toString(), rows[i].writer);
        // The data repeats the menu text, so a type can be recognised from the data alone.
        EXPECT_EQ(data.value(QMR::FileTypeKey::Type).toString(), items[i].text);
        EXPECT_EQ(QMR::fileTypeLabelText(items[i].text), rows[i].label);
    }
}

// What each raster offers in MOV: the codecs that fit it under their
// providers (no QuickTime encoder makes a code the list allows, and
// Video for Windows stays out of MOV), then MOV's own formats. The DNxHD
// node's 1080i and 1080p encoders carry the same item data (format,
// codec, raster, passbacks), so the second is the first again and left
// out; the frame's field order decides which the pack codes.
TEST_F(CodecMenus, MovVideoMenuPerRaster) {
    // Appended to each row below, because MOV's own formats come last and do not depend on the
    // raster.
    const QStringList builtIn = {"- Built In -", "10 bit BE RGB", "10 bit YCbCr", "8 bit YCbCr"};
    // The Avid codecs show up at 1080 and 720 lines and not at 525, where DV25 and DVCPRO50 take
    // the place of DVCPRO HD. CineForm is offered even for the 1 x 1 raster. A provider with
    // nothing that fits loses its title as well, as "- Avid DNX -" does in the last two rows.
    const struct {
        int format;
        QStringList items;
    } rows[] = {
        {kFormat1080i2997,
         QStringList{"- Avid DNX -", "AVID DNxHD 1080i 145Mbit", "- Cineform -", "Cineform Encoder",
                     "- Mainconcept -", "MC DVCPRO HD 1080i50", "MC DVCPRO HD 1080i60"} +
             builtIn},
        {kFormat720p5994,
         QStringList{"- Avid DNX -", "AVID DNxHD 720p 145Mbit", "- Cineform -", "Cineform Encoder", "- Mainconcept -",
                     "MC DVCPRO HD 720p50", "MC DVCPRO HD 720p60"} +
             builtIn},
        {kFormat525i2997,
         QStringList{"- Cineform -", "Cineform Encoder", "- Mainconcept -", "MC DV25 NTSC", "MC DVCPRO50 NTSC"} +
             builtIn},
        {kNoCard, QStringList{"- Cineform -", "Cineform Encoder"} + builtIn},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(texts(menu("MOV File", row.format, CodecMenuKind::Video)), row.items)
            << QOVVideoFormat(row.format).GetName();
    }
}

TEST_F(CodecMenus, ImageSequenceAndSoundMenus) {
    // The three image sequence types share this sound list. MOV adds 32 bit float to it.
    const QStringList wavSound = {"16 bit LE PCM", "24 bit LE PCM", "32 bit LE PCM"};
    const struct {
        const char* type;
        QStringList video;
        QStringList sound;
    } rows[] = {
        {"MOV File", {}, {"16 bit LE PCM", "24 bit LE PCM", "32 bit LE PCM", "32 bit LE float PCM"}},
        {"DPX File", {"10 bit BE RGB"}, wavSound},
        {"BMP File", {"8 bit BGR", "8 bit BGRA"}, wavSound},
        {"Targa File", {"8 bit BGR", "8 bit BGRA"}, wavSound},
    };
    for (const auto& row : rows) {
        // An empty list means that the video menu is not compared here, not that it should be
        // empty. MOV's is covered raster by raster in MovVideoMenuPerRaster.
        if (!row.video.isEmpty()) {
            EXPECT_EQ(texts(menu(row.type, kFormat1080i2997, CodecMenuKind::Video)), row.video) << row.type;
        }
        EXPECT_EQ(texts(menu(row.type, kFormat1080i2997, CodecMenuKind::Audio)), row.sound) << row.type;
    }
    const QList<CaptureMenuItem> sound = menu("MOV File", kFormat1080i2997, CodecMenuKind::Audio);
    // The first sound item is 16 bit little-endian PCM, whose code is 'sowt'. It needs no codec,
    // so -1 stands in the codec number's place.
    EXPECT_EQ(sound[0].data, QMR::makeCodecItemData(StreamsFourccCode("sowt"), -1, 0, 0, false, false, ""));
}

TEST_F(CodecMenus, ItemDataNamesTheCodecAndItsRaster) {
    const QList<CaptureMenuItem> items = menu("MOV File", kFormat1080i2997, CodecMenuKind::Video);
    QVariantMap dnxhd;
    QVariantMap dvcpro;
    QVariantMap plain;
    // Items are found by their text. One that is missing leaves its map empty, and the format
    // checks below then fail because an absent value reads as 0.
    for (const CaptureMenuItem& item : items) {
        if (item.text == "AVID DNxHD 1080i 145Mbit") dnxhd = item.data;
        if (item.text == "MC DVCPRO HD 1080i60") dvcpro = item.data;
        if (item.text == "10 bit YCbCr") plain = item.data;
    }
    EXPECT_EQ(dnxhd.value("format").toUInt(), StreamsFourccCode("AVdn"));
    EXPECT_EQ(dnxhd.value("flag").toString(), "x=1920;y=1080;xprime=1920;yprime=1080");
    EXPECT_EQ(dnxhd.value("about_avail").toBool(), false);
    EXPECT_EQ(dvcpro.value("format").toUInt(), StreamsFourccCode("dvh6"));
    // The flag holds two sizes: x and y are what the encoder is fed, xprime and yprime the raster
    // it stands for. DVCPRO HD codes 1280 samples across for a 1920 raster, while DNxHD above has
    // 1920 in both.
    EXPECT_EQ(dvcpro.value("flag").toString(), "x=1280;y=1080;xprime=1920;yprime=1080");
    EXPECT_GE(dnxhd.value("codec_num").toInt(), 0);
    // The codec number is what the pack is later given to choose an encoder, so two codecs must
    // not share one.
    EXPECT_NE(dnxhd.value("codec_num"), dvcpro.value("codec_num"));
    // An uncompressed format carries -1 for the codec and an empty flag. The whole map is
    // compared, so a key with an unexpected value fails too.
    EXPECT_EQ(plain, QMR::makeCodecItemData(StreamsFourccCode("v210"), -1, 0, 0, false, false, ""));
    // A key added to the item data changes this count.
    EXPECT_EQ(plain.size(), 7);
}

// Every compressed item of every raster, asked of the pack as the capture
// asks it (its codec preferred for its format), encodes one '2vuy' frame of
// the size its flag names (the raster when it names none). This build codes
// no CineForm at 720 x 486: the one known exception.
TEST_F(CodecMenus, EveryOfferedCodecEncodesAFrame) {
    for (int format : {kFormat1080i2997, kFormat720p5994, kFormat525i2997}) {
        const QOVVideoFormat raster(format);
        for (const CaptureMenuItem& item : menu("MOV File", format, CodecMenuKind::Video)) {
            // Titles and uncompressed formats have no codec number and are skipped. The default of
            // -1 covers data that lacks the key.
            const int codec = item.data.value(QMR::CodecItemKey::CodecNumber, -1).toInt();
            if (item.title || codec < 0) continue;
            const uint32_t fourcc = item.data.value(QMR::CodecItemKey::Format).toUInt();
            const QRegularExpressionMatch size =
                QRegularExpression("^x=(\\d+);y=(\\d+);").match(item.data.value(QMR::CodecItemKey::Flag).toString());
            ASSERT_TRUE(size.hasMatch()) << item.text.toStdString();
            // A 0 in the flag means no size of its own and falls back to the raster. With
            // x=1280;y=1080 the frame is made 1280 wide even though the raster is 1920.
            const int width = size.captured(1).toInt() ? size.captured(1).toInt() : raster.GetWidth();
            const int height = size.captured(2).toInt() ? size.captured(2).toInt() : raster.GetHeight();

            StreamsDataPack preferences;
            preferences.SetType64N(StreamsDataPack::Codec, codec, 0);
            preferences.SetType64N(StreamsDataPack::Fourcc, fourcc, 0);
            // The preferences act on the one pack the whole program shares and stay in force until
            // they are replaced. They therefore have to be set again for each item before Do is
            // called.
            ASSERT_EQ(QmrDataSingleton::setCodecSettings(&preferences), 0);
            StreamsDataVideoImage in;
            in.SetType64(StreamsDataVideoImage::Width, width);
            in.SetType64(StreamsDataVideoImage::Height, height);
            in.SetType64(StreamsDataVideoImage::PixelFormat, StreamsFourccCode("2vuy"));
            // '2vuy' takes two bytes a pixel: a 1920 x 1080 frame has rows of 3840 bytes and
            // 4147200 bytes in all.
            in.SetType64(StreamsDataVideoImage::RowBytes, int64_t(width) * 2);
            in.SetType64(StreamsDataVideoImage::Size, int64_t(width) * 2 * height);
            auto* bytes = static_cast<uint8_t*>(in.GetPicture());
            // Each step writes one pixel as a chroma byte followed by a luma byte. Chroma stays at
            // the neutral 0x80, and luma climbs from 16 to 215 over 200 pixels and starts again,
            // which keeps it in video range and gives the encoder some detail to code.
            for (int64_t i = 0; i < int64_t(width) * 2 * height; i += 2) {
                bytes[i] = 0x80;
                bytes[i + 1] = uint8_t(0x10 + (i / 2) % 200);
            }
            StreamsDataVideoImage out;
            // The output record names just the wanted format. The encoder has to supply the size,
            // which is checked below.
            out.SetType64(StreamsDataVideoImage::PixelFormat, fourcc);
            const int result = pack->Do(&in, &out);
            const bool knownLimit = item.text == "Cineform Encoder" && format == kFormat525i2997;
            if (knownLimit) {
                // The known failure is asserted and not skipped, so the test speaks up as soon as
                // the exception is no longer needed. The output checks don't apply to a frame that
                // was not coded.
                EXPECT_NE(result, 0) << "CineForm now codes 720 x 486: the known limit can go";
                continue;
            }
            EXPECT_EQ(result, 0) << item.text.toStdString() << " at " << raster.GetName();
            EXPECT_GT(out.GetType64(StreamsDataVideoImage::Size), 0) << item.text.toStdString();
            // The format must still be the one asked for, which shows that the pack did not answer
            // with another codec's output.
            EXPECT_EQ(uint32_t(out.GetType64(StreamsDataVideoImage::PixelFormat)), fourcc);
        }
    }
    // Empty preferences replace those of the last item, so that later users of the shared pack
    // don't inherit its codec.
    StreamsDataPack none;
    QmrDataSingleton::setCodecSettings(&none);
}

TEST_F(CodecMenus, FilledMenusAndTheBestItem) {
    QovMenu menu;
    // Connected before the menu is filled, to show that filling neither selects an item nor
    // announces a change. The choice is left to bestMenuItem.
    QSignalSpy changes(&menu, &QovMenu::currentIndexChanged);
    // The local variable hides the fixture's function of the same name, hence the "this->".
    QMR::fillCaptureMenu(menu, this->menu("MOV File", kFormat1080i2997, CodecMenuKind::Video));
    EXPECT_EQ(changes.size(), 0);
    EXPECT_EQ(menu.currentIndex(), -1);
    // The 1080 menu: three provider titles with four codecs under them, then the built-in title
    // with three formats.
    ASSERT_EQ(menu.count(), 11);
    EXPECT_FALSE(menu.isItemEnabled(0));
    EXPECT_TRUE(menu.isItemEnabled(1));

    const int pixel2vuy = StreamsFourcc(StreamsFourccCode("2vuy")).GetPixelFormat();
    const int pixelV210 = StreamsFourcc(StreamsFourccCode("v210")).GetPixelFormat();
    const int pixelBgra = StreamsFourcc(StreamsFourccCode("BGRA")).GetPixelFormat();
    const int pixelR10k = StreamsFourcc(StreamsFourccCode("R10k")).GetPixelFormat();
    // These texts have to match the menu's item texts exactly, because the choice by pixel format
    // is made by looking for the text in the menu.
    EXPECT_EQ(QMR::videoFormatTextForPixelFormat(pixelV210), "10 bit YCbCr");
    EXPECT_EQ(QMR::videoFormatTextForPixelFormat(pixelBgra), "8 bit BGRA");
    EXPECT_EQ(QMR::videoFormatTextForPixelFormat(pixelR10k), "10 bit BE RGB");
    EXPECT_EQ(QMR::videoFormatTextForPixelFormat(pixel2vuy), "8 bit YCbCr");

    // The remembered codec goes first, then the last one used, then the format matching the pixel
    // format. The fourth row has a match for each and takes the remembered one; the fifth takes
    // the last used although v210 would match too. Where the matching format is not offered, as
    // with BGRA, the choice is "8 bit YCbCr".
    const struct {
        const char* memory;
        const char* last;
        int pixelFormat;
        const char* chosen;
    } rows[] = {
        {"not-found", "", pixel2vuy, "8 bit YCbCr"},
        {"not-found", "", pixelV210, "10 bit YCbCr"},
        {"not-found", "", pixelBgra, "8 bit YCbCr"},  // MOV offers no BGRA
        {"AVID DNxHD 1080i 145Mbit", "10 bit YCbCr", pixelV210, "AVID DNxHD 1080i 145Mbit"},
        {"not-found", "Cineform Encoder", pixelV210, "Cineform Encoder"},
        {"- Avid DNX -", "", pixel2vuy, "8 bit YCbCr"},  // a title is never chosen
    };
    for (const auto& row : rows) {
        // The result is an index into this menu, so its text is compared; the rows then don't
        // depend on item positions.
        const int best = QMR::bestMenuItem(menu, QMR::videoCodecCandidates(row.memory, row.last, row.pixelFormat));
        EXPECT_EQ(menu.itemText(best), row.chosen) << row.memory << " / " << row.last;
    }

    QovMenu titlesOnly;
    QMR::fillCaptureMenu(titlesOnly, {{"- A -", {}, true}, {"x", {}, false}});
    // No candidate matches here, so the search falls back to the first item that can be selected,
    // passing over the title at 0.
    EXPECT_EQ(QMR::bestMenuItem(titlesOnly, QMR::audioCodecCandidates("not-found", "")), 1) << "first enabled";
    QovMenu empty;
    // With nothing to choose from, the result is -1 and not 0, so a caller can't take it for a
    // first item.
    EXPECT_EQ(QMR::bestMenuItem(empty, QMR::audioCodecCandidates("not-found", "")), -1);
}

// Each text goes through both functions, to show where they differ. The video one drops the
// maker's name, while the audio one leaves codec names alone and shortens "float PCM" to "fPCM".
// Both turn " bit" into "b".
TEST(CodecMenuLabels, ShortNames) {
    const struct {
        const char* text;
        const char* video;
        const char* audio;
    } rows[] = {
        {"10 bit YCbCr", "10b YCbCr", "10b YCbCr"},
        {"AVID DNxHD 1080i 145Mbit", "DNxHD 145Mbit", "AVID DNxHD 1080i 145Mbit"},
        {"MC DVCPRO HD 720p60", "DVCPRO HD 60", "MC DVCPRO HD 720p60"},
        {"MC DVCPRO HD 1080i60", "DVCPRO HD ", "MC DVCPRO HD 1080i60"},
        {"Cineform Encoder", "Cineform", "Cineform Encoder"},
        {"Apple ProRes 422", "ProRes 422", "Apple ProRes 422"},
        {"8 bit Uncompressed", "8b YCbCr", "8b Uncompressed"},
        {"32 bit LE float PCM", "32b LE float PCM", "32b LE fPCM"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(QMR::shortVideoCodecName(row.text), row.video) << row.text;
        EXPECT_EQ(QMR::shortAudioCodecName(row.text), row.audio) << row.text;
    }
}

}  // namespace
