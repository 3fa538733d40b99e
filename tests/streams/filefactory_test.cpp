// The file-node factory and the media-features registry, with stand-in
// file nodes registered the way the file-format subsystem registers its
// own.
#include "streams/records/dataclip.h"
#include "streams/records/datafile.h"
#include "streams/records/datamedia.h"
#include "streams/records/datamediafeatures.h"
#include "streams/records/datavideoimage.h"
#include "streams/factory/filefactory.h"
#include "streams/io/iofile.h"
#include "streams/io/iofileunbuffered.h"
#include "streams/factory/mediafeaturesregistry.h"
#include "system/widetext.h"
#include "tests/streams/support/capturenode.h"
#include "tests/streams/support/scratchdir.h"
#include "tests/support/fakefilenode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Stand-ins for the file-format subsystem's nodes, by key.
FakeFileSpec Spec(const std::string& key) {
    // The table is built on the first call and only read afterwards. The keys mov and qt both
    // claim the extension "mov", so registering both gives the factory two candidates for one
    // file. The last string of an entry is the tag a file must carry for that node to read it, and
    // the trailing true, false of qt and ff makes nodes that read but refuse to write.
    static const std::map<std::string, FakeFileSpec> specs = {
        {"mov", {"StreamsFileMov", {{"mov", "MOV File", 0x2F, ""}}, "QOV MOV File Parser", {}, {}, "MOV1"}},
        {"qt",
         {"StreamsFileQt", {{"mov", "MOV File", 0x0E, ""}}, "QuickTime MOV File Parser", {}, {}, "QT01", true, false}},
        {"avi", {"StreamsFileAvi", {{"avi", "AVI File", 0x0F, ""}}, "", {}, {}, "AVI1"}},
        {"ff", {"StreamsFileFF", {{".mkv", "Matroska File", 0x02, ""}}, "", {}, {}, "FF01", true, false}},
        {"tga",
         {"StreamsFileTga", {{"tga", "Targa File", 0x83, ""}, {"targa", "Targa File", 0x83, ""}}, "", {}, {}, "TGA1"}},
    };
    // An unknown key throws std::out_of_range instead of yielding an empty spec. The result is a
    // copy, so a test may change fields such as canWrite or failAfterBytes without affecting later
    // tests.
    return specs.at(key);
}

// A clip that answers its settings, as the clip node does.
class TestClip : public StreamsLib {
public:
    TestClip() { SetName("StreamsClip"); }
    int Query(StreamsData* record) override {
        // Only the clip record is answered from the settings; other records go to the base class.
        if (IsRecord(record, "StreamsDataClip")) return settings.Query(record);
        return StreamsLib::Query(record);
    }
    // An extension and a class name belong together because they share the index n. Prefer(0,
    // "mov", "StreamsFileQt") fills slot 0 of both lists; a pair split over two indexes would no
    // longer be one preference.
    void Prefer(int n, const char* extension, const char* className) {
        settings.SetTypePathN(StreamsDataClip::Extensions, StreamsPath(extension), n);
        settings.SetTypePathN(StreamsDataClip::NodeNames, StreamsPath(className), n);
    }
    StreamsDataClip settings;
};

// Picks the node creations out of the shared event log, in order and with repeats: "new
// StreamsFileMov" gives "StreamsFileMov", while "failed StreamsFileMov" is dropped. Building the
// registry creates nodes too, so a test that counts only the factory's attempts must build first
// and clear the log after.
std::vector<std::string> Created() {
    std::vector<std::string> created;
    for (const std::string& e : FakeFileEvents()) {
        if (e.compare(0, 4, "new ") == 0) created.push_back(e.substr(4));
    }
    return created;
}

// Sets just one of the two direction flags and never resets the other, so each request should be a
// fresh record.
void FillRequest(StreamsDataFile& request, const std::string& path, bool write) {
    request.SetTypePath(StreamsDataFile::Path, StreamsPath(path.c_str()));
    request.SetType64(write ? StreamsDataFile::Write : StreamsDataFile::Read, 1);
}

// The caller owns the returned node, hence the unique_ptr at each call. The I/O node must already
// be open with the same request, and callers declare it before the node so that the node is
// destroyed first.
StreamsLib* Choose(StreamsLib* clip, const std::string& path, StreamsDataFile* request, StreamsDataMedia* media,
                   StreamsLib* io, int64_t* flags) {
    return ChooseStreamsFile(clip, StreamsPath(path.c_str()), request, media, io, flags);
}

// Copies the bytes so that a picture can be compared by value with an expected vector.
std::vector<uint8_t> PictureOf(const StreamsDataVideoImage& image) {
    return std::vector<uint8_t>(image.GetPicture(), image.GetPicture() + image.GetPictureSize());
}

// A null node gives the empty string, which is how a ChoiceCase says that nothing was chosen.
std::string NameOf(StreamsLib* node) {
    char name[260] = "";
    if (node) node->GetName(name, sizeof name);
    return name;
}

// One run of the factory: the nodes registered, the clip's preferences, and the outcome expected.
struct ChoiceCase {
    const char* file;
    const char* readTag;  // null: the file is written
    // The position in this list becomes the index n given to Prefer.
    std::vector<std::pair<const char*, const char*>> preferred;  // extension, class
    // Keys for Spec, in the order of registration, which need not be the order of the registry.
    std::vector<std::string> registered;
    const char* chosen;  // "" for none
    // Stays at -1 when no node is chosen, the value the test puts in beforehand.
    int64_t flags;
    // Every class created during the choice, failed attempts and repeats included, in order.
    std::vector<std::string> tried;
};

TEST(FileFactory, ChoosesReadersAndWritersByExtensionAndClassName) {
    // A preferred class is tried first, then the entries for the extension in registry order. With
    // tag "MOV1" and StreamsFileQt preferred, the Qt node is made and refuses the file, then
    // StreamsFileMov is made and reads it. A preference for another extension, or for a class that
    // was not registered, leaves no trace in the tried list. Extensions match without regard to
    // case, and the ff entry matches even though it is registered with a leading dot.
    const std::vector<ChoiceCase> cases = {
        {"clip.mov", nullptr, {}, {"mov", "qt", "avi"}, "StreamsFileMov", 0x2F, {"StreamsFileMov"}},
        {"CLIP.MOV", nullptr, {}, {"mov", "qt"}, "StreamsFileMov", 0x2F, {"StreamsFileMov"}},
        // Registry order, not the order of registration.
        {"clip.mov", nullptr, {}, {"qt", "mov"}, "StreamsFileMov", 0x2F, {"StreamsFileMov"}},
        // The preferred reader cannot write: every mov entry in turn.
        {"clip.mov", nullptr, {{"MOV", "StreamsFileQt"}}, {"mov", "qt"}, "StreamsFileMov", 0x2F,
         {"StreamsFileQt", "StreamsFileMov"}},
        {"clip.mov", "QT01", {{"mov", "StreamsFileQt"}}, {"mov", "qt"}, "StreamsFileQt", 0x0E, {"StreamsFileQt"}},
        {"clip.mov", "QT01", {}, {"mov", "qt"}, "StreamsFileQt", 0x0E, {"StreamsFileMov", "StreamsFileQt"}},
        {"clip.mov", "MOV1", {{"mov", "StreamsFileQt"}}, {"mov", "qt"}, "StreamsFileMov", 0x2F,
         {"StreamsFileQt", "StreamsFileMov"}},
        // Nobody reads it; the preferred one is tried in both passes.
        {"clip.mov", "XXXX", {{"mov", "StreamsFileQt"}}, {"mov", "qt"}, "", -1,
         {"StreamsFileQt", "StreamsFileMov", "StreamsFileQt"}},
        {"clip.mov", nullptr, {{"avi", "StreamsFileQt"}}, {"mov", "qt", "avi"}, "StreamsFileMov", 0x2F,
         {"StreamsFileMov"}},
        {"clip.mov", nullptr, {{"mov", "StreamsFileRed"}}, {"mov"}, "StreamsFileMov", 0x2F, {"StreamsFileMov"}},
        {"movie.mkv", "FF01", {}, {"mov", "ff"}, "StreamsFileFF", 0x02, {"StreamsFileFF"}},
        {"shot.targa", nullptr, {}, {"tga"}, "StreamsFileTga", 0x83, {"StreamsFileTga"}},
        {"clip.avi", nullptr, {}, {"mov", "qt"}, "", -1, {}},
        {"clip.xyz", nullptr, {}, {"mov"}, "", -1, {}},
        {"noextension", nullptr, {}, {"mov"}, "", -1, {}},
    };
    for (const ChoiceCase& c : cases) {
        const std::string what = std::string(c.file) + (c.readTag ? " read" : " written");
        SCOPED_TRACE(what);
        // Each case needs its own scope: the registry is built only once, so nodes from an earlier
        // case would otherwise still be there.
        FakeFileFactoryScope scope;
        ScratchDir dir;
        ASSERT_TRUE(dir.ok());
        for (const std::string& key : c.registered) ASSERT_EQ(STREAMS_OK, RegisterFakeFileNode(Spec(key)));
        // The order matters: register, build, then clear. The build makes a node of each class
        // itself, and those creations must not be counted as attempts.
        ASSERT_EQ(STREAMS_OK, BuildMediaRegistry());
        ClearFakeFileEvents();

        TestClip clip;
        for (size_t n = 0; n < c.preferred.size(); ++n) {
            clip.Prefer(int(n), c.preferred[n].first, c.preferred[n].second);
        }
        const std::string path = dir.File(c.file);
        // A case that reads needs a tagged file on disk before the I/O node opens it; a case that
        // writes starts without one.
        if (c.readTag) {
            ASSERT_TRUE(WriteEmptyFakeFile(path, c.readTag));
        }
        StreamsDataFile request;
        FillRequest(request, path, !c.readTag);
        StreamsIoFile io;
        ASSERT_EQ(STREAMS_OK, io.Open(&request));
        // Preset so that a choice that finds nothing can be told from one that reports flags.
        int64_t flags = -1;
        std::unique_ptr<StreamsLib> node(Choose(&clip, path, &request, nullptr, &io, &flags));
        EXPECT_EQ(c.chosen, NameOf(node.get()));
        EXPECT_EQ(c.flags, flags);
        // Compares the whole list, so one extra or missing attempt fails the case even if the
        // right node was chosen.
        EXPECT_EQ(c.tried, Created());
    }
}

TEST(FileFactory, CreatesOnlyTheClassesAddedByTheirExactNames) {
    FakeFileFactoryScope scope;
    EXPECT_EQ(nullptr, CreateStreamsFile(StreamsPath("StreamsFileMov"))) << "nothing added yet";
    ASSERT_EQ(STREAMS_OK, RegisterFakeFileNode(Spec("mov")));
    std::unique_ptr<StreamsLib> node(CreateStreamsFile(StreamsPath("StreamsFileMov")));
    // The cast also gives null for a null node, so this checks both that a node was made and that
    // it is the registered kind.
    EXPECT_NE(nullptr, dynamic_cast<FakeFileNode*>(node.get()));
    EXPECT_EQ(nullptr, CreateStreamsFile(StreamsPath("streamsfilemov"))) << "case matters";
    EXPECT_EQ(nullptr, CreateStreamsFile(StreamsPath("StreamsFileMovie")));
    EXPECT_EQ(nullptr, CreateStreamsFile(StreamsPath("")));

    // Only the built-in class names can be added, and only with a maker.
    FakeFileSpec stranger = Spec("mov");
    // Everything but the class name is still valid, so only the name can be the reason for the
    // refusal.
    stranger.className = "StreamsFileMp4";
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, RegisterFakeFileNode(stranger));
    // Here the name is a built-in one and the maker is empty; the next call has a maker but a null
    // name. Each call has one fault only.
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, AddStreamsFileClass("StreamsFileAvi", StreamsFileConstructor()));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, AddStreamsFileClass(nullptr, [] { return static_cast<StreamsFile*>(nullptr); }));
}

TEST(FileFactory, OpenedNodeTakesTheClipsLogSinkAndVerboseFlag) {
    FakeFileFactoryScope scope;
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_EQ(STREAMS_OK, RegisterFakeFileNode(Spec("mov")));
    ASSERT_EQ(STREAMS_OK, RegisterFakeFileNode(Spec("qt")));
    TestClip clip;
    CaptureNode sink;
    clip.SetConnection(&sink, StreamsLib::Connection::Log);
    clip.SetVerbose(true);
    const std::string path = dir.File("a.mov");
    StreamsDataFile request;
    FillRequest(request, path, true);
    StreamsIoFile io;
    ASSERT_EQ(STREAMS_OK, io.Open(&request));
    StreamsDataMedia media;
    media.SetType64(StreamsDataMedia::Width, 720);
    media.SetType64(StreamsDataMedia::Height, 486);

    // The class is named outright, so neither the extension nor the clip's preferences play a
    // part.
    std::unique_ptr<StreamsLib> node(OpenStreamsFile(StreamsPath("StreamsFileMov"), &clip, &request, &media, &io));
    ASSERT_NE(nullptr, node);
    EXPECT_EQ(&sink, node->GetConnection(StreamsLib::Connection::Log));
    EXPECT_EQ(&io, node->GetConnection(StreamsFile::Connection::Io));
    EXPECT_TRUE(node->GetVerbose());
    // An empty record is filled from the node, so the width of 720 can only come from the media
    // record handed over at opening.
    StreamsDataMedia given;
    node->Query(&given);
    EXPECT_EQ(720, given.GetType64(StreamsDataMedia::Width));
    EXPECT_NE(std::string::npos, sink.All().find("Open: StreamsFileMov")) << sink.All();

    // A node that refuses the direction is closed and deleted.
    EXPECT_EQ(nullptr, OpenStreamsFile(StreamsPath("StreamsFileQt"), &clip, &request, nullptr, &io));
    // StreamsFileAvi was never registered in this scope, so there is no node to open.
    EXPECT_EQ(nullptr, OpenStreamsFile(StreamsPath("StreamsFileAvi"), nullptr, &request, nullptr, &io));
}

// Writes two frames through whatever the factory chooses for path, then
// reads them back the same way; answers the finished file.
std::vector<uint8_t> WriteAndReadBack(const std::string& path, bool unbuffered) {
    // Writing and reading each get a new I/O node of the same kind, so no position or buffer
    // carries over from one to the other.
    auto makeIo = [unbuffered]() -> StreamsIoFile* {
        return unbuffered ? new StreamsIoFileUnbuffered : new StreamsIoFile;
    };
    {
        std::unique_ptr<StreamsIoFile> io(makeIo());
        StreamsDataFile request;
        FillRequest(request, path, true);
        EXPECT_EQ(STREAMS_OK, io->Open(&request));
        StreamsDataMedia media;
        media.SetType64(StreamsDataMedia::Width, 64);
        media.SetType64(StreamsDataMedia::Height, 2);
        // With a null clip there are no preferences, and the candidates come in registry order
        // alone.
        std::unique_ptr<StreamsLib> writer(Choose(nullptr, path, &request, &media, io.get(), nullptr));
        EXPECT_EQ("StreamsFileQt", NameOf(writer.get()));
        // EXPECT_EQ does not stop the function, so this return keeps the lines below from using a
        // null writer.
        if (!writer) return {};
        for (int frame = 0; frame < 2; ++frame) {
            StreamsDataVideoImage image;
            image.SetType64(StreamsDataVideoImage::Size, 300);
            image.SetType64(StreamsDataVideoImage::Frame, frame);
            // Each frame has its own fill byte, 0x30 for frame 0 and 0x31 for frame 1, so that
            // reading back the wrong frame would show.
            std::memset(image.GetPicture(), 0x30 + frame, 300);
            EXPECT_EQ(STREAMS_OK, writer->Write(&image));
        }
        // The node is closed and deleted before the I/O node beneath it, so whatever it does on
        // closing still finds the file open.
        EXPECT_EQ(STREAMS_OK, writer->Close());
        writer.reset();
        EXPECT_EQ(STREAMS_OK, io->Close());
    }
    std::unique_ptr<StreamsIoFile> io(makeIo());
    StreamsDataFile request;
    FillRequest(request, path, false);
    EXPECT_EQ(STREAMS_OK, io->Open(&request));
    std::unique_ptr<StreamsLib> reader(Choose(nullptr, path, &request, nullptr, io.get(), nullptr));
    EXPECT_EQ("StreamsFileQt", NameOf(reader.get()));
    if (reader) {
        StreamsDataMedia media;
        reader->Query(&media);
        // No media record was passed for reading, so the frame count and the width must come from
        // the file itself.
        EXPECT_EQ(2, media.GetType64(StreamsDataMedia::Frames));
        EXPECT_EQ(64, media.GetType64(StreamsDataMedia::Width));
        StreamsDataVideoImage image;
        image.SetType64(StreamsDataVideoImage::Frame, 1);
        EXPECT_EQ(STREAMS_OK, reader->Read(&image));
        EXPECT_EQ(std::vector<uint8_t>(300, 0x31), PictureOf(image));
    }
    // The raw bytes let the caller compare two finished files exactly.
    return ReadWholeFile(path);
}

TEST(FileFactory, ACandidateThatFailedHalfWayLeavesNothingBehind) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    FakeFileSpec qt = Spec("qt");
    // The table's qt entry cannot write; here it must be able to take over after the broken
    // writer.
    qt.canWrite = true;
    for (bool unbuffered : {false, true}) {
        SCOPED_TRACE(unbuffered ? "unbuffered I/O node" : "ordinary I/O node");
        std::vector<uint8_t> alone;
        {
            // The inner block ends this scope before the next one begins, so the baseline file is
            // written with the Qt node as the only candidate.
            FakeFileFactoryScope scope;
            RegisterFakeFileNode(qt);
            alone = WriteAndReadBack(dir.File("alone.mov"), unbuffered);
        }
        FakeFileFactoryScope scope;
        // Tried first for mov: writes 5000 bytes, reads 100, then gives up.
        FakeFileSpec broken = Spec("mov");
        broken.failAfterBytes = 5000;
        RegisterFakeFileNode(broken);
        RegisterFakeFileNode(qt);
        const std::vector<uint8_t> after = WriteAndReadBack(dir.File("after.mov"), unbuffered);
        // Without this check, two runs that both failed and returned nothing would compare as
        // equal.
        EXPECT_FALSE(alone.empty());
        EXPECT_EQ(alone.size(), after.size());
        EXPECT_TRUE(alone == after) << "the file must be as if the broken writer had never run";
        const std::vector<std::string> events = FakeFileEvents();
        // The broken node fails once when the file is written and once when it is read back. The
        // baseline run has no such node and adds nothing to the count.
        EXPECT_EQ(2, std::count(events.begin(), events.end(), "failed StreamsFileMov"));
    }
}

// When what a failed candidate wrote cannot be taken back, no other
// candidate may write behind it as though the file were new.
TEST(FileFactory, NoSecondCandidateWhenTheFailedOneCannotBeTakenBack) {
    // Behaves like the ordinary I/O node except that cutting the file back fails, so the 5000
    // bytes of the broken writer cannot be removed.
    class UncuttableIo : public StreamsIoFile {
    public:
        int Truncate(int64_t) override { return STREAMS_FILE_ERROR; }
    };
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    FakeFileFactoryScope scope;
    FakeFileSpec broken = Spec("mov");
    broken.failAfterBytes = 5000;
    FakeFileSpec qt = Spec("qt");
    qt.canWrite = true;
    ASSERT_EQ(STREAMS_OK, RegisterFakeFileNode(broken));
    ASSERT_EQ(STREAMS_OK, RegisterFakeFileNode(qt));
    // Built here, ahead of the clearing, so that the nodes made by the build stay out of the list
    // checked at the end.
    ASSERT_EQ(STREAMS_OK, BuildMediaRegistry());
    ClearFakeFileEvents();

    UncuttableIo io;
    StreamsDataFile request;
    FillRequest(request, dir.File("take.mov"), true);
    ASSERT_EQ(STREAMS_OK, io.Open(&request));
    StreamsDataMedia media;
    std::unique_ptr<StreamsLib> writer(Choose(nullptr, dir.File("take.mov"), &request, &media, &io, nullptr));
    EXPECT_EQ(nullptr, writer.get());
    // The Qt node is registered and able to write, so its absence shows that the factory stopped
    // after the first failure rather than running out of candidates.
    EXPECT_EQ(std::vector<std::string>({"StreamsFileMov"}), Created());
}

TEST(MediaRegistry, BuiltFromTheAddedClassesInRegistryOrder) {
    FakeFileFactoryScope scope;
    // Added out of order, and with a companion the registry sets itself.
    FakeFileSpec dpx{"StreamsFileDpx", {{"dpx", "DPX File", 0x83, "aiff"}}, "DPX Parser",
                     {StreamsFourccCode("R10k"), StreamsFourccCode("v210")}, {}, "DPX1"};
    FakeFileSpec avi{"StreamsFileAvi", {{"avi", "AVI File", 0x0F, ""}}, "AVI Parser", {StreamsFourccCode("2vuy")},
                     {StreamsFourccCode("sowt"), StreamsFourccCode("42ni")}, "AVI1"};
    FakeFileSpec raw{"StreamsFileRawV", {{"qovv", "Raw Video File", 0x17, ""}}, "", {}, {}, "RAWV"};
    // Registered as raw, dpx, avi; the registry is expected to list avi, dpx, raw.
    ASSERT_EQ(STREAMS_OK, RegisterFakeFileNode(raw));
    ASSERT_EQ(STREAMS_OK, RegisterFakeFileNode(dpx));
    ASSERT_EQ(STREAMS_OK, RegisterFakeFileNode(avi));
    EXPECT_FALSE(IsMediaRegistryBuilt());
    // Asking for the registry before it is built gives a record with no entries and does not start
    // the build.
    EXPECT_EQ(0, StreamsDataMediaFeatures(StreamsMediaRegistry()).GetType64(StreamsDataMediaFeatures::FileTypeCount));
    ASSERT_EQ(STREAMS_OK, BuildMediaRegistry());
    EXPECT_TRUE(IsMediaRegistryBuilt());

    StreamsDataMediaFeatures r(StreamsMediaRegistry());
    auto path = [&r](int property, int n) {
        StreamsPath p;
        return r.QueryTypePathN(property, p, n) == STREAMS_OK ? QOVUtf8FromWide(p.GetWide()) : std::string("<none>");
    };
    auto value = [&r](int property, int n) {
        int64_t v = -1;
        r.QueryType64N(property, v, n);
        return v;
    };
    // Asserted rather than expected, because the indexes used below make sense only if there are
    // three entries.
    ASSERT_EQ(3, r.GetType64(StreamsDataMediaFeatures::FileTypeCount));
    EXPECT_EQ((std::vector<std::string>{path(1, 0), path(1, 1), path(1, 2)}),
              (std::vector<std::string>{"StreamsFileAvi", "StreamsFileDpx", "StreamsFileRawV"}));
    // One index means the same entry in all the per-file-type properties: 0 is avi, 1 is dpx and 2
    // is the raw file.
    EXPECT_EQ("avi", path(2, 0));
    EXPECT_EQ(0x0F, value(4, 0));
    EXPECT_EQ("", path(5, 0));
    // The dpx spec asked for "aiff", so "wav" shows that the registry's own choice wins.
    EXPECT_EQ("wav", path(5, 1)) << "one file per frame: audio beside it";
    EXPECT_EQ("qova", path(5, 2));
    // Three classes but two toolkits, because the raw spec has an empty parser name and gets no
    // entry.
    ASSERT_EQ(2, r.GetType64(StreamsDataMediaFeatures::ToolkitCount));
    EXPECT_EQ("AVI Parser", path(8, 0));
    EXPECT_EQ("DPX Parser", path(8, 1));
    // Video entries form one flat list with a row per code: avi gives one at index 0, dpx gives
    // two at 1 and 2, and the raw file none. Class and extension are repeated on each row, which
    // is why index 2 still answers "dpx".
    ASSERT_EQ(3, r.GetType64(StreamsDataMediaFeatures::VideoCount));
    EXPECT_EQ("StreamsFileAvi", path(10, 0));
    EXPECT_EQ(int64_t(StreamsFourccCode("R10k")), value(12, 1));
    EXPECT_EQ(int64_t(StreamsFourccCode("v210")), value(12, 2));
    EXPECT_EQ("dpx", path(11, 2));
    // Both audio rows come from the avi spec, in the order of its list, so "42ni" is at index 1.
    ASSERT_EQ(2, r.GetType64(StreamsDataMediaFeatures::AudioCount));
    EXPECT_EQ(int64_t(StreamsFourccCode("42ni")), value(17, 1));

    // Built once: a second build makes no node and changes nothing.
    ClearFakeFileEvents();
    EXPECT_EQ(STREAMS_OK, BuildMediaRegistry());
    EXPECT_TRUE(Created().empty());
    EXPECT_EQ(3, StreamsDataMediaFeatures(StreamsMediaRegistry()).GetType64(StreamsDataMediaFeatures::FileTypeCount));
}

TEST(MediaRegistry, PerFrameFilesGetCompanionAudio) {
    FakeFileFactoryScope scope;
    RegisterStandardFakeFileNodes();
    ASSERT_EQ(STREAMS_OK, BuildMediaRegistry());
    StreamsDataMediaFeatures r(StreamsMediaRegistry());
    // Keyed by extension, so the result does not depend on the order of the registry.
    std::map<std::string, std::string> companions;
    for (int i = 0; i < r.GetType64(StreamsDataMediaFeatures::FileTypeCount); ++i) {
        // Declared inside the loop so that a failed query leaves an empty path, not the one from
        // the entry before.
        StreamsPath extension, companion;
        r.QueryTypePathN(StreamsDataMediaFeatures::FileTypeExtension, extension, i);
        r.QueryTypePathN(StreamsDataMediaFeatures::FileTypeAudioExtension, companion, i);
        companions[QOVUtf8FromWide(extension.GetWide())] = QOVUtf8FromWide(companion.GetWide());
    }
    const std::map<std::string, std::string> expected = {
        {"avi", ""},    {"bmp", "wav"},   {"cin", "wav"}, {"dpx", "wav"},  {"mov", ""},     {"tga", "wav"},
        {"targa", "wav"}, {"wav", ""},    {"scc", ""},    {"qova", ""},    {"qovv", "qova"}, {"tif", "wav"},
        {"tiff", "wav"}, {"r3d", ""},
    };
    // Comparing whole maps also catches an extension that is missing or was not expected.
    EXPECT_EQ(expected, companions);
}

TEST(MediaRegistry, BuiltOnceWhenManyThreadsAskAtOnce) {
    FakeFileFactoryScope scope;
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    RegisterFakeFileNode(Spec("mov"));
    RegisterFakeFileNode(Spec("avi"));
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    // Sized before the threads start; each thread writes only its own element, so the vector needs
    // no lock.
    std::vector<std::string> chosen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index t is captured by value because the loop goes on changing it while the threads
        // run; the rest is shared by reference and outlives them, since they are joined below.
        threads.emplace_back([&, t] {
            // A starting gate: each thread counts itself in and waits until all eight have
            // arrived, so that their first uses of the factory fall close together.
            ++ready;
            while (ready.load() < kThreads) std::this_thread::yield();
            // The first use of the factory builds the registry.
            const std::string path = dir.File("clip" + std::to_string(t) + ".mov");
            StreamsDataFile request;
            FillRequest(request, path, true);
            StreamsIoFile io;
            // Returning early leaves this thread's name empty, which the check after the join
            // reports as a failure.
            if (io.Open(&request) != STREAMS_OK) return;
            std::unique_ptr<StreamsLib> node(Choose(nullptr, path, &request, nullptr, &io, nullptr));
            chosen[size_t(t)] = NameOf(node.get());
        });
    }
    // All threads must be finished before the names and the event log are read.
    for (std::thread& t : threads) t.join();
    for (const std::string& name : chosen) EXPECT_EQ("StreamsFileMov", name);
    const std::vector<std::string> created = Created();
    EXPECT_EQ(1, std::count(created.begin(), created.end(), "StreamsFileAvi")) << "only the build makes an AVI node";
    // One node from the build and one for each thread, 1 + 8 = 9 in all. A second build would show
    // as 10 here and as 2 for the AVI class above.
    EXPECT_EQ(1 + kThreads, std::count(created.begin(), created.end(), "StreamsFileMov"));
}

}  // namespace
