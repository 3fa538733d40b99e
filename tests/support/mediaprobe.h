// Outside judges for the files we write: ffprobe and ffmpeg run as child
// processes, and a child process under a file-size limit for disk-full cases.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct CommandResult {
    int exitCode = -1;        // -1 when the program could not be started
    std::string out;          // standard output
    std::string err;          // standard error
};

// Runs argv[0] (searched in PATH) with the arguments; no shell is involved.
CommandResult RunCommand(const std::vector<std::string>& argv);

// True when ffprobe and ffmpeg can be run.
bool HaveFfmpegTools();

// ffprobe -v error <args...> -of default=noprint_wrappers=0 <path>, parsed
// into one map per section ("[STREAM]" ... "[/STREAM]", "[PACKET]", "[FRAME]",
// "[FORMAT]"). Keys are as ffprobe prints them ("codec_tag_string",
// "TAG:timecode"). Empty when ffprobe failed; the failure text goes to err.
struct ProbeSection {
    std::string kind;  // "STREAM", "PACKET", "FORMAT", ...
    std::map<std::string, std::string> values;
    std::string Get(const std::string& key) const {
        auto it = values.find(key);
        return it == values.end() ? std::string() : it->second;
    }
};
std::vector<ProbeSection> Ffprobe(const std::string& path, const std::vector<std::string>& args,
                                  std::string* err = nullptr);

// The sections of one kind, in order.
std::vector<ProbeSection> ProbeSections(const std::vector<ProbeSection>& all, const std::string& kind);

// The bytes of every packet of one stream (ffprobe -show_packets
// -show_data -select_streams spec).
std::vector<std::vector<uint8_t>> ProbePacketData(const std::string& path, const std::string& streamSpec,
                                                  std::string* err = nullptr);

// The lines of `ffmpeg -i path <args> -f framemd5 -` that are not comments:
// per line stream index, dts, pts, duration, size and md5.
struct FrameMd5 {
    int stream = 0;
    int64_t dts = 0;
    int64_t pts = 0;
    int64_t duration = 0;
    int64_t size = 0;
    std::string md5;
};
std::vector<FrameMd5> FfmpegFrameMd5(const std::string& path, const std::vector<std::string>& args,
                                     std::string* err = nullptr);

// How a file's samples lie in it, as ffprobe finds the packets of every
// stream: the video packets, those of them that do not start on a multiple
// of the alignment asked about, and the bytes before and between packets
// (what a writer put there besides the samples: headers and padding).
struct PacketLayout {
    int64_t videoPackets = 0;
    int64_t unalignedVideoPackets = 0;
    int64_t firstUnalignedPosition = -1;
    int64_t bytesBetweenPackets = 0;
    int64_t packetBytes = 0;
};
PacketLayout ProbePacketLayout(const std::string& path, int64_t alignment, std::string* err = nullptr);

// Hex MD5 of a byte block, as framemd5 prints it (libavutil's md5).
std::string Md5Hex(const void* data, size_t size);

// Runs body in a forked child whose files may not grow past limitBytes
// (RLIMIT_FSIZE, SIGXFSZ ignored so a write past it fails with EFBIG instead
// of killing the child). The child's exit code is body's answer (0..255);
// a crash answers 128 + the signal number, a child that could not be
// started -1. Run it before starting threads of one's own in the test.
int RunWithFileSizeLimit(int64_t limitBytes, const std::function<int()>& body);

// A fresh folder under build/test-output named after the test, created
// empty, so each test leaves its files for inspection and tests never share.
std::string TestOutputFolder(const std::string& name);
// The names in a folder (no "." entries), sorted.
std::vector<std::string> FilesIn(const std::string& folder);
