// The common loader: where candidates are looked for (never the working
// directory), the candidate walk, entry lookup and its cache.
#include "streams/dynlib/dynlib.h"
#include "streams/dynlib/dynlibdnxhd.h"
#include "streams/dynlib/dynlibff.h"
#include "streams/dynlib/dynlibipp.h"
#include "streams/dynlib/dynlibmagick.h"
#include "streams/core/streamsresult.h"
#include "tests/streams/testlibs/dynlibtestutil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace dynlibtest;

namespace {

// A loader whose tables the test writes.
class TableLoader : public StreamsDynlib {
public:
    bool Open(const std::vector<StreamsDynlibCandidate>& candidates, int32_t key) {
        m_candidates = candidates;
        SetTables(kEntries, 3, m_candidates.data(), int32_t(m_candidates.size()));
        return Load(key);
    }

    static constexpr StreamsDynlibEntry kEntries[3] = {{"av_frame_alloc"}, {"no_such_entry_point"}, {"av_free"}};

private:
    std::vector<StreamsDynlibCandidate> m_candidates;
};

constexpr StreamsDynlibCandidate::Place kFile = StreamsDynlibCandidate::kFile;
constexpr StreamsDynlibCandidate::Place kSoname = StreamsDynlibCandidate::kSoname;

TEST(Dynlib, SonameCandidatesAreWalkedUntilOneLoads) {
    TableLoader loader;
    const std::vector<StreamsDynlibCandidate> candidates = {
        {0, "libmerrow-no-such-library.so.1", kSoname},
        {1, "libavcodec.so.59", kSoname},
        {0, "libavutil.so.57", kSoname},
        {0, "libavformat.so.59", kSoname},
    };
    ASSERT_TRUE(loader.Open(candidates, 0));
    EXPECT_EQ(loader.GetLoadedKey(), 0);
    EXPECT_NE(FileOf(loader.GetEntry(0)).find("libavutil.so.57"), std::string::npos);

    TableLoader none;
    EXPECT_FALSE(none.Open({{0, "libmerrow-no-such-library.so.1", kSoname}}, 0));
    EXPECT_FALSE(none.IsLoaded());
    EXPECT_EQ(none.GetLoadedKey(), -1);
    EXPECT_FALSE(none.Open(candidates, 5));  // no candidate has that key
}

TEST(Dynlib, EntryLookupAnswersNullOutsideTheTableAndForMissingNames) {
    TableLoader loader;
    EXPECT_EQ(loader.GetEntry(0), nullptr) << "nothing loaded";
    ASSERT_TRUE(loader.Open({{0, "libavutil.so.57", kSoname}}, 0));

    struct Case {
        int32_t index;
        bool found;
    };
    const Case cases[] = {{-1, false}, {0, true}, {1, false}, {2, true}, {3, false}, {64, false}, {1000, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(loader.GetEntry(c.index) != nullptr, c.found) << "index " << c.index;
    }
    EXPECT_EQ(loader.GetEntry(0), loader.GetEntry(0));

    loader.Unload();
    EXPECT_FALSE(loader.IsLoaded());
    EXPECT_EQ(loader.GetLoadedKey(), -1);
    EXPECT_EQ(loader.GetEntry(0), nullptr) << "no address outlives the library";
}

// Where a loader looks for a library file: the program's folder, then its
// lib/ subfolder; a file that exists but does not load ends the search.
TEST(Dynlib, FileCandidatesResolveAgainstTheProgramFolder) {
    const std::string good = TestLibs("dnxhd") + "/" + DnxHdName();
    struct Case {
        const char* name;
        std::vector<std::string> goodCopies;  // relative to the program folder
        std::vector<std::string> junk;        // files that are no library
        const char* loadedFrom;               // nullptr: nothing loads
    };
    const Case cases[] = {
        {"program folder", {"NAME"}, {}, "NAME"},
        {"lib subfolder", {"lib/NAME"}, {}, "lib/NAME"},
        {"program folder first", {"NAME", "lib/NAME"}, {}, "NAME"},
        {"broken first file stops the search", {"lib/NAME"}, {"NAME"}, nullptr},
        {"nothing there", {}, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir program;
        ASSERT_TRUE(program.ok());
        ASSERT_TRUE(program.MakeFolder("lib"));
        auto place = [&](const std::string& relative) {
            std::string path = relative;
            path.replace(path.find("NAME"), 4, DnxHdName());
            return program.File(path);
        };
        for (const std::string& copy : c.goodCopies) ASSERT_TRUE(CopyFile(good, place(copy)));
        for (const std::string& file : c.junk) ASSERT_TRUE(WriteText(place(file), "not a library"));

        ProgramFolder folder(program.path());
        DynlibDnxHd dnx;
        const bool opened = dnx.Open(Key(DynlibDnxHd::kKey));
        EXPECT_EQ(opened, c.loadedFrom != nullptr);
        EXPECT_EQ(dnx.IsLoaded(), c.loadedFrom != nullptr);
        if (c.loadedFrom) {
            EXPECT_EQ(FileOf(dnx.GetEntry(DynlibDnxHd::kEncodeFrame)), place(c.loadedFrom));
            EXPECT_EQ(dnx.GetLoadedKey(), Key(DynlibDnxHd::kKey));
        }
    }
}

// A library loaded again may land elsewhere; an address kept from the first
// load would jump into freed memory.
TEST(Dynlib, ReloadingResolvesEntriesAfresh) {
    TempDir first;
    TempDir second;
    ASSERT_TRUE(first.ok() && second.ok());
    const std::string good = TestLibs("dnxhd") + "/" + DnxHdName();
    ASSERT_TRUE(CopyFile(good, first.File(DnxHdName())));
    ASSERT_TRUE(CopyFile(good, second.File(DnxHdName())));

    // Held here, the first copy stays mapped, so the second cannot land at
    // the same addresses and hide a stale one.
    Library holdFirst(first.File(DnxHdName()));
    ASSERT_TRUE(holdFirst.ok());
    DynlibDnxHd dnx;
    {
        ProgramFolder folder(first.path());
        ASSERT_TRUE(dnx.Open(Key(DynlibDnxHd::kKey)));
        EXPECT_EQ(FileOf(dnx.GetEntry(DynlibDnxHd::kEncodeFrame)), first.File(DnxHdName()));
    }
    ProgramFolder folder(second.path());
    // Opened again without Unload: the first library is torn down and freed.
    ASSERT_TRUE(dnx.Open(Key(DynlibDnxHd::kKey)));
    EXPECT_EQ(FileOf(dnx.GetEntry(DynlibDnxHd::kEncodeFrame)), second.File(DnxHdName()));
    uint8_t frame[16] = {};
    uint8_t packed[64];
    uint32_t size = 0;
    ASSERT_TRUE(dnx.dnxhdSetCompressionID(1237));
    ASSERT_TRUE(dnx.dnxhdSetInputOutputDataTypes(1));
    EXPECT_TRUE(dnx.dnxhdEncodeFrame(frame, packed, sizeof frame, sizeof packed, &size));
}

// A file of a candidate's name in the working directory is never loaded,
// whether the candidate is a file of the program's folder or a soname.
TEST(Dynlib, NothingIsLoadedFromTheWorkingDirectory) {
    TempDir cwd;
    TempDir program;  // empty: no candidate file exists there
    ASSERT_TRUE(cwd.ok() && program.ok());
    ASSERT_TRUE(cwd.MakeFolder("lib"));
    const std::string dnxhd = TestLibs("dnxhd") + "/" + DnxHdName();
    // Decoys: real, loadable libraries under the candidates' names.
    for (const std::string& name : {DnxHdName(), "lib/" + DnxHdName(), IppName(),
                                    std::string("libMagickWand-6.Q16.so.6"), std::string("libavformat.so.59")}) {
        ASSERT_TRUE(CopyFile(dnxhd, cwd.File(name))) << name;
    }
    WorkingDirectory here(cwd.path());
    ASSERT_TRUE(here.ok());
    ProgramFolder folder(program.path());

    DynlibDnxHd dnx;
    EXPECT_FALSE(dnx.Open(Key(DynlibDnxHd::kKey)));
    DynlibIpp ipp;
    EXPECT_FALSE(ipp.Open(Key(DynlibIpp::kKey)));
    EXPECT_FALSE(dnx.FileExists(DnxHdName().c_str()));
    EXPECT_TRUE(dnx.FileExists(cwd.File(DnxHdName()).c_str())) << "an absolute path is taken as written";

    DynlibMagick magick;
    ASSERT_TRUE(magick.Open(Key(DynlibMagick::kKeyWand)));
    EXPECT_EQ(FileOf(magick.GetEntry(DynlibMagick::kNewMagickWand)).rfind(cwd.path(), 0), std::string::npos);
    EXPECT_NE(magick.GetEntry(DynlibMagick::kNewMagickWand), nullptr);
    DynlibFF avformat;
    ASSERT_TRUE(avformat.Open(Key(DynlibFF::kKeyAvFormat)));
    EXPECT_EQ(FileOf(avformat.GetEntry(DynlibFF::kAvReadFrame)).rfind(cwd.path(), 0), std::string::npos);
}

TEST(Dynlib, ProgramFolderIsTheRunningProgramsFolder) {
    StreamsDynlib::SetProgramFolderForTesting(nullptr);
    const std::string folder = StreamsDynlib::ProgramFolder();
    ASSERT_FALSE(folder.empty());
    struct stat info;
    EXPECT_EQ(stat((folder + "/streams_tests").c_str(), &info), 0) << folder;
}

// A library that is missing disables only what needs it, and reaches the
// caller as STREAMS_NO_LIBRARY.
TEST(Dynlib, AMissingLibraryDisablesOnlyItsOwnFeature) {
    TempDir empty;
    ASSERT_TRUE(empty.ok());
    ProgramFolder folder(empty.path());

    DynlibDnxHd dnx;
    EXPECT_FALSE(dnx.Open(Key(DynlibDnxHd::kKey)));
    DynlibIpp ipp;
    EXPECT_FALSE(ipp.Open(Key(DynlibIpp::kKey)));

    DynlibFF avformat, avcodec, swscale, avutil;
    DynlibFF* all[DynlibFF::kLibraryCount] = {&avformat, &avcodec, &swscale, &avutil};
    EXPECT_EQ(DynlibFF::OpenAll(all, StreamsBase().Is64Bit()), STREAMS_OK);
    DynlibMagick magick;
    EXPECT_TRUE(magick.Open(Key(DynlibMagick::kKeyWand)));
}

}  // namespace
