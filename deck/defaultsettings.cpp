/*
 * Fills a settings store with its default values and, at start-up, loads the debug log's settings
 * from the process store. The defaults are rows of a constant table; one loop walks it in order,
 * turns each row into a number, text or byte block according to its kind, and flushes the store
 * once at the end. Loading copies flags into the shared log settings and then builds the log file
 * path from the data folder and a stored name. The two halves meet at that name: its default is
 * empty and so is not created, which the loading half takes as a first start.
 */
#include "deck/defaultsettings.h"

#include "deck/bklog.h"
#include "deck/bkos.h"
#include "deck/tixmlconfig.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Tells how a table row becomes a stored value. Dword uses the row's number and String its text;
// the other kinds ignore both and compute their value when the defaults are written. A new kind
// needs a case in WriteDefaultSettings or WriteBinary, otherwise its rows end in WriteBinary's
// default branch and write nothing.
enum class Kind {
    // The row's number goes in as a signed 32-bit value, so -1 is stored as it stands.
    Dword,
    String,        // an empty text creates nothing
    DataFolder,    // the core's data folder
    // The name is appended straight to the folder text with no separator added, so the folder has
    // to end in one. Without a data folder no value is created.
    WebRoot,       // "inetpub" in the data folder
    AudioMapping,  // 16 little-endian words, word i = 1 << i
    // Eleven bytes of binary data: the 8 characters of "BQW Disk" followed by three zero bytes.
    DiskName,
    // Also eleven bytes: the 9 characters of "BrennockV" followed by two zero bytes.
    DeviceId,
};

// One row of the defaults table. Rows are plain constant data whose strings are literals, so
// nothing here owns memory. The kind decides which of the last two fields counts; by the table's
// habit the unused one is 0 or nullptr.
struct DefaultSetting {
    // Path of the key inside the store. Its parts are joined by backslashes, which are doubled in
    // the source because of C++ escaping.
    const char* key;
    // Name of the value within its key. A pair of key and name may occur twice: the rows are
    // written in table order, so the later number wins, as with EditOn under BQW\Internal0, which
    // goes in as 7 and is then set to 4.
    const char* name;
    Kind kind;
    // Used by Dword rows only. The field is signed, so a constant above 0x7FFFFFFF needs an
    // explicit cast, because brace initialisation rejects the narrowing. int32_t(0xABCDEF01u)
    // keeps its 32 bits and reads as -1412567295.
    int32_t number;
    // Used by String rows only, where it must not be null, since a std::string is built from it.
    // An empty text is allowed and means that the value is left out of the store; the row then
    // only records that the name exists.
    const char* text;
};

// Key by key, name by name, in the order they appear in a new file.
const DefaultSetting kDefaults[] = {
    // BQW\Advanced
    {"BQW\\Advanced", "EnableLargeRW", Kind::Dword, 1, nullptr},
    {"BQW\\Advanced", "MatchOutputToClip", Kind::Dword, 0, nullptr},
    // BQW\Advanced\AvHAL
    {"BQW\\Advanced\\AvHAL", "NoInternalAudioVideo", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\AvHAL", "SyncPhase", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\AvHAL", "DisableWave", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\AvHAL", "DisableASIO", Kind::Dword, 1, nullptr},
    {"BQW\\Advanced\\AvHAL", "DisableAntex", Kind::Dword, 1, nullptr},
    {"BQW\\Advanced\\AvHAL", "DisableDirectSound", Kind::Dword, 1, nullptr},
    {"BQW\\Advanced\\AvHAL", "DisableDVS", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\AvHAL", "DisableViewGraphics", Kind::Dword, 1, nullptr},
    {"BQW\\Advanced\\AvHAL", "DisableDigiSuite", Kind::Dword, 1, nullptr},
    {"BQW\\Advanced\\AvHAL", "DisableDigiServer", Kind::Dword, 1, nullptr},
    {"BQW\\Advanced\\AvHAL", "DisableMtxUnc", Kind::Dword, 1, nullptr},
    {"BQW\\Advanced\\AvHAL", "DisableVFW", Kind::Dword, 1, nullptr},
    {"BQW\\Advanced\\AvHAL", "DisableDVM", Kind::Dword, 1, nullptr},
    {"BQW\\Advanced\\AvHAL", "DisableVGA", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\AvHAL", "DisableDCxNT", Kind::Dword, 1, nullptr},
    {"BQW\\Advanced\\AvHAL", "DisableQovVesk", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\AvHAL", "DisableBlueFish444", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\AvHAL", "DisableVideoPump3", Kind::Dword, 1, nullptr},
    {"BQW\\Advanced\\AvHAL", "DisableDigitalRapids", Kind::Dword, 1, nullptr},
    {"BQW\\Advanced\\AvHAL", "DisableAvDirectShow", Kind::Dword, 1, nullptr},
    {"BQW\\Advanced\\AvHAL", "DisableAudio", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\AvHAL", "DisableVideo", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\AvHAL", "Tbc4", Kind::Dword, 1, nullptr},
    {"BQW\\Advanced\\AvHAL", "DisableRealTime", Kind::Dword, 1, nullptr},
    {"BQW\\Advanced\\AvHAL", "ProductionMode", Kind::Dword, 3, nullptr},
    {"BQW\\Advanced\\AvHAL", "WaveExtensible", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\AvHAL", "MemoryPool", Kind::Dword, 0x20000000, nullptr},
    {"BQW\\Advanced\\AvHAL", "AnalogMonitorSDType", Kind::Dword, 1, nullptr},
    {"BQW\\Advanced\\AvHAL", "AnalogMonitorHDType", Kind::Dword, 0x80000, nullptr},
    {"BQW\\Advanced\\AvHAL", "AnalogMonitorMethod", Kind::Dword, 1, nullptr},
    {"BQW\\Advanced\\AvHAL", "AnalogMonitorUpMode", Kind::Dword, 1, nullptr},
    {"BQW\\Advanced\\AvHAL", "AnalogMonitorDownMode", Kind::Dword, 1, nullptr},
    {"BQW\\Advanced\\AvHAL", "ProcessorMask", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\AvHAL", "CurrentAudioInput", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\AvHAL", "AudioMonitor", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\AvHAL", "VideoMonitor", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\AvHAL", "Superimpose", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\AvHAL", "SuperimposeType", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\AvHAL", "SuperimposeX", Kind::Dword, 240, nullptr},
    {"BQW\\Advanced\\AvHAL", "SuperimposeY", Kind::Dword, 300, nullptr},
    {"BQW\\Advanced\\AvHAL", "SuperimposeVGAOnly", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\AvHAL", "EnableAudScrub", Kind::Dword, 1, nullptr},
    {"BQW\\Advanced\\AvHAL", "MaxFrameUnits", Kind::Dword, 5, nullptr},
    {"BQW\\Advanced\\AvHAL", "SmpteAudioEncodeChannel", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\AvHAL", "SmpteAudioDecodeChannel", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\AvHAL", "SmpteAudioEnabled", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\AvHAL", "SmpteAudioRegenerate", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\AvHAL", "ForceWaveDriver", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\AvHAL", "DisableVWF", Kind::Dword, 1, nullptr},
    {"BQW\\Advanced\\AvHAL", "ShowVITCLines", Kind::Dword, 0, nullptr},
    // BQW\Advanced\Debug
    {"BQW\\Advanced\\Debug", "ShowInformational", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\Debug", "ShowWarnings", Kind::Dword, 1, nullptr},
    {"BQW\\Advanced\\Debug", "ShowErrors", Kind::Dword, 1, nullptr},
    {"BQW\\Advanced\\Debug", "UseErrorBox", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\Debug", "PMTestActive", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\Debug", "UseWindow", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\Debug", "DebugLevel", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\Debug", "EnableLog", Kind::Dword, 1, nullptr},
    {"BQW\\Advanced\\Debug", "DefaultLogName", Kind::String, 0, ""},
    // BQW\Advanced\MediaFile
    {"BQW\\Advanced\\MediaFile", "DefStillLen", Kind::Dword, 1, nullptr},
    {"BQW\\Advanced\\MediaFile", "MaxCompatibility", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\MediaFile", "OfflineClips", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\MediaFile", "VitcGenMode", Kind::Dword, 0, nullptr},
    // BQW\Advanced\MediaFile\Omfi
    {"BQW\\Advanced\\MediaFile\\Omfi", "UseInternalCodec", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\MediaFile\\Omfi", "OMFExternalAudioFileType", Kind::Dword, 20, nullptr},
    // BQW\Advanced\MediaFile\TestPatterns
    {"BQW\\Advanced\\MediaFile\\TestPatterns", "TestDuration", Kind::Dword, 150, nullptr},
    {"BQW\\Advanced\\MediaFile\\TestPatterns", "ShowTC", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\MediaFile\\TestPatterns", "TCPositionX", Kind::Dword, 120, nullptr},
    {"BQW\\Advanced\\MediaFile\\TestPatterns", "TCPositionY", Kind::Dword, 300, nullptr},
    {"BQW\\Advanced\\MediaFile\\TestPatterns", "AmplitudeLeft", Kind::Dword, 7500, nullptr},
    {"BQW\\Advanced\\MediaFile\\TestPatterns", "UBRoll", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\MediaFile\\TestPatterns", "UBLtc", Kind::Dword, int32_t(0xABCDEF01u), nullptr},
    {"BQW\\Advanced\\MediaFile\\TestPatterns", "UBVitc", Kind::Dword, int32_t(0xF00DBAADu), nullptr},
    {"BQW\\Advanced\\MediaFile\\TestPatterns", "OffsetLtc", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\MediaFile\\TestPatterns", "OffsetVitc", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\MediaFile\\TestPatterns", "AmplitudeRight", Kind::Dword, 7500, nullptr},
    // BQW\Advanced\MediaFile\Transfer
    {"BQW\\Advanced\\MediaFile\\Transfer", "TransferStartTime", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\MediaFile\\Transfer", "TransferEndTime", Kind::Dword, 0, nullptr},
    // BQW\Advanced\VGA
    {"BQW\\Advanced\\VGA", "ReduceVGAFrameRate", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\VGA", "GenlockEnabled", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\VGA", "Superimpose", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\VGA", "DirectXEnable", Kind::Dword, 1, nullptr},
    {"BQW\\Advanced\\VGA", "DXRGBDirect", Kind::Dword, 1, nullptr},
    {"BQW\\Advanced\\VGA", "DXRGBOverlay", Kind::Dword, 1, nullptr},
    {"BQW\\Advanced\\VGA", "DXYUVOverlay", Kind::Dword, 1, nullptr},
    {"BQW\\Advanced\\VGA", "DXYUVDirect", Kind::Dword, 1, nullptr},
    {"BQW\\Advanced\\VGA", "DXForceSingleBuffer", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\VGA", "DisableFullScreenXO", Kind::Dword, 1, nullptr},
    {"BQW\\Advanced\\VGA", "VGAFrameOffset", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\VGA", "AllowResolutionChanges", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\VGA", "AllowFrequencyChanges", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\VGA", "VideoSizeX", Kind::Dword, 200, nullptr},
    {"BQW\\Advanced\\VGA", "VideoSizeY", Kind::Dword, 32, nullptr},
    {"BQW\\Advanced\\VGA", "VideoSizeW", Kind::Dword, 1280, nullptr},
    {"BQW\\Advanced\\VGA", "VideoSizeH", Kind::Dword, 986, nullptr},
    {"BQW\\Advanced\\VGA", "FullScreen", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\VGA", "VideoAspectRatio", Kind::Dword, 20, nullptr},
    // BQW\Advanced\BQWUNC
    {"BQW\\Advanced\\BQWUNC", "EnableStandardDef", Kind::Dword, 1, nullptr},
    {"BQW\\Advanced\\BQWUNC", "EnableHighDef", Kind::Dword, 1, nullptr},
    {"BQW\\Advanced\\BQWUNC", "DefaultLUTEnable", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "DefaultLUTLinear", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "MaxCheckBoards", Kind::Dword, 8, nullptr},
    {"BQW\\Advanced\\BQWUNC", "DisableBoardReset", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "AlphaChromaSource", Kind::Dword, 1, nullptr},
    {"BQW\\Advanced\\BQWUNC", "UseBothBoardChannels", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "Film2KMode", Kind::Dword, 1, nullptr},
    {"BQW\\Advanced\\BQWUNC", "OverrideVideoSize", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "VideoSizeX", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "VideoSizeY", Kind::Dword, 34, nullptr},
    {"BQW\\Advanced\\BQWUNC", "VideoSizeW", Kind::Dword, 720, nullptr},
    {"BQW\\Advanced\\BQWUNC", "VideoSizeH", Kind::Dword, 486, nullptr},
    {"BQW\\Advanced\\BQWUNC", "VideoType", Kind::Dword, 2, nullptr},
    {"BQW\\Advanced\\BQWUNC", "VideoRate", Kind::Dword, 24, nullptr},
    {"BQW\\Advanced\\BQWUNC", "VideoScale", Kind::Dword, 1, nullptr},
    {"BQW\\Advanced\\BQWUNC", "AudioHwTimeout", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "VideoHwTimeout", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "EmbeddedAudioIn", Kind::Dword, 1, nullptr},
    {"BQW\\Advanced\\BQWUNC", "EmbeddedAudioOut", Kind::Dword, 1, nullptr},
    {"BQW\\Advanced\\BQWUNC", "EmbeddedAudioAuto", Kind::Dword, 1, nullptr},
    {"BQW\\Advanced\\BQWUNC", "MemoryPool", Kind::Dword, 0x20000000, nullptr},
    {"BQW\\Advanced\\BQWUNC", "EnableInputCheck", Kind::Dword, 1, nullptr},
    {"BQW\\Advanced\\BQWUNC", "Use10Bit", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "Use36Mhz", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "PictureLineOrder", Kind::Dword, 1, nullptr},
    {"BQW\\Advanced\\BQWUNC", "F2Dominant", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "SwapFields", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "EnableAlpha", Kind::Dword, 1, nullptr},
    {"BQW\\Advanced\\BQWUNC", "DefaultAlphaHigh", Kind::Dword, 1, nullptr},
    {"BQW\\Advanced\\BQWUNC", "ChannelLink", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "BoardsPerChannel", Kind::Dword, 1, nullptr},
    {"BQW\\Advanced\\BQWUNC", "ForceInputSync", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "MultiBoardSyncTimeout", Kind::Dword, 200, nullptr},
    {"BQW\\Advanced\\BQWUNC", "UseQovPreroll", Kind::Dword, 1, nullptr},
    {"BQW\\Advanced\\BQWUNC", "RP188OffsetOut", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "RP188OffsetIn", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "RP188LTCPrimary", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "VITCLine0", Kind::Dword, -1, nullptr},
    {"BQW\\Advanced\\BQWUNC", "VITCLine1", Kind::Dword, -1, nullptr},
    {"BQW\\Advanced\\BQWUNC", "VITCLine2", Kind::Dword, -1, nullptr},
    {"BQW\\Advanced\\BQWUNC", "AudioMonitorPair", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "AudioAesEbuBnc", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "Audio12Encoded", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "DisableChannel2", Kind::Dword, 1, nullptr},
    {"BQW\\Advanced\\BQWUNC", "HD2K_Y_Offset", Kind::Dword, 238, nullptr},
    {"BQW\\Advanced\\BQWUNC", "HD2K_X_Offset", Kind::Dword, 64, nullptr},
    {"BQW\\Advanced\\BQWUNC", "EAudioDataChannel", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "ForceSoftwareDPX", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "ForceSoftwareTIFF", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "ForceYUY2", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "UseTimeOfDayTimeCode", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "AESEBU", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "ForceVTRTC", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "DisableRP188", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "AllowBadRP188", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "DisableTC", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "EnablePreRead", Kind::Dword, 1, nullptr},
    {"BQW\\Advanced\\BQWUNC", "DisableCombinedDMA", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "AudioDMAChannel", Kind::Dword, 1, nullptr},
    {"BQW\\Advanced\\BQWUNC", "SimultaneousRecordPlay", Kind::Dword, 1, nullptr},
    {"BQW\\Advanced\\BQWUNC", "DisableDualLinkOut", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "DisableAudioDMA", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "GenlockEnabled", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "GenlockSource", Kind::Dword, 4, nullptr},
    {"BQW\\Advanced\\BQWUNC", "Force8Channels", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "Force64", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "LimitSDI", Kind::Dword, 1, nullptr},
    {"BQW\\Advanced\\BQWUNC", "Dither8Bit", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "RGBRange", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "RGBRangeDualLink", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "IMXD10CaptureOffset", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "AudioCaptureOffset", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "Codec420Type", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "DVCodecType", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "RP215ForceOnRead", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "RP215DisableGenerate", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "OverrideBufferLevel", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "AudioMappingInput", Kind::AudioMapping, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "AudioMappingOutput", Kind::AudioMapping, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "AudioChannels", Kind::Dword, 255, nullptr},
    {"BQW\\Advanced\\BQWUNC", "EnableAudScrub", Kind::Dword, 1, nullptr},
    {"BQW\\Advanced\\BQWUNC", "HDSDSyncSource", Kind::Dword, 3, nullptr},
    {"BQW\\Advanced\\BQWUNC", "VideoMonitor", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "Superimpose", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "ShowVITCLines", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "OverlapSyncFrames", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "NoInternalAudioVideo", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "Force32Pci", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "CurrentAudioInput", Kind::Dword, -1, nullptr},
    {"BQW\\Advanced\\BQWUNC", "SyncPhase", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "AudioMonitor", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "SuperimposeX", Kind::Dword, 100, nullptr},
    {"BQW\\Advanced\\BQWUNC", "SuperimposeY", Kind::Dword, 100, nullptr},
    {"BQW\\Advanced\\BQWUNC", "ProcessorMask", Kind::Dword, -1, nullptr},
    {"BQW\\Advanced\\BQWUNC", "Ignore801", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "AesEbu811", Kind::Dword, 0, nullptr},
    {"BQW\\Advanced\\BQWUNC", "VideoChannels", Kind::Dword, 1, nullptr},
    // BQW\Config
    {"BQW\\Config", "EnableAppPipeServer", Kind::Dword, 0, nullptr},
    {"BQW\\Config", "IgnoreDSync", Kind::Dword, 0, nullptr},
    {"BQW\\Config", "IgnoreInt", Kind::Dword, 0, nullptr},
    {"BQW\\Config", "IgnoreHttpd", Kind::Dword, 0, nullptr},
    {"BQW\\Config", "IgnoreExt", Kind::Dword, 0, nullptr},
    {"BQW\\Config", "IgnoreNet", Kind::Dword, 0, nullptr},
    {"BQW\\Config", "IgnoreCtl", Kind::Dword, 0, nullptr},
    {"BQW\\Config", "IgnoreLCDPanel", Kind::Dword, 0, nullptr},
    {"BQW\\Config", "IgnorePandora", Kind::Dword, 1, nullptr},
    {"BQW\\Config", "IgnoreNewFeature", Kind::Dword, 1, nullptr},
    {"BQW\\Config", "AllowIndependentChannelConfigs", Kind::Dword, 0, nullptr},
    {"BQW\\Config", "DebugVBlank", Kind::Dword, -1, nullptr},
    {"BQW\\Config", "DebugVCross", Kind::Dword, -1, nullptr},
    {"BQW\\Config", "DebugChannels", Kind::Dword, 0, nullptr},
    {"BQW\\Config", "DisableOpenAllChannels", Kind::Dword, 0, nullptr},
    {"BQW\\Config", "EditRecorder", Kind::Dword, 0, nullptr},
    {"BQW\\Config", "SWJpegFlags", Kind::Dword, 1, nullptr},
    {"BQW\\Config", "ShiftPALOneFrame", Kind::Dword, 0, nullptr},
    {"BQW\\Config", "MaxIntChannels", Kind::Dword, 1, nullptr},
    {"BQW\\Config", "DefaultBits", Kind::Dword, 8, nullptr},
    {"BQW\\Config", "DefaultChromaType", Kind::Dword, 1, nullptr},
    {"BQW\\Config", "DefaultCompression", Kind::Dword, 0x1000000, nullptr},
    {"BQW\\Config", "DefaultHoriz", Kind::Dword, 720, nullptr},
    {"BQW\\Config", "DefaultProfileLevel", Kind::Dword, 0, nullptr},
    {"BQW\\Config", "DefaultSignalFormat", Kind::Dword, 0x1120421D, nullptr},
    {"BQW\\Config", "DefaultStreamType", Kind::Dword, 0, nullptr},
    {"BQW\\Config", "DefaultVert", Kind::Dword, 486, nullptr},
    {"BQW\\Config", "DefaultAudioFrequency", Kind::Dword, 48000, nullptr},
    {"BQW\\Config", "DefaultAudioBits", Kind::Dword, 16, nullptr},
    {"BQW\\Config", "EnableVBIVideoChannel", Kind::Dword, 0, nullptr},
    {"BQW\\Config", "Ports", Kind::Dword, 6, nullptr},
    {"BQW\\Config", "IgnoreDS", Kind::Dword, 1, nullptr},
    {"BQW\\Config", "IgnoreQT", Kind::Dword, 1, nullptr},
    {"BQW\\Config", "IgnoreDPS", Kind::Dword, 1, nullptr},
    {"BQW\\Config", "IgnoreVCMPG", Kind::Dword, 1, nullptr},
    {"BQW\\Config", "IgnoreVela2", Kind::Dword, 1, nullptr},
    {"BQW\\Config", "IgnoreVela", Kind::Dword, 1, nullptr},
    {"BQW\\Config", "IgnoreStradis", Kind::Dword, 1, nullptr},
    {"BQW\\Config", "IgnoreOptiMPEG", Kind::Dword, 1, nullptr},
    {"BQW\\Config", "IgnoreMikrom", Kind::Dword, 1, nullptr},
    {"BQW\\Config", "IgnoreOpti", Kind::Dword, 1, nullptr},
    {"BQW\\Config", "CreatePicons", Kind::Dword, 1, nullptr},
    {"BQW\\Config", "IgnoreArgus", Kind::Dword, 1, nullptr},
    {"BQW\\Config", "IgnoreAVKS", Kind::Dword, 1, nullptr},
    {"BQW\\Config", "IgnoreMPGOpti", Kind::Dword, 1, nullptr},
    {"BQW\\Config", "IgnoreMPGStradis", Kind::Dword, 1, nullptr},
    {"BQW\\Config", "IgnoreMPGVela", Kind::Dword, 1, nullptr},
    // BQW\Control0
    {"BQW\\Control0", "ComPort", Kind::Dword, 1, nullptr},
    {"BQW\\Control0", "DisableKernelDriver", Kind::Dword, 1, nullptr},
    {"BQW\\Control0", "EditOn", Kind::Dword, 6, nullptr},
    {"BQW\\Control0", "EditOff", Kind::Dword, 6, nullptr},
    {"BQW\\Control0", "DisableVTRSerial", Kind::Dword, 0, nullptr},
    {"BQW\\Control0", "DisableOdetics", Kind::Dword, 0, nullptr},
    {"BQW\\Control0", "DisableLouth", Kind::Dword, 0, nullptr},
    {"BQW\\Control0", "Channel", Kind::Dword, 0, nullptr},
    {"BQW\\Control0", "ForceDevice", Kind::Dword, 0, nullptr},
    {"BQW\\Control0", "Debug", Kind::Dword, 0, nullptr},
    {"BQW\\Control0", "PlayFromBumpOffset", Kind::Dword, 0, nullptr},
    {"BQW\\Control0", "PauseDelay", Kind::Dword, 0, nullptr},
    {"BQW\\Control0", "VDCPDiskPreroll", Kind::Dword, 6, nullptr},
    {"BQW\\Control0", "VDCPAddCueInit", Kind::Dword, 0, nullptr},
    {"BQW\\Control0", "UsingDaduVezizo", Kind::Dword, 0, nullptr},
    {"BQW\\Control0", "ReplayMode", Kind::Dword, 0, nullptr},
    {"BQW\\Control0", "ReplayCamera", Kind::Dword, 0, nullptr},
    {"BQW\\Control0", "UsesMenus", Kind::Dword, 0, nullptr},
    {"BQW\\Control0", "GPIEnable", Kind::Dword, 0, nullptr},
    {"BQW\\Control0", "IgnoreMulti", Kind::Dword, 0, nullptr},
    {"BQW\\Control0", "DisableCmdDMCC", Kind::Dword, 0, nullptr},
    {"BQW\\Control0", "DisableCmdVAR", Kind::Dword, 0, nullptr},
    {"BQW\\Control0", "DisableCmdProgPlay", Kind::Dword, 0, nullptr},
    {"BQW\\Control0", "DisableCmdShuttle", Kind::Dword, 0, nullptr},
    {"BQW\\Control0", "FastForwardSpeed", Kind::Dword, 45, nullptr},
    {"BQW\\Control0", "UseCF", Kind::Dword, 0, nullptr},
    {"BQW\\Control0", "EjectDur", Kind::Dword, 2, nullptr},
    {"BQW\\Control0", "BumpUseLastTC", Kind::Dword, 1, nullptr},
    {"BQW\\Control0", "EditUseLastTC", Kind::Dword, 0, nullptr},
    {"BQW\\Control0", "StepDelay", Kind::Dword, 0, nullptr},
    {"BQW\\Control0", "JamTC", Kind::Dword, 1, nullptr},
    {"BQW\\Control0", "EnableJogAtPlay", Kind::Dword, 0, nullptr},
    {"BQW\\Control0", "DisableEECmds", Kind::Dword, 0, nullptr},
    {"BQW\\Control0", "Pal", Kind::Dword, 0, nullptr},
    {"BQW\\Control0", "FastAutoEdit", Kind::Dword, 0, nullptr},
    {"BQW\\Control0", "Device", Kind::Dword, 45056, nullptr},
    {"BQW\\Control0", "DiskName", Kind::DiskName, 0, nullptr},
    {"BQW\\Control0", "DeviceID", Kind::DeviceId, 0, nullptr},
    {"BQW\\Control0", "TimeCode", Kind::Dword, 0, nullptr},
    {"BQW\\Control0", "UserBits", Kind::Dword, 0, nullptr},
    {"BQW\\Control0", "TCType", Kind::Dword, 2, nullptr},
    {"BQW\\Control0", "LouthTCType", Kind::Dword, 2, nullptr},
    {"BQW\\Control0", "ForceLouthTCType", Kind::Dword, 0, nullptr},
    {"BQW\\Control0", "TCAllow60Frames", Kind::Dword, 0, nullptr},
    {"BQW\\Control0", "In", Kind::Dword, 0, nullptr},
    {"BQW\\Control0", "Out", Kind::Dword, 0, nullptr},
    {"BQW\\Control0", "AIn", Kind::Dword, 0, nullptr},
    {"BQW\\Control0", "AOut", Kind::Dword, 0, nullptr},
    {"BQW\\Control0", "PrevIn", Kind::Dword, -1, nullptr},
    {"BQW\\Control0", "PrevOut", Kind::Dword, -1, nullptr},
    {"BQW\\Control0", "Preroll", Kind::Dword, 150, nullptr},
    {"BQW\\Control0", "Postroll", Kind::Dword, 60, nullptr},
    {"BQW\\Control0", "Timer1Preset", Kind::Dword, 0, nullptr},
    {"BQW\\Control0", "TimerOffset", Kind::Dword, 0, nullptr},
    {"BQW\\Control0", "TCPreset", Kind::Dword, 0, nullptr},
    {"BQW\\Control0", "UBPreset", Kind::Dword, 0, nullptr},
    {"BQW\\Control0", "Head", Kind::Dword, 0, nullptr},
    {"BQW\\Control0", "Field", Kind::Dword, 0, nullptr},
    {"BQW\\Control0", "EditPhase", Kind::Dword, 0, nullptr},
    {"BQW\\Control0", "EEOn", Kind::Dword, 6, nullptr},
    {"BQW\\Control0", "EEOff", Kind::Dword, 6, nullptr},
    {"BQW\\Control0", "EditOffset", Kind::Dword, 0, nullptr},
    {"BQW\\Control0", "EditAudioAAEnablesAll", Kind::Dword, 0, nullptr},
    {"BQW\\Control0", "EditVideoChannelOverride", Kind::Dword, 0, nullptr},
    {"BQW\\Control0", "PlayTCReturnOffset", Kind::Dword, 0, nullptr},
    {"BQW\\Control0", "DMCSpeed", Kind::Dword, 0, nullptr},
    {"BQW\\Control0", "FastPlayTCJam", Kind::Dword, 0, nullptr},
    {"BQW\\Control0", "PauseBeforeStop", Kind::Dword, 0, nullptr},
    {"BQW\\Control0", "ModeAfterSeek", Kind::Dword, 0, nullptr},
    {"BQW\\Control0", "DisablePlayWhileRecord", Kind::Dword, 0, nullptr},
    {"BQW\\Control0", "AutoModeJog", Kind::Dword, 0, nullptr},
    {"BQW\\Control0", "GreedyVBlank", Kind::Dword, 0, nullptr},
    {"BQW\\Control0", "BumpToPlayOffsetFrames", Kind::Dword, 10, nullptr},
    {"BQW\\Control0", "BumpToPlayWaitFrames", Kind::Dword, 14, nullptr},
    {"BQW\\Control0", "TermClipsWithZeros", Kind::Dword, 1, nullptr},
    {"BQW\\Control0", "sendvdcpdeferred", Kind::Dword, 1, nullptr},
    {"BQW\\Control0", "LimitLongNames", Kind::Dword, 0, nullptr},
    {"BQW\\Control0", "DisableNonPlaySpeed", Kind::Dword, 0, nullptr},
    // BQW\External0
    {"BQW\\External0", "ComPort", Kind::Dword, 0, nullptr},
    {"BQW\\External0", "Protocol", Kind::Dword, 0, nullptr},
    {"BQW\\External0", "DisableProlink", Kind::Dword, 1, nullptr},
    {"BQW\\External0", "DisableLouth", Kind::Dword, 0, nullptr},
    {"BQW\\External0", "DisableOdetics", Kind::Dword, 0, nullptr},
    {"BQW\\External0", "DisableVTRSerial", Kind::Dword, 0, nullptr},
    {"BQW\\External0", "MaxLineErrors", Kind::Dword, 13, nullptr},
    {"BQW\\External0", "DisableCheckDevice", Kind::Dword, 0, nullptr},
    {"BQW\\External0", "LastTCType", Kind::Dword, 2, nullptr},
    {"BQW\\External0", "LastTCSource", Kind::Dword, 4, nullptr},
    {"BQW\\External0", "Debug", Kind::Dword, 0, nullptr},
    {"BQW\\External0", "DisableAutoEdit", Kind::Dword, 8, nullptr},
    {"BQW\\External0", "EditMode", Kind::Dword, 1, nullptr},
    {"BQW\\External0", "UseVTREditPreset", Kind::Dword, 0, nullptr},
    {"BQW\\External0", "BaudRate", Kind::Dword, 38400, nullptr},
    {"BQW\\External0", "DataSize", Kind::Dword, 8, nullptr},
    {"BQW\\External0", "Parity", Kind::Dword, 1, nullptr},
    {"BQW\\External0", "StopBits", Kind::Dword, 1, nullptr},
    {"BQW\\External0", "EditOn", Kind::Dword, 4, nullptr},
    {"BQW\\External0", "EditOff", Kind::Dword, 4, nullptr},
    {"BQW\\External0", "PlayDelay", Kind::Dword, 6, nullptr},
    {"BQW\\External0", "Preroll", Kind::Dword, 150, nullptr},
    {"BQW\\External0", "Postroll", Kind::Dword, 60, nullptr},
    {"BQW\\External0", "EditPhaseInMs", Kind::Dword, 0, nullptr},
    {"BQW\\External0", "EditPhaseInFrames", Kind::Dword, 0, nullptr},
    {"BQW\\External0", "EditPhaseOutMs", Kind::Dword, 0, nullptr},
    {"BQW\\External0", "EditPhaseOutFrames", Kind::Dword, 0, nullptr},
    {"BQW\\External0", "Phase", Kind::Dword, 0, nullptr},
    {"BQW\\External0", "IgnoreVTRSeek", Kind::Dword, 0, nullptr},
    {"BQW\\External0", "ForceTCType", Kind::Dword, 0, nullptr},
    {"BQW\\External0", "PortRecord", Kind::Dword, 129, nullptr},
    {"BQW\\External0", "PortPlay", Kind::Dword, 1, nullptr},
    {"BQW\\External0", "PortCurrent", Kind::Dword, 1, nullptr},
    {"BQW\\External0", "LastID", Kind::Dword, 45131, nullptr},
    {"BQW\\External0", "EditPhaseIn", Kind::Dword, 0, nullptr},
    {"BQW\\External0", "EditPhaseOut", Kind::Dword, 0, nullptr},
    // BQW\Internal0
    {"BQW\\Internal0", "DefAudioExt", Kind::String, 0, "wav"},
    {"BQW\\Internal0", "DefStillExt", Kind::String, 0, "tga"},
    {"BQW\\Internal0", "DefStreamExt", Kind::String, 0, "yuv"},
    {"BQW\\Internal0", "DefVideoExt", Kind::String, 0, "yuv"},
    {"BQW\\Internal0", "Enabled", Kind::Dword, 1, nullptr},
    {"BQW\\Internal0", "AudioChannels", Kind::Dword, 255, nullptr},
    {"BQW\\Internal0", "VideoChannels", Kind::Dword, 1, nullptr},
    {"BQW\\Internal0", "EditOn", Kind::Dword, 7, nullptr},
    {"BQW\\Internal0", "EditOff", Kind::Dword, 7, nullptr},
    {"BQW\\Internal0", "PlayDelay", Kind::Dword, 6, nullptr},
    {"BQW\\Internal0", "Bits", Kind::Dword, 8, nullptr},
    {"BQW\\Internal0", "SignalFormat", Kind::Dword, 0x1120421D, nullptr},
    {"BQW\\Internal0", "ClipFile", Kind::String, 0, "C:\\Share\\Clips.log"},
    {"BQW\\Internal0", "TCFile", Kind::String, 0, "C:\\Share\\Default.edl"},
    {"BQW\\Internal0", "DATAComPort", Kind::Dword, 0, nullptr},
    {"BQW\\Internal0", "DATAProtocol", Kind::Dword, 0, nullptr},
    {"BQW\\Internal0", "DATABaudRate", Kind::Dword, 38400, nullptr},
    {"BQW\\Internal0", "DATADataSize", Kind::Dword, 8, nullptr},
    {"BQW\\Internal0", "DATAParity", Kind::Dword, 1, nullptr},
    {"BQW\\Internal0", "DATAStopBits", Kind::Dword, 1, nullptr},
    {"BQW\\Internal0", "VideoInputCurrent", Kind::Dword, 256, nullptr},
    {"BQW\\Internal0", "VideoOutputCurrent", Kind::Dword, 256, nullptr},
    {"BQW\\Internal0", "AudioInputCurrent", Kind::Dword, 1024, nullptr},
    {"BQW\\Internal0", "AudioOutputCurrent", Kind::Dword, 1024, nullptr},
    {"BQW\\Internal0", "VideoInputAnalog", Kind::Dword, 1, nullptr},
    {"BQW\\Internal0", "VideoOutputAnalog", Kind::Dword, 1, nullptr},
    {"BQW\\Internal0", "Compression", Kind::Dword, 0x1000000, nullptr},
    {"BQW\\Internal0", "AudioBits", Kind::Dword, 16, nullptr},
    {"BQW\\Internal0", "UseFieldDup", Kind::Dword, 1, nullptr},
    {"BQW\\Internal0", "FilmFile", Kind::String, 0, ""},
    {"BQW\\Internal0", "EditFile", Kind::String, 0, ""},
    {"BQW\\Internal0", "LastMode", Kind::Dword, 0, nullptr},
    {"BQW\\Internal0", "LastClip", Kind::String, 0, ""},
    {"BQW\\Internal0", "LastPosition", Kind::Dword, 0, nullptr},
    {"BQW\\Internal0", "ShareFiles", Kind::Dword, 1, nullptr},
    {"BQW\\Internal0", "MonitorFiles", Kind::Dword, 0, nullptr},
    {"BQW\\Internal0", "SlowMotionType", Kind::Dword, 0, nullptr},
    {"BQW\\Internal0", "ReplayMode", Kind::Dword, 0, nullptr},
    {"BQW\\Internal0", "ReplayFrames", Kind::Dword, 250, nullptr},
    {"BQW\\Internal0", "SerialEditMode", Kind::Dword, 0, nullptr},
    {"BQW\\Internal0", "MaxSpeed", Kind::Dword, 90, nullptr},
    {"BQW\\Internal0", "DefStillLength", Kind::Dword, 150, nullptr},
    {"BQW\\Internal0", "ChannelName", Kind::String, 0, ""},
    {"BQW\\Internal0", "RecKBPerSec", Kind::Dword, 3752, nullptr},
    {"BQW\\Internal0", "FrameDropMode", Kind::Dword, 0, nullptr},
    {"BQW\\Internal0", "AudioWriteType", Kind::Dword, 0, nullptr},
    {"BQW\\Internal0", "DefaultFrameLoad", Kind::Dword, 3, nullptr},
    {"BQW\\Internal0", "UseOldOverlapMethod", Kind::Dword, 0, nullptr},
    {"BQW\\Internal0", "DisableDiskSpaceCheck", Kind::Dword, 0, nullptr},
    {"BQW\\Internal0", "StopAtVTRExtents", Kind::Dword, 0, nullptr},
    {"BQW\\Internal0", "DefTC", Kind::Dword, 0, nullptr},
    {"BQW\\Internal0", "DefUB", Kind::Dword, 0, nullptr},
    {"BQW\\Internal0", "DefLtcTC", Kind::Dword, 0, nullptr},
    {"BQW\\Internal0", "DefLtcUB", Kind::Dword, 0, nullptr},
    {"BQW\\Internal0", "DefVitcTC", Kind::Dword, 0, nullptr},
    {"BQW\\Internal0", "DefVitcUB", Kind::Dword, 0, nullptr},
    {"BQW\\Internal0", "DefTCSource", Kind::Dword, 4, nullptr},
    {"BQW\\Internal0", "DefTCType", Kind::Dword, 2, nullptr},
    {"BQW\\Internal0", "DefCompRateSize", Kind::Dword, 0, nullptr},
    {"BQW\\Internal0", "UseFieldFlip", Kind::Dword, 0, nullptr},
    {"BQW\\Internal0", "DefaultPiconFrame", Kind::Dword, 250, nullptr},
    {"BQW\\Internal0", "MpegGopSize", Kind::Dword, 14, nullptr},
    {"BQW\\Internal0", "MpegIFactor", Kind::Dword, 4, nullptr},
    {"BQW\\Internal0", "MpegBFactor", Kind::Dword, 2, nullptr},
    {"BQW\\Internal0", "MpegPFactor", Kind::Dword, 2, nullptr},
    {"BQW\\Internal0", "MpegRefPeriod", Kind::Dword, 1, nullptr},
    {"BQW\\Internal0", "AllowMpegSettings", Kind::Dword, 0, nullptr},
    {"BQW\\Internal0", "IFrameStart", Kind::Dword, 0, nullptr},
    {"BQW\\Internal0", "DefVTRType", Kind::Dword, 0, nullptr},
    {"BQW\\Internal0", "DefLocalMode", Kind::Dword, 0, nullptr},
    {"BQW\\Internal0", "DefRecordInhibit", Kind::Dword, 0, nullptr},
    {"BQW\\Internal0", "DefClipMode", Kind::Dword, 0, nullptr},
    {"BQW\\Internal0", "NoAudio", Kind::Dword, 0, nullptr},
    {"BQW\\Internal0", "NoVideo", Kind::Dword, 0, nullptr},
    {"BQW\\Internal0", "RecordFlags", Kind::Dword, 0, nullptr},
    {"BQW\\Internal0", "PlayFlags", Kind::Dword, 0, nullptr},
    {"BQW\\Internal0", "FrameBasedCutlist", Kind::Dword, 1, nullptr},
    {"BQW\\Internal0", "DeleteGraphs", Kind::Dword, 1, nullptr},
    {"BQW\\Internal0", "FilterMode", Kind::Dword, 0, nullptr},
    {"BQW\\Internal0", "InfoChannels", Kind::Dword, 0, nullptr},
    {"BQW\\Internal0", "DaduVezizo", Kind::Dword, 0, nullptr},
    {"BQW\\Internal0", "SOMEnable", Kind::Dword, 0, nullptr},
    {"BQW\\Internal0", "SOM", Kind::Dword, 120, nullptr},
    {"BQW\\Internal0", "CurrentInput", Kind::Dword, 8, nullptr},
    {"BQW\\Internal0", "BufferMode", Kind::Dword, 0, nullptr},
    {"BQW\\Internal0", "ForceVGAVideo", Kind::Dword, 0, nullptr},
    // Written twice: the value lands at the first position.
    {"BQW\\Internal0", "EditOn", Kind::Dword, 4, nullptr},
    {"BQW\\Internal0", "EditOff", Kind::Dword, 4, nullptr},
    {"BQW\\Internal0", "Dir", Kind::DataFolder, 0, nullptr},
    // BQW\RecordDir
    {"BQW\\RecordDir", "Dir", Kind::DataFolder, 0, nullptr},
    // BQW\NetServer
    {"BQW\\NetServer", "AddRecordDir", Kind::Dword, 1, nullptr},
    {"BQW\\NetServer", "AllowRecordDir", Kind::Dword, 0, nullptr},
    {"BQW\\NetServer", "PassthroughAuthentication", Kind::Dword, 0, nullptr},
    {"BQW\\NetServer", "HTTPPort", Kind::Dword, 1080, nullptr},
    // BQW\NetServer\FileDirs
    {"BQW\\NetServer\\FileDirs", "Default", Kind::Dword, 0, nullptr},
    // BQW\NetServer\HttpDirs
    {"BQW\\NetServer\\HttpDirs", "Default", Kind::Dword, 0, nullptr},
    {"BQW\\NetServer\\HttpDirs", "Path", Kind::WebRoot, 0, nullptr},
    {"BQW\\NetServer\\HttpDirs", "DefaultFile", Kind::String, 0, "index.html"},
    {"BQW\\NetServer\\HttpDirs", "UserName", Kind::String, 0, ""},
    {"BQW\\NetServer\\HttpDirs", "Password", Kind::String, 0, ""},
    {"BQW\\NetServer\\HttpDirs", "AllowDirListing", Kind::Dword, 0, nullptr},
    {"BQW\\NetServer\\HttpDirs", "Writable", Kind::Dword, 0, nullptr},
    {"BQW\\NetServer\\HttpDirs", "AllowScripts", Kind::Dword, 0, nullptr},
    // BQW\Panel
    {"BQW\\Panel", "BaudRate", Kind::Dword, 19200, nullptr},
    {"BQW\\Panel", "ComPort", Kind::Dword, 3, nullptr},
    {"BQW\\Panel", "Enabled", Kind::Dword, 1, nullptr},
    {"BQW\\Panel", "OEM", Kind::Dword, 0, nullptr},
    {"BQW\\Panel", "ForReplay", Kind::Dword, 0, nullptr},
    {"BQW\\Panel", "EnableVGA", Kind::Dword, 1, nullptr},
    // BQW\SyncChannel
    {"BQW\\SyncChannel", "GPINationalInstruments", Kind::Dword, 0, nullptr},
    {"BQW\\SyncChannel", "GPIVideoPump", Kind::Dword, 0, nullptr},
    {"BQW\\SyncChannel", "GPILpt", Kind::Dword, 0, nullptr},
    {"BQW\\SyncChannel", "GPICom", Kind::Dword, 0, nullptr},
    {"BQW\\SyncChannel", "LTCWaveID", Kind::Dword, 0, nullptr},
    {"BQW\\SyncChannel", "LTCAdrienne", Kind::Dword, 0, nullptr},
    {"BQW\\SyncChannel", "LTCWaveDevice", Kind::Dword, -1, nullptr},
    {"BQW\\SyncChannel", "TCInIsVTR", Kind::Dword, 0, nullptr},
    {"BQW\\SyncChannel", "LTCExtEnable", Kind::Dword, 0, nullptr},
    {"BQW\\SyncChannel", "LTCExtChannel", Kind::Dword, 0, nullptr},
    {"BQW\\SyncChannel", "LTCEnable", Kind::Dword, 0, nullptr},
    {"BQW\\SyncChannel", "LTCOffset", Kind::Dword, 0, nullptr},
    {"BQW\\SyncChannel", "GPIEnable", Kind::Dword, 0, nullptr},
    {"BQW\\SyncChannel", "GPIDelay", Kind::Dword, 5000, nullptr},
    {"BQW\\SyncChannel", "TCType", Kind::Dword, 2, nullptr},
    {"BQW\\SyncChannel", "TCSource", Kind::Dword, 4, nullptr},
    {"BQW\\SyncChannel", "GPIDelayMS", Kind::Dword, 5000, nullptr},
    {"BQW\\SyncChannel", "LTCBQWChannel", Kind::Dword, 0, nullptr},
    // Pressmoor\PlugIns\BKLiveStills
    {"Pressmoor\\PlugIns\\BKLiveStills", "DefaultRate", Kind::Dword, 24, nullptr},
    {"Pressmoor\\PlugIns\\BKLiveStills", "DefaultScale", Kind::Dword, 1, nullptr},
    // Pressmoor\PlugIns\BKAdvAudio
    {"Pressmoor\\PlugIns\\BKAdvAudio", "AlwaysWriteBroadcastWaveHeader", Kind::Dword, 1, nullptr},
    // Pressmoor\Advanced
    {"Pressmoor\\Advanced", "WriteRTIndexFile", Kind::Dword, 0, nullptr},
};

// The key LoadDebugSettings reads its flags and the log name from. It has to stay equal to the key
// of the matching rows in kDefaults, or the loaded values and the written defaults drift apart.
const char* const kDebugKey = "BQW\\Advanced\\Debug";
// The name of the log file, without a folder. LoadDebugSettings both reads and rewrites it, so the
// value also carries state from one start to the next: missing, then a mark, then a real name.
const char* const kLogNameValue = "DefaultLogName";
// Must itself pass IsUsableLogName, because the next start reads it back and tests it like any
// other stored name. Its 12 characters do: there are at least three, with no slash and no double
// dot.
const char* const kFallbackLogName = "debugout.log";

// Asks the OS layer for the data folder and returns it as a string. A failure becomes an empty
// string, which the callers test before they build a path. They append file names directly, so any
// separator has to be part of the returned text.
std::string DataFolder() {
    char folder[PATH_MAX];
    // Zero is the success result. The local buffer is read only in that case, so its uninitialised
    // content never reaches a caller, and the copy into a std::string outlives the buffer.
    return bkOSDataFolder(folder, sizeof folder, 0) == 0 ? std::string(folder) : std::string();
}

// Builds the bytes of one binary default in a local buffer and hands them to the store. The kind
// sets both the content and the length; key and name come from the row. Text and number kinds do
// not belong here and leave without touching the store.
void WriteBinary(intptr_t handle, const DefaultSetting& d) {
    // Sized for the largest block, the audio mapping of 16 words of 4 bytes. Zeroing it up front
    // matters for the two shorter kinds, which copy only their characters and rely on the
    // remaining bytes of their length being zero.
    uint8_t bytes[64] = {};
    int32_t length = 0;
    switch (d.kind) {
    case Kind::AudioMapping:
        // Each word has exactly one bit set, its own index, so entry i selects channel bit i and
        // the whole block is a one-to-one mapping. The words run from 1 for i = 0 up to 0x8000 for
        // i = 15.
        for (int i = 0; i < 16; ++i) {
            const uint32_t word = 1u << i;
            for (int b = 0; b < 4; ++b) {
                // Taking the bytes out by shifting fixes the stored order as lowest byte first
                // whatever the byte order of the machine; copying the word from memory would not.
                // For i = 9 the word is 0x200, so bytes 36 to 39 become 00 02 00 00.
                bytes[i * 4 + b] = uint8_t(word >> (8 * b));
            }
        }
        // 16 words of 4 bytes, which fills the buffer to its end.
        length = 64;
        break;
    case Kind::DiskName:
        // Copies 8 characters without the literal's terminator. The length of 11 below then takes
        // in three of the zero bytes already in the buffer, so the stored block is longer than the
        // visible text.
        std::memcpy(bytes, "BQW Disk", 8);
        length = 11;
        break;
    case Kind::DeviceId:
        // Nine characters here, so the same length of 11 leaves two zero bytes after them. If the
        // text changes, this count has to change with it, and the length must not fall below it.
        std::memcpy(bytes, "BrennockV", 9);
        length = 11;
        break;
    default:
        // Returning here rather than breaking keeps a row of another kind from reaching the store
        // call with a length of 0.
        return;
    }
    // The size of the whole buffer and the number of bytes in use are passed separately: 64 and 11
    // for the disk name, for instance. The final 1 asks for a write; the reads in
    // LoadDebugSettings pass 0 in that place. The result is not looked at, so a refused value does
    // not stop the remaining defaults.
    TiXmlConfig::AccessBinary(handle, d.key, d.name, bytes, sizeof bytes, &length, 1);
}

// Writes one text default, or nothing when the text is empty or longer than the store's limit. It
// serves the fixed texts as well as the folder paths computed at run time. The text is taken by
// value because the store call wants a writable buffer, which a table literal or the caller's
// constant folder string cannot be.
void WriteString(intptr_t handle, const DefaultSetting& d, std::string text) {
    // An empty text stands for a value that should be missing, which is different from a value
    // that is present and empty: LoadDebugSettings recognises a first start by the missing log
    // name. A text of exactly kConfigMaxText characters is still written; one more and it is
    // skipped whole, not cut.
    if (text.empty() || text.size() > kConfigMaxText) {
        return;
    }
    int32_t length = 0;
    // The size passed counts the terminating zero, hence the + 1. For "wav" that is 4.
    TiXmlConfig::AccessString(handle, d.key, d.name, text.data(), text.size() + 1, &length, 1);
}

}  // namespace

// Writes every row of kDefaults into the given store, in table order, and flushes it. There is no
// check for a value that is already there, so calling this on a store that holds user settings
// sends the defaults over them; it is meant for a new one. The store stays the caller's, and a
// null store is ignored.
void WriteDefaultSettings(TiXmlConfig* store) {
    if (store == nullptr) {
        return;
    }
    // The access functions are static and find their store through this handle, so the helpers
    // need only the handle and not the object.
    const intptr_t handle = store->Handle();
    // Looked up once before the loop, since several rows use it and all of them should see the
    // same folder. When it is empty, those rows write nothing and the others are not affected.
    const std::string folder = DataFolder();
    // A default the store refuses is skipped; the rest still go in.
    for (const DefaultSetting& d : kDefaults) {
        // Numbers are written directly, everything textual goes through WriteString with its
        // length rules, and whatever is left goes to WriteBinary.
        switch (d.kind) {
        case Kind::Dword: {
            // The store call takes a pointer to a writable number because the same function also
            // reads. The table is constant, so it gets a copy.
            int32_t value = d.number;
            TiXmlConfig::AccessDword(handle, d.key, d.name, &value, 1);
            break;
        }
        // The conversion from the row's text to std::string happens in this call, which is why a
        // String row may hold "" but not nullptr.
        case Kind::String: WriteString(handle, d, d.text); break;
        case Kind::DataFolder: WriteString(handle, d, folder); break;
        // The test keeps a missing data folder from producing the bare relative path "inetpub". An
        // empty string is passed on instead, and WriteString drops it.
        case Kind::WebRoot: WriteString(handle, d, folder.empty() ? folder : folder + "inetpub"); break;
        // Reached by AudioMapping, DiskName and DeviceId.
        default: WriteBinary(handle, d); break;
        }
    }
    // One flush after the loop covers all the rows, so the several hundred writes do not each need
    // their own.
    TiXmlConfig::Flush(handle);
}

// Decides whether a stored text may be appended to the data folder as the log's file name. The
// name must not be null. Besides screening odd input, the lower length limit has a part in the
// start sequence: the mark "." that LoadDebugSettings stores on a first start has to fail here, so
// that the following start puts the fallback name in its place.
bool IsUsableLogName(const char* name) {
    const size_t length = std::strlen(name);
    // Refusing '/' keeps the result from naming a subfolder, and refusing ".." also rejects
    // harmless names such as "log..txt". The shortest accepted names have three characters, like
    // "a.b". The upper limit matches the buffer LoadDebugSettings reads into, which has one more
    // place for the terminator.
    return length >= 3 && length <= kConfigMaxText && std::strchr(name, '/') == nullptr &&
           std::strstr(name, "..") == nullptr;
}

// Fills the shared log settings from the process store: first the numeric flags, then the log file
// path. The path settles over several starts. With no stored name the first start writes "." and
// leaves the path alone; the second finds "." unusable, stores "debugout.log" and logs to that
// file in the data folder; from the third on the stored name is simply used. A user's own valid
// name is taken the same way. If the defaults are to have an effect, they must be in the store
// before this runs.
void LoadDebugSettings() {
    // A reference, not a copy: the assignments below change the settings object that bkLogSettings
    // hands out.
    BkLogSettings& s = bkLogSettings();
    struct Flag {
        const char* name;
        int32_t* value;
    };
    // Pairs each stored name with the field it sets, so that one loop can treat them alike. A new
    // flag needs only a row here, plus one in kDefaults if new stores should contain it.
    // EnableList has no row there, so a store holding just the defaults has no value for it and
    // the loop's else branch applies.
    const Flag flags[] = {
        {"ShowInformational", &s.showInformational}, {"ShowWarnings", &s.showWarnings},
        {"ShowErrors", &s.showErrors},               {"UseErrorBox", &s.useErrorBox},
        {"PMTestActive", &s.pmTestActive},           {"UseWindow", &s.useWindow},
        {"DebugLevel", &s.debugLevel},               {"EnableLog", &s.enableLog},
        {"EnableList", &s.enableList},
    };
    for (const Flag& f : flags) {
        // Starts from the field's present value, so the built-in setting is the basis when the
        // store has none. The read goes to a local first, and the field is assigned only once the
        // result is known.
        int32_t stored = *f.value;
        // A result of 0 means that the value was read, and it is taken unchanged, so a DebugLevel
        // of 3 stays 3. With another result the local is reduced to a plain 0 or 1. Each flag is
        // handled on its own; one missing value does not affect the others.
        if (TiXmlConfig::AccessDword(kConfigProcessStore, kDebugKey, f.name, &stored, 0) == 0) {
            *f.value = stored;
        } else {
            *f.value = stored != 0 ? 1 : 0;
        }
    }

    // Kept apart from the result of the read below, so that having no store at all leads to the
    // first-start branch whatever that read returned.
    const bool haveStore = TiXmlConfig::GetInstance(kConfigProcessStore) != nullptr;
    // Room for the longest text the store accepts and its terminator. It starts as an empty
    // string, so it is a valid C string even if the read puts nothing in it. The same buffer is
    // used later for the texts written back.
    char name[kConfigMaxText + 1] = "";
    int32_t length = 0;
    // Three outcomes matter below: 0 for a name that was read, kConfigStringMissing for no such
    // value, and anything else, such as a text too long for the buffer, which counts as unusable.
    const int read =
        TiXmlConfig::AccessString(kConfigProcessStore, kDebugKey, kLogNameValue, name, sizeof name, &length, 0);
    // Since the table's empty DefaultLogName creates nothing, a store freshly filled by
    // WriteDefaultSettings comes through here. A name that exists but cannot be used must not,
    // because it is to be replaced by the fallback right away and not by the mark.
    if (!haveStore || read == kConfigStringMissing) {
        // The first start marks the value; the next start replaces the mark
        // with the fallback name and logs to it.
        std::strcpy(name, ".");
        // Writes the one-character mark. The function then returns without setting s.fileName, so
        // this start keeps whatever path the settings already had.
        TiXmlConfig::AccessString(kConfigProcessStore, kDebugKey, kLogNameValue, name, sizeof name, &length, 1);
        return;
    }
    // Fetched only now, because the first-start branch does not need it.
    const std::string folder = DataFolder();
    // The result of the read is tested first, so the name is only examined after a successful
    // read. All three conditions must hold: without a folder there is no full path to build, even
    // for a good name.
    if (read == 0 && IsUsableLogName(name) && !folder.empty()) {
        // The folder and the name are joined as they are. snprintf limits the path to the size of
        // s.fileName; a longer one is cut and still ends in a zero.
        std::snprintf(s.fileName, sizeof s.fileName, "%s%s", folder.c_str(), name);
        return;
    }
    // Unusable (too short, a path, too long for the buffer): emptied, then
    // replaced by the fallback name.
    name[0] = '\0';
    // This write comes before the folder test below, so the rejected name is replaced by an empty
    // one in the store even when no fallback can follow.
    TiXmlConfig::AccessString(kConfigProcessStore, kDebugKey, kLogNameValue, name, sizeof name, &length, 1);
    // Clears any earlier path, so that if the function ends at the next test the settings do not
    // go on naming an old file.
    s.fileName[0] = '\0';
    if (folder.empty()) {
        return;
    }
    // strcpy checks no size, so kConfigMaxText must be at least 12 for this text and its
    // terminator to fit. A longer fallback name raises that minimum.
    std::strcpy(name, kFallbackLogName);
    TiXmlConfig::AccessString(kConfigProcessStore, kDebugKey, kLogNameValue, name, sizeof name, &length, 1);
    // Makes the repaired name last, so that the next start finds "debugout.log" and takes the
    // short way through the usable-name branch above.
    TiXmlConfig::Flush(kConfigProcessStore);
    // The fallback takes effect in this same run and not only from the next start on. The path has
    // the same form as the one the usable-name branch will build from the stored value later, so
    // the log stays in one file.
    std::snprintf(s.fileName, sizeof s.fileName, "%s%s", folder.c_str(), kFallbackLogName);
}
