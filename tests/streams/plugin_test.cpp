// The plug-in interface: the scan of the plug-in folder, the node and
// record stand-ins that carry every operation into a plug-in, and a
// plug-in used as a file reader through the file factory. The plug-ins are
// the test plug-in library, built under several identities.
#include "streams/records/datacontrol.h"
#include "streams/records/datafile.h"
#include "streams/records/datamedia.h"
#include "streams/records/datamediafeatures.h"
#include "streams/records/datavideoimage.h"
#include "streams/factory/filefactory.h"
#include "streams/io/iofile.h"
#include "streams/factory/mediafeaturesregistry.h"
#include "streams/plugin/pluginnode.h"
#include "streams/plugin/pluginrecord.h"
#include "streams/plugin/pluginscan.h"
#include "system/widetext.h"
#include "tests/streams/support/scratchdir.h"
#include "tests/support/fakefilenode.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// The name is that of a build of the test plug-in, such as "reader" or "wav", not the name it is
// installed under.
std::string Built(const std::string& name) { return std::string(MERROW_TEST_PLUGIN_DIR) + "/" + name + ".so"; }

// Copies the library's bytes under a new name. Each copy is a file of its own, so the loader
// treats it as a separate library, and the test decides its place in the name order.
bool Install(const ScratchDir& dir, const std::string& built, const std::string& as) {
    return WriteWholeFile(dir.File(as), ReadWholeFile(Built(built)));
}

std::string Utf8(const StreamsPath& path) { return QOVUtf8FromWide(path.GetWide()); }

// A null node gives an empty name, so a comparison fails cleanly instead of crashing the test.
std::string NameOf(StreamsLib* node) {
    char name[260] = "";
    if (node) node->GetName(name, sizeof name);
    return name;
}

// Whether any file of the folder is mapped into this process.
bool Mapped(const std::string& folder) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        // The added slash keeps a folder from matching another whose name merely starts the same,
        // as /tmp/ab would match /tmp/abc/x.so.
        if (line.find(folder + "/") != std::string::npos) return true;
    }
    return false;
}

// The test's own hold on a plug-in library, to read its instance counts.
// While held, the library stays in memory when a node frees it.
class Held {
public:
    // The loader counts the holds on a library: opening the same file again gives the same loaded
    // copy, so the counters read here are the ones the node changes.
    explicit Held(const std::string& path) : m_handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
    ~Held() {
        if (m_handle) dlclose(m_handle);
    }
    // Answers -1 when the library or the function is not there. No real count is expected to be
    // -1, so a failed load cannot pass for "no instances left".
    int Count(const char* what) const {
        auto fn = reinterpret_cast<int (*)()>(m_handle ? dlsym(m_handle, what) : nullptr);
        return fn ? fn() : -1;
    }

private:
    void* m_handle;
};

// The test plug-in's picture file: tag, width, height, frames and format,
// then the frames (2 bytes a pixel), frame f filled with f + 1.
bool WritePictureFile(const std::string& path, uint32_t width, uint32_t height, uint32_t frames) {
    std::vector<uint8_t> bytes = {'M', 'W', 'P', 'T'};
    for (uint32_t v : {width, height, frames, 0x32767579u}) {
        // Lowest byte first: a width of 4 is written as 4, 0, 0, 0, the order that the plug-in's
        // ReadFile expects.
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
    }
    // The fill value makes each frame tell which one it is: for 4 x 2 pixels, frame 2 is 16 bytes
    // of 3.
    for (uint32_t f = 0; f < frames; ++f) bytes.insert(bytes.end(), size_t(width) * height * 2, uint8_t(f + 1));
    return WriteWholeFile(path, bytes);
}

// Eight files go in and three must come out. They are installed with b before a, so a list kept in
// order of creation would fail.
TEST(PluginScan, KeepsTheFileNodesOfTheFolderInNameOrder) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(Install(dir, "reader", "b_reader.so"));
    ASSERT_TRUE(Install(dir, "exact", "a_exact.so"));
    ASSERT_TRUE(Install(dir, "other", "c_other.so"));
    ASSERT_TRUE(Install(dir, "lowercase", "d_lowercase.so"));
    ASSERT_TRUE(Install(dir, "refuses", "e_refuses.so"));
    ASSERT_TRUE(Install(dir, "wav", "f_wav.so"));
    // The same build as b_reader.so, which is accepted; just the file name keeps this one out.
    ASSERT_TRUE(Install(dir, "reader", "reader.so.disabled"));
    ASSERT_TRUE(WriteWholeFile(dir.File("g_not_a_library.so"), {'h', 'e', 'l', 'l', 'o'}));
    // The override is a setting outside this test, so it is taken back right after the scan,
    // before any assertion can leave the function.
    SetPluginFolderForTesting(dir.path().c_str());
    ScanPluginDlls();
    SetPluginFolderForTesting(nullptr);

    // Held by reference across the second scan below, which must show up in this same object.
    const MediaDllInfo& list = StreamsPluginList();
    ASSERT_EQ(3, list.GetCount());
    const char* const names[] = {"StreamsFile", "StreamsFilePluginTest", "StreamsFileWav"};
    const char* const files[] = {"a_exact.so", "b_reader.so", "f_wav.so"};
    for (int i = 0; i < 3; ++i) {
        char name[MediaDllInfo::kNameBytes];
        ASSERT_TRUE(list.GetName(i, name, sizeof name));
        EXPECT_STREQ(names[i], name);
        StreamsPath path;
        ASSERT_TRUE(list.GetPath(i, &path));
        EXPECT_EQ(dir.File(files[i]), Utf8(path));
    }
    char name[MediaDllInfo::kNameBytes];
    // Three entries are numbered 0 to 2, so 3 is the first index past the end.
    EXPECT_FALSE(list.GetName(3, name, sizeof name));
    // Entry 0 is "StreamsFile", which would fit in 16 bytes with its terminator. The refusal
    // therefore depends on the size of the buffer, not on the length of this name.
    EXPECT_FALSE(list.GetName(0, name, 16)) << "a buffer too small for any identity";
    EXPECT_FALSE(Mapped(dir.path())) << "every library probed is freed again";

    // A folder that is not there: an empty list.
    SetPluginFolderForTesting(dir.File("missing").c_str());
    ScanPluginDlls();
    SetPluginFolderForTesting(nullptr);
    // Going from 3 to 0 shows that a scan starts the list anew and does not add to the old one.
    EXPECT_EQ(0, list.GetCount());
}

// Puts a usable plug-in into a "plugins" folder under the working directory, where a relative path
// would find it, and expects the scan to pass it by.
TEST(PluginScan, LooksBesideTheProgramNeverInTheWorkingDirectory) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_EQ(0, mkdir(dir.File("plugins").c_str(), 0755));
    ASSERT_TRUE(Install(dir, "reader", "plugins/reader.so"));
    char previous[4096];
    ASSERT_NE(nullptr, getcwd(previous, sizeof previous));
    // The working directory belongs to the whole process. Everything that depends on it is
    // collected in variables while it is changed, and it is put back before the results are
    // judged.
    ASSERT_EQ(0, chdir(dir.path().c_str()));
    SetPluginFolderForTesting(nullptr);
    const std::string folder = StreamsPluginFolder();
    ScanPluginDlls();
    const int found = StreamsPluginList().GetCount();
    ASSERT_EQ(0, chdir(previous));

    char program[4096];
    // readlink writes no terminator, so one byte is held back for the zero added below.
    const ssize_t n = readlink("/proc/self/exe", program, sizeof program - 1);
    ASSERT_GT(n, 0);
    program[n] = '\0';
    // The program's path up to its last slash, plus "/plugins": /a/b/tests gives /a/b/plugins.
    EXPECT_EQ(std::string(program).substr(0, std::string(program).rfind('/')) + "/plugins", folder);
    // This also relies on there being no usable plug-in in the folder beside the test program
    // itself.
    EXPECT_EQ(0, found);
}

// Gives each test a node already pointed at a private copy of the reader plug-in. A second hold on
// the same library lets the instance counts be read even after the node has let go of it.
class PluginNode : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.ok());
        ASSERT_TRUE(Install(m_dir, "reader", "reader.so"));
        // Taken before the node gets its path, so the count can be seen to start at 0.
        m_held.reset(new Held(m_dir.File("reader.so")));
        ASSERT_EQ(0, m_held->Count("TestPluginLiveNodes"));
        StreamsDataDynlib record;
        record.SetTypePath(StreamsDataDynlib::Path, StreamsPath(m_dir.File("reader.so").c_str()));
        ASSERT_EQ(STREAMS_OK, m_node.Set(&record));
    }
    // The node is closed first, since an open one still has its instance. The library stays in
    // memory through m_held, without which the counters would go away with it.
    void TearDown() override {
        m_node.Close();
        EXPECT_EQ(0, m_held->Count("TestPluginLiveNodes")) << "the node's instance was ended";
        EXPECT_EQ(0, m_held->Count("TestPluginLiveRecords")) << "no record instance outlives a call";
    }

    // Members are destroyed in reverse order, so the folder goes last, after the node and the
    // test's hold on the library.
    ScratchDir m_dir;
    std::unique_ptr<Held> m_held;
    StreamsLibDynlib m_node;
};

// Setting the path in SetUp has already loaded the plug-in, which is why the name and an instance
// count of 1 are there before any other operation.
TEST_F(PluginNode, TakesThePluginsIdentityAndReloadsAfterClose) {
    EXPECT_EQ("StreamsFilePluginTest", NameOf(&m_node));
    EXPECT_EQ(1, m_held->Count("TestPluginLiveNodes"));
    StreamsDataDynlib asked;
    ASSERT_EQ(STREAMS_OK, m_node.Query(&asked));
    EXPECT_EQ(m_dir.File("reader.so"), Utf8(asked.GetTypePath(StreamsDataDynlib::Path)));

    // Closing ends the instance and unloads, yet the node keeps its path: the query that follows
    // brings the plug-in back without another Set.
    EXPECT_EQ(STREAMS_OK, m_node.Close());
    EXPECT_FALSE(m_node.IsLoaded());
    EXPECT_EQ(0, m_held->Count("TestPluginLiveNodes"));
    // Any operation loads it again, with a new instance.
    StreamsDataMedia media;
    EXPECT_EQ(STREAMS_OK, m_node.Query(&media));
    EXPECT_TRUE(m_node.IsLoaded());
    EXPECT_EQ(1, m_held->Count("TestPluginLiveNodes"));
}

// Sends a media description through Set into the plug-in's stored record and fetches it back
// through Query. No file is opened, so the plug-in lays nothing over it, and each difference comes
// from the crossing itself.
TEST_F(PluginNode, RecordsCrossWithEveryKindOfValue) {
    StreamsDataMedia media;
    media.SetType64(StreamsDataMedia::Width, 1920);
    media.SetType64(StreamsDataMedia::Height, 1080);
    media.SetType64(StreamsDataMedia::VideoFormat, StreamsFourccCode("v210"));
    media.SetType64(StreamsDataMedia::RowBytes, 5120);
    media.SetType64(StreamsDataMedia::AudioFormat, StreamsFourccCode("in24"));
    media.SetType64(StreamsDataMedia::Frames, 1234);
    media.SetTypeTimeBase(StreamsDataMedia::FrameRate, QOVTimeBase(24000, 1001));
    media.SetTypeAudioBase(StreamsDataMedia::Audio, QOVAudioBase(96000, 3, 6, 1, 0, 1));
    media.SetTypeRect(StreamsDataMedia::PixelAspect, StreamsRect(0, 0, 10, 11));
    media.SetType64(StreamsDataMedia::FieldOrder, 2);
    media.SetType64(StreamsDataMedia::Timecode, 86400);
    StreamsMetadata metadata;
    metadata.SetText("author", 1);
    // Longer than one item can be on the way over: 4096 bytes with the terminator leave 4095
    // characters, as checked below. Item 2 is left out, so the items are not consecutive.
    metadata.SetText(std::string(5000, 'c').c_str(), 3);
    media.SetTypeMetadata(StreamsDataMedia::Metadata, metadata);
    media.SetType64(StreamsDataMedia::AudioSamples, 480000);
    media.SetType64(StreamsDataMedia::DropFrame, 1);
    ASSERT_EQ(STREAMS_OK, m_node.Set(&media));

    StreamsDataMedia back;
    ASSERT_EQ(STREAMS_OK, m_node.Query(&back));
    // Covers the properties that are not 64-bit numbers or were not set as well: for those both
    // records must give the same answer code. The two different starting values would expose a
    // query that reports success without writing anything.
    for (int index = 1; index <= 21; ++index) {
        int64_t want = -1, got = -2;
        const int wantRc = media.QueryType64(index, want);
        EXPECT_EQ(wantRc, back.QueryType64(index, got)) << "property " << index;
        if (wantRc == STREAMS_OK) {
            EXPECT_EQ(want, got) << "property " << index;
        }
    }
    EXPECT_TRUE(back.GetTypeTimeBase(StreamsDataMedia::FrameRate) == QOVTimeBase(24000, 1001));
    EXPECT_EQ(QOVAudioBase(96000, 3, 6, 1, 0, 1), back.GetTypeAudioBase(StreamsDataMedia::Audio));
    EXPECT_EQ(10, back.GetTypeRect(StreamsDataMedia::PixelAspect).GetWidth());
    EXPECT_EQ(11, back.GetTypeRect(StreamsDataMedia::PixelAspect).GetHeight());
    const StreamsMetadata texts = back.GetTypeMetadata(StreamsDataMedia::Metadata);
    char item[8192];
    texts.GetText(item, sizeof item, 1);
    EXPECT_STREQ("author", item);
    texts.GetText(item, sizeof item, 3);
    EXPECT_EQ(std::string(4095, 'c'), item) << "an item goes cut to the plug-in's buffer";

    // A path of 4095 characters reaches the plug-in whole; a longer one,
    // which the interface cannot carry, does not arrive at all.
    const std::string longest = "/" + std::string(4094, 'p');
    // The first path is 1 + 4094 = 4095 characters, the second 4096. The order matters: the second
    // round also shows that the path from the first does not linger in the plug-in.
    for (const std::string& path : {longest, longest + "q"}) {
        StreamsDataFile request;
        request.SetTypePath(StreamsDataFile::Path, StreamsPath(path.c_str()));
        // The plug-in refuses a file request that does not ask for reading, so without this line
        // the Set would fail.
        request.SetType64(StreamsDataFile::Read, 1);
        ASSERT_EQ(STREAMS_OK, m_node.Set(&request));
        StreamsDataFile asked;
        ASSERT_EQ(STREAMS_OK, m_node.Query(&asked));
        EXPECT_EQ(path.size() == 4095 ? path : std::string(), Utf8(asked.GetTypePath(StreamsDataFile::Path)))
            << path.size();
    }
}

TEST_F(PluginNode, RecordsThePluginDoesNotAnswerKeepTheirValues) {
    // A record class the plug-in has no record of: 0, untouched.
    StreamsDataControl control(StreamsDataControl::Command, kCommandPlay, StreamsDataControl::Argument, 77);
    // The plug-in's QOVDataInitialize answers success with a handle of 0 for this class, and the
    // node has to take that as nothing to exchange.
    EXPECT_EQ(STREAMS_OK, m_node.Query(&control));
    EXPECT_EQ(kCommandPlay, control.GetType64(StreamsDataControl::Command));
    EXPECT_EQ(77, control.GetType64(StreamsDataControl::Argument));
    // A class it knows but does not answer: its answer, untouched.
    StreamsDataVideoImage image;
    image.SetType64(StreamsDataVideoImage::Frame, 5);
    image.SetType64(StreamsDataVideoImage::Width, 99);
    // The plug-in can make a record of this class, but its QOVLibQuery has no branch for it. The
    // refusal must come back without disturbing the values already in the caller's record.
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, m_node.Query(&image));
    EXPECT_EQ(5, image.GetType64(StreamsDataVideoImage::Frame));
    EXPECT_EQ(99, image.GetType64(StreamsDataVideoImage::Width));
    // The plug-in writes nothing: its refusal is the answer.
    EXPECT_EQ(STREAMS_FILE_ERROR, m_node.Write(&image));
}

// Whatever makes the load fail, the node must behave the same: Set answers "not supported", the
// name stays its own, and later operations are refused too.
TEST(PluginNodeLoad, ALibraryThatIsNoPluginDoesNotLoad) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(Install(dir, "refuses", "refuses.so"));
    struct Case {
        std::string path;
        const char* what;
    };
    const Case cases[] = {
        {dir.File("refuses.so"), "answers its identity call with 5"},
        {dir.File("missing.so"), "is not there"},
        {"/proc/self/status", "is no library"},
        {"", "has no path"},
    };
    for (const Case& c : cases) {
        // A fresh node for each case, so no path or state carries over from the one before.
        StreamsLibDynlib node;
        StreamsDataDynlib record;
        record.SetTypePath(StreamsDataDynlib::Path, StreamsPath(c.path.c_str()));
        EXPECT_EQ(STREAMS_NOT_SUPPORTED, node.Set(&record)) << c.what;
        EXPECT_FALSE(node.IsLoaded()) << c.what;
        EXPECT_EQ("StreamsLibDynlib", NameOf(&node)) << c.what;
        StreamsDataMedia media;
        EXPECT_EQ(STREAMS_NOT_SUPPORTED, node.Query(&media)) << c.what;
        EXPECT_EQ(STREAMS_NOT_SUPPORTED, node.Open()) << c.what;
    }
    // The "refuses" library has to be loaded before it can be asked for its identity, so this
    // checks that it was let go after its answer.
    EXPECT_FALSE(Mapped(dir.path()));
}

// Follows a plug-in from the folder to a decoded picture: the scan, the registry, the choice by
// the factory, then a query and reads through the chosen node.
TEST(PluginReader, FoundByTheScanAndChosenByTheFactory) {
    FakeFileFactoryScope scope;
    ScratchDir plugins, media;
    ASSERT_TRUE(plugins.ok() && media.ok());
    ASSERT_TRUE(Install(plugins, "reader", "reader.so"));
    scope.SetPluginFolder(plugins.path());
    const FakeFileSpec avi{"StreamsFileAvi", {{"avi", "AVI File", 0x0F, ""}}, "AVI Parser", {}, {}};
    // A built-in class is registered as well, so that the plug-in's file type has something to
    // follow and lands at item 1.
    ASSERT_EQ(STREAMS_OK, RegisterFakeFileNode(avi));
    ASSERT_EQ(STREAMS_OK, BuildMediaRegistry());

    // The plug-in's registrations follow those of the built-in classes.
    StreamsDataMediaFeatures registry(StreamsMediaRegistry());
    ASSERT_EQ(2, registry.GetType64(StreamsDataMediaFeatures::FileTypeCount));
    StreamsPath text;
    registry.QueryTypePathN(StreamsDataMediaFeatures::FileTypeNode, text, 1);
    EXPECT_EQ("StreamsFilePluginTest", Utf8(text));
    registry.QueryTypePathN(StreamsDataMediaFeatures::FileTypeExtension, text, 1);
    EXPECT_EQ("mwpt", Utf8(text));
    registry.QueryTypePathN(StreamsDataMediaFeatures::ToolkitDescription, text, 1);
    EXPECT_EQ("Plug-in Test Parser", Utf8(text));
    int64_t code = 0;
    // Item 0 here, while the plug-in's file type and parser are at item 1: each list in the
    // registry is numbered on its own.
    registry.QueryType64N(StreamsDataMediaFeatures::VideoFourcc, code, 0);
    EXPECT_EQ(int64_t(StreamsFourccCode("2vuy")), code);

    // The extension is in capitals while the plug-in registers "mwpt", so the choice has to
    // disregard case.
    const std::string path = media.File("clip.MWPT");
    // 4 x 2 pixels and 3 frames: a 20-byte header and 48 bytes of pictures.
    ASSERT_TRUE(WritePictureFile(path, 4, 2, 3));
    StreamsDataFile request;
    request.SetTypePath(StreamsDataFile::Path, StreamsPath(path.c_str()));
    request.SetType64(StreamsDataFile::Read, 1);
    StreamsIoFile io;
    ASSERT_EQ(STREAMS_OK, io.Open(&request));
    int64_t flags = 0;
    std::unique_ptr<StreamsLib> reader(
        ChooseStreamsFile(nullptr, StreamsPath(path.c_str()), &request, nullptr, &io, &flags));
    ASSERT_NE(nullptr, reader);
    EXPECT_EQ("StreamsFilePluginTest", NameOf(reader.get()));
    // The value the plug-in's FillFeatures lists for its file type, carried through the registry
    // to the caller.
    EXPECT_EQ(0x06, flags);

    StreamsDataMedia description;
    // The test itself neither sets a path on the reader nor opens it. The plug-in reports the
    // file's numbers just when it is open, so these values show that the factory did both.
    ASSERT_EQ(STREAMS_OK, reader->Query(&description));
    EXPECT_EQ(3, description.GetType64(StreamsDataMedia::Frames));
    EXPECT_EQ(4, description.GetType64(StreamsDataMedia::Width));
    EXPECT_EQ(2, description.GetType64(StreamsDataMedia::Height));
    EXPECT_EQ(int64_t(StreamsFourccCode("2vuy")), description.GetType64(StreamsDataMedia::VideoFormat));

    StreamsDataVideoImage image;
    image.SetType64(StreamsDataVideoImage::Frame, 2);
    ASSERT_EQ(STREAMS_OK, reader->Read(&image));
    EXPECT_EQ(4, image.GetType64(StreamsDataVideoImage::Width));
    const std::vector<uint8_t> picture(image.GetPicture(), image.GetPicture() + image.GetPictureSize());
    // 4 x 2 x 2 = 16 bytes, each 2 + 1 = 3 for frame 2.
    EXPECT_EQ(std::vector<uint8_t>(16, 3), picture);
    image.SetType64(StreamsDataVideoImage::Frame, 3);
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, reader->Read(&image)) << "past the last frame";
}

// A plug-in with the same identity as a built-in class takes its place when a reader is created,
// but the built-in one must still be there when the plug-in cannot be loaded.
TEST(PluginReader, ReplacesTheBuiltInClassOnlyWhileItLoads) {
    FakeFileFactoryScope scope;
    ScratchDir plugins;
    ASSERT_TRUE(plugins.ok());
    ASSERT_TRUE(Install(plugins, "wav", "wav.so"));
    scope.SetPluginFolder(plugins.path());
    ASSERT_EQ(STREAMS_OK, RegisterFakeFileNode({"StreamsFileWav", {{"wav", "WAV File", 0x0B, ""}}, "", {}, {}}));

    // The folder is already set at this point, but it is scanned when the registry is built, so
    // the name still leads to the built-in class.
    std::unique_ptr<StreamsLib> before(CreateStreamsFile(StreamsPath("StreamsFileWav")));
    EXPECT_NE(nullptr, dynamic_cast<FakeFileNode*>(before.get())) << "no plug-in before the registry is built";
    ASSERT_EQ(STREAMS_OK, BuildMediaRegistry());
    StreamsDataMediaFeatures registry(StreamsMediaRegistry());
    ASSERT_EQ(2, registry.GetType64(StreamsDataMediaFeatures::FileTypeCount))
        << "the built-in entry, then the plug-in's";

    std::unique_ptr<StreamsLib> replaced(CreateStreamsFile(StreamsPath("StreamsFileWav")));
    EXPECT_NE(nullptr, dynamic_cast<StreamsLibDynlib*>(replaced.get()));
    EXPECT_EQ("StreamsFileWav", NameOf(replaced.get()));
    // Ends the node before the file is removed, so the library is not still in memory when the
    // next creation tries to load it.
    replaced.reset();

    // The plug-in went away after the scan: the built-in reader stays.
    ASSERT_EQ(0, unlink(plugins.File("wav.so").c_str()));
    std::unique_ptr<StreamsLib> after(CreateStreamsFile(StreamsPath("StreamsFileWav")));
    // No new scan has run, so the plug-in is still listed; it is the failed load that leads back
    // to the built-in class.
    EXPECT_NE(nullptr, dynamic_cast<FakeFileNode*>(after.get()));
}

}  // namespace
