/*
 * Turns the media-features registry and the codec pack's list into plain menu items, puts them
 * into a menu and finds the item to select. A file-type item carries its toolkit index;
 * codecMenuItems goes from that index to the writer class, then to the container extension and the
 * formats registered for the class. Items are gathered in sorted maps keyed by group and text, so
 * the key order is the menu order. Selection goes by item text, so the candidate texts have to
 * match the texts built from the registry. Nothing is kept between calls.
 */
#include "app/capture/codecmenus.h"

#include "app/guinames.h"
#include "app/guipaths.h"
#include "app/guitables.h"
#include "app/widgets/qovmenu.h"
#include "streams/records/datacodecfeatures.h"
#include "streams/records/datamediafeatures.h"
#include "streams/values/fourcc.h"

#include <QAction>
#include <QCoreApplication>
#include <QMap>
#include <QSignalBlocker>

namespace QMR {

namespace {

using M = StreamsDataMediaFeatures;
using C = StreamsDataCodecFeatures;

// The class name of formats the writer stores through the codec pack.
constexpr uint32_t kContainerFormat = StreamsFourccCode("CONT");
// Group keys: plain formats (no title), the container's own formats.
constexpr char kPlainGroup[] = "z";
// Both "z" keys sort behind provider keys such as "avi" and "quicktime", and "z" sorts before
// "zBuilt In"; other keys would move these groups in the menu.
constexpr char kBuiltInGroup[] = "zBuilt In";
constexpr char kBuiltInTitle[] = "Built In";
// Stands in for the provider when a container's own format is put to isCaptureCodec.
constexpr char kAnyProvider[] = "*";
constexpr char kVfwProvider[] = "avi";
constexpr char kVfwTitle[] = "VFW";
constexpr char kQuickTimeProvider[] = "quicktime";
constexpr char kAviWriter[] = "StreamsFileAvi";
constexpr char kMovWriter[] = "StreamsFileMov";
constexpr char kQuickTimeWriter[] = "StreamsFileQt";

// Looked up in the menu by text, so both defaults must be spelled exactly as the items are.
constexpr char kDefaultVideoText[] = "8 bit YCbCr";
constexpr char kDefaultAudioText[] = "24 bit LE PCM";

// The menu texts of the formats a card's frame buffer may hold.
const struct {
    uint32_t fourcc;
    const char* text;
} kFrameBufferTexts[] = {
    {StreamsFourccCode("v210"), "10 bit YCbCr"},
    {StreamsFourccCode("BGRA"), "8 bit BGRA"},
    {StreamsFourccCode("ARGB"), "8 bit BGRA"},
    {StreamsFourccCode("R10k"), "10 bit BE RGB"},
};

// Removed from a video item's text, in this order, for its label.
const char* const kVideoNameNoise[] = {"Apple ",   "AVID ",    " Encoder", "MC ",     "720p50 ",
                                       "720p60 ",  "720p ",    "720p",     "1080i50 ", "1080i50",
                                       "1080i60 ", "1080i60",  "1080i ",   "1080i"};

// A failed query gives an empty text, which callers treat as "not there".
QString pathAt(StreamsData& record, int property, int n) {
    StreamsPath path;
    if (record.QueryTypePathN(property, path, n) != 0) return QString();
    return fromStreamsPath(path);
}

// The result of the query is not checked; value starts at 0, so a query that sets nothing reads as
// 0.
int64_t numberAt(StreamsData& record, int property, int n) {
    int64_t value = 0;
    record.QueryType64N(property, value, n);
    return value;
}

int countOf(StreamsData& record, int property) {
    int64_t value = 0;
    record.QueryType64(property, value);
    return int(value);
}

// The zeroed buffer reads as an empty text if no description is written.
QString fourccDescription(uint32_t fourcc) {
    char text[128] = {};
    StreamsFourcc(fourcc).GetDescription(text, sizeof(text));
    return QString::fromUtf8(text);
}

// The first file-type entry of a class, or -1.
int firstTypeOfClass(M& registry, const QString& className) {
    const int types = countOf(registry, M::FileTypeCount);
    for (int i = 0; i < types; ++i) {
        // A class may have several entries; the lowest index wins and supplies the description and
        // extension used for the whole class.
        if (pathAt(registry, M::FileTypeNode, i) == className) return i;
    }
    return -1;
}

QList<uint32_t> containerFormats(StreamsFourccKind kind, const QString& container) {
    // The local copy keeps the bytes alive for the calls below, which take a bare pointer.
    const QByteArray name = container.toLatin1();
    QList<uint32_t> formats;
    const int count = FourccCountForContainer(kind, name.constData());
    for (int n = 0; n < count; ++n) formats.append(FourccGetForContainer(kind, name.constData(), n));
    return formats;
}

using Group = QMap<QString, CodecItemData>;
using Groups = QMap<QString, Group>;

// Compares the whole data map, not the name, so one codec listed under two names counts as held.
bool holdsData(const Group& group, const CodecItemData& data) {
    for (const CodecItemData& held : group) {
        if (held == data) return true;
    }
    return false;
}

CodecItemData plainFormat(uint32_t fourcc) {
    // Codec number -1 sets a plain format apart from the pack's codecs, which carry their
    // CodecNode there.
    return makeCodecItemData(fourcc, -1, 0, 0, false, false, QString());
}

// The codecs of the pack that compress into a format the list allows, at
// the card's raster, each in its provider's group.
void addCodecs(C& codecs, const QString& writer, int width, int height, Groups& groups) {
    const int count = countOf(codecs, C::EntryCount);
    for (int c = 0; c < count; ++c) {
        if (numberAt(codecs, C::Direction, c) != kCodecEncode) continue;
        const int64_t codedWidth = numberAt(codecs, C::CodedWidth, c);
        const int64_t codedHeight = numberAt(codecs, C::CodedHeight, c);
        const int64_t displayWidth = numberAt(codecs, C::DisplayWidth, c);
        const int64_t displayHeight = numberAt(codecs, C::DisplayHeight, c);
        // The display size counts where there is one: coded 1920x1088 with display 1920x1080 is
        // compared as 1920x1080. A dimension that is 0 in both fits every raster.
        const int64_t x = displayWidth ? displayWidth : codedWidth;
        const int64_t y = displayHeight ? displayHeight : codedHeight;
        if ((x && x != width) || (y && y != height)) continue;
        const uint32_t fourcc = uint32_t(numberAt(codecs, C::Target, c));
        const QString provider = pathAt(codecs, C::Family, c);
        if (!isCaptureCodec(fourcc, provider)) continue;
        // Codecs of the quicktime provider are left out for the AVI writer, and those of the avi
        // provider for the two QuickTime writers.
        if (writer == QLatin1String(kAviWriter) && provider == QLatin1String(kQuickTimeProvider)) continue;
        if ((writer == QLatin1String(kMovWriter) || writer == QLatin1String(kQuickTimeWriter)) &&
            provider == QLatin1String(kVfwProvider)) {
            continue;
        }
        QString name = pathAt(codecs, C::Name, c);
        // An unnamed codec takes its format's description, as the name is both the map key and the
        // menu text.
        if (name.isEmpty()) name = fourccDescription(fourcc);
        // Records the sizes as listed, zeros included, and not the card's raster:
        // "x=1920;y=1088;xprime=1920;yprime=1080" for the example above.
        const QString flag = QStringLiteral("x=%1;y=%2;xprime=%3;yprime=%4")
                                 .arg(codedWidth)
                                 .arg(codedHeight)
                                 .arg(displayWidth)
                                 .arg(displayHeight);
        const CodecItemData data = makeCodecItemData(
            fourcc, int32_t(numberAt(codecs, C::CodecNode, c)), int32_t(numberAt(codecs, C::CodecNumber2, c)),
            int32_t(numberAt(codecs, C::CodecNumber, c)), numberAt(codecs, C::HasAbout, c) > 0,
            numberAt(codecs, C::HasConfigure, c) > 0, flag);
        Group& group = groups[provider];
        // Equal data keeps the name it was first stored under, which also makes a second call for
        // the same writer harmless. The same name with different data replaces the earlier entry.
        if (!holdsData(group, data)) group[name] = data;
    }
}

QString groupTitle(const QString& key) {
    // An empty title tells codecMenuItems to add no title row. Keys not named here are provider
    // names: "quicktime" becomes "Quicktime".
    if (key == QLatin1String(kPlainGroup)) return QString();
    if (key == QLatin1String(kBuiltInGroup)) return QLatin1String(kBuiltInTitle);
    if (key == QLatin1String(kVfwProvider)) return QLatin1String(kVfwTitle);
    return capitalizeFirstLetter(key);
}

}  // namespace

CodecItemData makeCodecItemData(uint32_t format, int32_t codecNumber, int32_t aboutPassback,
                                int32_t configurePassback, bool aboutAvailable, bool configureAvailable,
                                const QString& flag) {
    // holdsData compares these maps as a whole, so a key added here also changes which entries
    // count as duplicates.
    return {{CodecItemKey::Format, format},
            {CodecItemKey::CodecNumber, codecNumber},
            {CodecItemKey::AboutPassback, aboutPassback},
            {CodecItemKey::ConfigurePassback, configurePassback},
            {CodecItemKey::AboutAvailable, aboutAvailable},
            {CodecItemKey::ConfigureAvailable, configureAvailable},
            {CodecItemKey::Flag, flag}};
}

QList<CaptureMenuItem> fileTypeMenuItems(StreamsDataMediaFeatures& registry) {
    QMap<QString, int32_t> flagsByClass;
    const int types = countOf(registry, M::FileTypeCount);
    for (int i = 0; i < types; ++i) {
        // Collected by class because the toolkit list below shares only the class name with the
        // file-type list, not its indices.
        flagsByClass[pathAt(registry, M::FileTypeNode, i)] = int32_t(numberAt(registry, M::FileTypeFlags, i));
    }
    constexpr int32_t kCapturable = kFileTypeMovie | kFileTypeAudio | kFileTypeStill | kFileTypePerFrame;
    QMap<QString, QVariantMap> byDescription;
    const int toolkits = countOf(registry, M::ToolkitCount);
    for (int i = 0; i < toolkits; ++i) {
        const QString className = pathAt(registry, M::ToolkitNode, i);
        // A class without a file type gets 0 and fails the write test, so firstTypeOfClass below
        // finds an entry for each class that passes.
        const int32_t flags = flagsByClass.value(className);
        if (!isCaptureWriter(className) || !(flags & kFileTypeWrite) || !(flags & kCapturable)) continue;
        const int first = firstTypeOfClass(registry, className);
        const QString description = pathAt(registry, M::FileTypeDescription, first);
        // Keyed by description, so of two writers with the same description the later toolkit
        // stays.
        byDescription[description] = {{FileTypeKey::Toolkit, i},
                                      {FileTypeKey::ToolkitName, className},
                                      {FileTypeKey::IsSequence, bool(flags & kFileTypePerFrame)},
                                      {FileTypeKey::Extension, pathAt(registry, M::FileTypeExtension, first)},
                                      {FileTypeKey::Type, description}};
    }
    QList<CaptureMenuItem> items;
    for (auto it = byDescription.cbegin(); it != byDescription.cend(); ++it) items.append({it.key(), it.value()});
    return items;
}

QList<CaptureMenuItem> codecMenuItems(StreamsDataMediaFeatures& registry, int toolkit, StreamsDataCodecFeatures& codecs,
                                      int width, int height, CodecMenuKind kind) {
    QList<CaptureMenuItem> items;
    const QString parserClass = pathAt(registry, M::ToolkitNode, toolkit);
    const int ownType = firstTypeOfClass(registry, parserClass);
    // An unknown toolkit or a class without a file type gives an empty menu, not an error.
    if (parserClass.isEmpty() || ownType < 0) return items;

    // The class that writes this kind and the container it writes.
    QString writer = parserClass;
    QString container = pathAt(registry, M::FileTypeExtension, ownType);
    // Sound may go to a companion file with its own extension. The writer is then the first class
    // registered for that extension; without a companion the type's own extension is looked up the
    // same way.
    if (kind == CodecMenuKind::Audio) {
        const QString companion = pathAt(registry, M::FileTypeAudioExtension, ownType);
        if (!companion.isEmpty()) container = companion;
        writer.clear();
        const int types = countOf(registry, M::FileTypeCount);
        for (int i = 0; i < types && writer.isEmpty(); ++i) {
            if (pathAt(registry, M::FileTypeExtension, i) == container) writer = pathAt(registry, M::FileTypeNode, i);
        }
    }

    Groups groups;
    bool holdsCodecs = false;
    if (kind == CodecMenuKind::Video) {
        const int count = countOf(registry, M::VideoCount);
        for (int j = 0; j < count; ++j) {
            if (pathAt(registry, M::VideoNode, j) != writer) continue;
            const uint32_t fourcc = uint32_t(numberAt(registry, M::VideoFourcc, j));
            // Any other code is a format the writer stores itself; this one stands for the codecs
            // of the pack and is not offered as an item.
            if (fourcc != kContainerFormat) {
                groups[QLatin1String(kPlainGroup)][pathAt(registry, M::VideoDescription, j)] = plainFormat(fourcc);
                continue;
            }
            holdsCodecs = true;
            addCodecs(codecs, writer, width, height, groups);
        }
    } else {
        // Only these three writers have their sound formats cut down to those listed for the
        // container; others offer everything registered for them.
        const bool filtered = writer == QLatin1String(kAviWriter) || writer == QLatin1String(kMovWriter) ||
                              writer == QLatin1String(kQuickTimeWriter);
        const QList<uint32_t> allowed = containerFormats(kFourccKindAudio, container);
        const int count = countOf(registry, M::AudioCount);
        for (int j = 0; j < count; ++j) {
            if (pathAt(registry, M::AudioNode, j) != writer) continue;
            const uint32_t fourcc = uint32_t(numberAt(registry, M::AudioFourcc, j));
            if (filtered && !allowed.contains(fourcc)) continue;
            groups[QLatin1String(kPlainGroup)][pathAt(registry, M::AudioDescription, j)] = plainFormat(fourcc);
        }
    }
    // The container's own formats are offered only to a writer that has a kContainerFormat row.
    if (holdsCodecs) {
        for (uint32_t fourcc : containerFormats(kFourccKindVideo, container)) {
            if (!isCaptureCodec(fourcc, QLatin1String(kAnyProvider))) continue;
            Group& builtIn = groups[QLatin1String(kBuiltInGroup)];
            const CodecItemData data = plainFormat(fourcc);
            // Skips a code the container lists twice; of two codes with the same description the
            // later stays.
            if (!holdsData(builtIn, data)) builtIn[fourccDescription(fourcc)] = data;
        }
    }

    // Goes through the keys in sorted order, for example "avi", "quicktime", "z", "zBuilt In".
    for (auto group = groups.cbegin(); group != groups.cend(); ++group) {
        const QString title = groupTitle(group.key());
        if (!title.isEmpty()) {
            items.append({QCoreApplication::translate("QmrCaptureSetup", "- %1 -").arg(title), {}, true});
        }
        for (auto item = group->cbegin(); item != group->cend(); ++item) items.append({item.key(), item.value()});
    }
    return items;
}

void fillCaptureMenu(QovMenu& menu, const QList<CaptureMenuItem>& items) {
    // Blocks the menu's signals until return, so clearing and adding items reach no slot; the
    // caller has to select an item afterwards.
    const QSignalBlocker quiet(&menu);
    menu.clearItems();
    for (const CaptureMenuItem& item : items) {
        QAction* action = menu.addItem(item.text, item.data);
        if (item.title) action->setEnabled(false);
    }
}

int bestMenuItem(const QovMenu& menu, const QStringList& candidates) {
    for (const QString& text : candidates) {
        if (text.isEmpty()) continue;
        const int found = menu.findText(text);
        // A match that is disabled, such as a group title, is passed over and the next candidate
        // is tried.
        if (found >= 0 && menu.isItemEnabled(found)) return found;
    }
    // Reached when no candidate fits; a menu that is empty or holds only titles ends in -1.
    for (int i = 0; i < menu.count(); ++i) {
        if (menu.isItemEnabled(i)) return i;
    }
    return -1;
}

QString videoFormatTextForPixelFormat(int pixelFormat) {
    // A pixel format whose code is not in the table falls through to the default text.
    const uint32_t fourcc = FourccFromPixelFormat(pixelFormat);
    for (const auto& row : kFrameBufferTexts) {
        if (row.fourcc == fourcc) return QLatin1String(row.text);
    }
    return QLatin1String(kDefaultVideoText);
}

QStringList videoCodecCandidates(const QString& memory, const QString& lastSelected, int pixelFormat) {
    // memory and lastSelected may be empty; bestMenuItem skips empty texts.
    return {memory, lastSelected, videoFormatTextForPixelFormat(pixelFormat), QLatin1String(kDefaultVideoText)};
}

QStringList audioCodecCandidates(const QString& memory, const QString& lastSelected) {
    return {memory, lastSelected, QLatin1String(kDefaultAudioText)};
}

QString fileTypeLabelText(const QString& type) {
    // Works on a copy, because remove() changes the string in place.
    QString text = type;
    return text.remove(QStringLiteral(" File"));
}

QString shortVideoCodecName(const QString& text) {
    QString name = text;
    // Longer entries have to come before the shorter ones they contain: removing "720p" first
    // would leave "50 " of "720p50 ".
    for (const char* noise : kVideoNameNoise) name.remove(QLatin1String(noise));
    // " bit" needs its leading space, so "10 bit" becomes "10b" while "145Mbit" stays.
    return name.replace(QStringLiteral(" bit"), QStringLiteral("b")).replace(QStringLiteral("Uncompressed"),
                                                                              QStringLiteral("YCbCr"));
}

QString shortAudioCodecName(const QString& text) {
    QString name = text;
    // "24 bit LE PCM" becomes "24b LE PCM"; without "float PCM" the second replacement does
    // nothing.
    return name.replace(QStringLiteral(" bit"), QStringLiteral("b")).replace(QStringLiteral("float PCM"),
                                                                              QStringLiteral("fPCM"));
}

}  // namespace QMR
