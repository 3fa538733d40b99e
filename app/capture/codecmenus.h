// What the capture setup page's three menus offer: the file types of the
// writers a capture may use, and for the chosen type the video codecs and
// formats (those of the shared codec pack that fit the card's raster and
// pass the allow list, and the container's own uncompressed formats) and
// the sound formats; which item to choose after a rebuild; how a choice is
// shown on the page's labels. Built from the media-features registry and
// the pack's codec list, without a screen.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>

class QovMenu;
class StreamsDataCodecFeatures;
class StreamsDataMediaFeatures;

namespace QMR {

// Every codec menu item carries this map ("format", "codec_num",
// "a_passback_num", "c_passback_num", "about_avail", "config_avail",
// "flag").
using CodecItemData = QVariantMap;
CodecItemData makeCodecItemData(uint32_t format, int32_t codecNumber, int32_t aboutPassback,
                                int32_t configurePassback, bool aboutAvailable, bool configureAvailable,
                                const QString& flag);

namespace CodecItemKey {
constexpr char Format[] = "format";
constexpr char CodecNumber[] = "codec_num";
constexpr char AboutPassback[] = "a_passback_num";
constexpr char ConfigurePassback[] = "c_passback_num";
constexpr char AboutAvailable[] = "about_avail";
constexpr char ConfigureAvailable[] = "config_avail";
constexpr char Flag[] = "flag";
}  // namespace CodecItemKey

// The map on every file-type item.
namespace FileTypeKey {
constexpr char Toolkit[] = "toolkit";
constexpr char ToolkitName[] = "toolkit_name";
constexpr char IsSequence[] = "is_seq";
constexpr char Extension[] = "ext";
constexpr char Type[] = "type";
}  // namespace FileTypeKey

// One menu item: a disabled title above a group, or a choice.
struct CaptureMenuItem {
    QString text;
    QVariantMap data;
    bool title = false;
};

// The writers' file types a capture may use, by description: with the
// built-in writers "BMP File", "DPX File", "MOV File", "Targa File".
QList<CaptureMenuItem> fileTypeMenuItems(StreamsDataMediaFeatures& registry);

enum class CodecMenuKind { Video, Audio };
// The codec menu of the file type whose parser entry is toolkit, for a
// card raster of width x height (1 x 1 without card): groups by provider
// in character-code order, each under its title ("- Quicktime -"), then the
// plain formats and "- Built In -".
QList<CaptureMenuItem> codecMenuItems(StreamsDataMediaFeatures& registry, int toolkit,
                                      StreamsDataCodecFeatures& codecs, int width, int height, CodecMenuKind kind);

// Replaces the menu's items, titles disabled, without a change signal and
// with no current item.
void fillCaptureMenu(QovMenu& menu, const QList<CaptureMenuItem>& items);

// The first candidate text an item of the menu has, else the first enabled
// item, else -1.
int bestMenuItem(const QovMenu& menu, const QStringList& candidates);
// The video item that suits the card's frame-buffer format (a base-library
// pixel-format number): "10 bit YCbCr" for 'v210', "8 bit BGRA" for 'BGRA'
// and 'ARGB', "10 bit BE RGB" for 'R10k', else "8 bit YCbCr".
QString videoFormatTextForPixelFormat(int pixelFormat);
// The order select-best goes by: the file type's codec memory, the text
// chosen before the rebuild, (video) the card's format, the fixed default.
QStringList videoCodecCandidates(const QString& memory, const QString& lastSelected, int pixelFormat);
QStringList audioCodecCandidates(const QString& memory, const QString& lastSelected);

// "MOV File" shows as MOV.
QString fileTypeLabelText(const QString& type);
// "10 bit YCbCr" shows as 10b YCbCr, "AVID DNxHD 1080i 145Mbit" as
// DNxHD 145Mbit.
QString shortVideoCodecName(const QString& text);
// "32 bit LE float PCM" shows as 32b LE fPCM.
QString shortAudioCodecName(const QString& text);

}  // namespace QMR
