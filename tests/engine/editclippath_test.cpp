// The file a capture line writes, which the engine opens and the batch
// capture reports, asks about and deletes.
#include "engine/editline.h"

#include "streams/records/dataedit.h"
#include "streams/records/dataedl.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Builds a one-line list and its settings from each table row, has EditClipPath combine them, and
// compares the resulting text with the expected path.
TEST(EditClipPath, NameFolderAndExtension) {
    struct Case {
        const char* name;
        const char* listFolder;
        const char* extension;
        const char* path;
    };
    // The extension is added unless the name already ends in a dot and that extension, in either
    // case: "promov" becomes "promov.mov", and "take.mov" with "dpx" becomes "take.mov.dpx". An
    // empty name falls back to the line number, here 0.
    const Case cases[] = {
        {"CLIP.MOV", "", "mov", "/cap/CLIP.MOV"},
        {"clip.mov", "", ".MOV", "/cap/clip.mov"},
        {"promov", "", "mov", "/cap/promov.mov"},
        {"take.mov", "", "dpx", "/cap/take.mov.dpx"},
        {"shot", "/list/", "mov", "/list/shot.mov"},
        {"shot", "/list", "mov", "/list/shot.mov"},
        {"/abs/deck.mov", "", "mov", "/abs/deck.mov"},
        {"", "", "mov", "/cap/0.mov"},
        {"plain", "", "", "/cap/plain"},
    };
    for (const Case& c : cases) {
        StreamsDataEdl list;
        list.SetTypePathN(StreamsDataEdl::ClipName, StreamsPath(c.name), 0);
        list.SetTypePathN(StreamsDataEdl::Text17, StreamsPath(c.listFolder), 0);
        StreamsDataEdit settings;
        // The fallback folder: a folder on the line itself replaces it, and an absolute name
        // bypasses it.
        settings.SetTypePath(StreamsDataEdit::ClipName, StreamsPath("/cap/"));
        settings.SetTypePath(StreamsDataEdit::SecondName, StreamsPath(c.extension));
        char text[512] = {};
        EditClipPath(list, 0, settings).Get(text, sizeof(text));
        EXPECT_EQ(std::string(text), c.path) << c.name << " + " << c.extension;
    }
}

}  // namespace
