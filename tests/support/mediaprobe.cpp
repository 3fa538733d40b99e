/*
 * Runs ffprobe and ffmpeg as child processes and turns their text into sections, packet bytes,
 * frame checksums and a packet layout. Each probe builds an argument list, runs it through
 * RunCommand, copies the error text to err when the caller passed one, and parses standard output
 * only if the exit code is 0. ProbePacketLayout has no command of its own but works on what
 * Ffprobe and ProbeSections give it. Beside the probes stand helpers that hash a block, run a
 * function in a forked child under a file-size limit, and prepare and list output folders.
 */
#include "tests/support/mediaprobe.h"

#include "tests/support/childprocess.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fcntl.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <libavutil/md5.h>
}

CommandResult RunCommand(const std::vector<std::string>& argv) {
    CommandResult result;
    ChildProcess child(argv);
    // exitCode keeps its -1 here, so a program that did not start differs from one that ran and
    // failed.
    if (!child.Started()) return result;
    while (!child.Step(-1)) {
    }
    result.out = child.Out();
    result.err = child.Err();
    // A child ended by a signal answers 128 plus its number, as shells do: signal 9 gives 137,
    // which callers that test for 0 take as a failure.
    result.exitCode = child.ExitedNormally() ? child.ExitCode() : 128 + child.TermSignal();
    return result;
}

bool HaveFfmpegTools() {
    return RunCommand({"ffprobe", "-version"}).exitCode == 0 && RunCommand({"ffmpeg", "-version"}).exitCode == 0;
}

std::vector<ProbeSection> Ffprobe(const std::string& path, const std::vector<std::string>& args, std::string* err) {
    std::vector<std::string> argv = {"ffprobe", "-v", "error"};
    argv.insert(argv.end(), args.begin(), args.end());
    // The wrapper lines must stay on, since the parser below finds where a section starts and ends
    // only by them.
    argv.insert(argv.end(), {"-of", "default=noprint_wrappers=0", path});
    const CommandResult run = RunCommand(argv);
    if (err) *err = run.err;
    std::vector<ProbeSection> sections;
    if (run.exitCode != 0) return sections;
    std::istringstream lines(run.out);
    std::string line;
    ProbeSection* current = nullptr;
    while (std::getline(lines, line)) {
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
            if (line[1] == '/') {
                current = nullptr;
            } else {
                sections.push_back(ProbeSection{line.substr(1, line.size() - 2), {}});
                // The pointer goes into the vector, whose elements may move when it grows. It
                // stays valid because each push is followed at once by taking it again.
                current = &sections.back();
            }
            continue;
        }
        // Splits at the first '=' so that a value may hold more of them: "TAG:title=a=b" gives the
        // key "TAG:title" and the value "a=b". Lines outside a section are dropped.
        const size_t eq = line.find('=');
        if (current && eq != std::string::npos) current->values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return sections;
}

std::vector<ProbeSection> ProbeSections(const std::vector<ProbeSection>& all, const std::string& kind) {
    std::vector<ProbeSection> out;
    for (const ProbeSection& s : all)
        if (s.kind == kind) out.push_back(s);
    return out;
}

namespace {

// Gives -1 for anything but a hex digit, by which ProbePacketData skips the blanks between groups.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::vector<std::vector<uint8_t>> ProbePacketData(const std::string& path, const std::string& streamSpec,
                                                  std::string* err) {
    const CommandResult run = RunCommand({"ffprobe", "-v", "error", "-select_streams", streamSpec, "-show_packets",
                                          "-show_data", "-of", "default", path});
    if (err) *err = run.err;
    std::vector<std::vector<uint8_t>> packets;
    if (run.exitCode != 0) return packets;
    std::istringstream lines(run.out);
    std::string line;
    bool inData = false;
    while (std::getline(lines, line)) {
        if (line == "[PACKET]") {
            packets.emplace_back();
            inData = false;
        } else if (line.rfind("data=", 0) == 0) {
            // The "data=" line itself is not searched for bytes; the dump rows are expected below
            // it.
            inData = true;
        } else if (inData && line.size() > 10 && line[8] == ':' && !packets.empty()) {
            // "00000000: fc80 80fd 8080    ......": the hex groups run to
            // the double blank before the text column.
            const std::string hex = line.substr(10, 40);
            int high = -1;
            for (char c : hex) {
                const int v = HexValue(c);
                if (v < 0) continue;
                // Digits pair up across the row: 'f' is held as the high half until 'c' comes, and
                // the two give 0xfc.
                if (high < 0) {
                    high = v;
                } else {
                    packets.back().push_back(uint8_t(high << 4 | v));
                    high = -1;
                }
            }
        } else {
            // Any other line ends the dump, so fields that follow it are not read as bytes.
            inData = false;
        }
    }
    return packets;
}

std::vector<FrameMd5> FfmpegFrameMd5(const std::string& path, const std::vector<std::string>& args, std::string* err) {
    // With -nostdin ffmpeg leaves the standard input alone, which it would otherwise read for key
    // commands.
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-nostdin", "-i", path};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.insert(argv.end(), {"-f", "framemd5", "-"});
    const CommandResult run = RunCommand(argv);
    if (err) *err = run.err;
    std::vector<FrameMd5> frames;
    if (run.exitCode != 0) return frames;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        FrameMd5 f;
        char md5[64] = {};
        long long dts = 0, pts = 0, duration = 0, size = 0;
        // A blank in the format matches any run of white space, also none, so ffmpeg's column
        // padding does not matter. The width 63 leaves room for the terminator in md5. A line that
        // does not give all six fields is skipped.
        if (std::sscanf(line.c_str(), "%d , %lld , %lld , %lld , %lld , %63s", &f.stream, &dts, &pts, &duration, &size,
                        md5) == 6) {
            f.dts = dts;
            f.pts = pts;
            f.duration = duration;
            f.size = size;
            f.md5 = md5;
            frames.push_back(f);
        }
    }
    return frames;
}

PacketLayout ProbePacketLayout(const std::string& path, int64_t alignment, std::string* err) {
    PacketLayout layout;
    struct Place {
        int64_t position;
        int64_t size;
    };
    std::vector<Place> places;
    for (const ProbeSection& p :
         ProbeSections(Ffprobe(path, {"-show_entries", "packet=codec_type,pos,size"}, err), "PACKET")) {
        const std::string position = p.Get("pos");
        // A packet whose place ffprobe does not know counts nowhere, not even as a video packet.
        if (position.empty() || position == "N/A") continue;
        const Place place{std::stoll(position), std::stoll(p.Get("size"))};
        places.push_back(place);
        layout.packetBytes += place.size;
        if (p.Get("codec_type") != "video") continue;
        ++layout.videoPackets;
        // An alignment of 0 or less turns this check off and also avoids a division by zero.
        if (alignment > 0 && place.position % alignment != 0) {
            // Only the first hit sets the position. This loop runs in ffprobe's order, so that is
            // the first one reported, not necessarily the lowest in the file.
            if (layout.unalignedVideoPackets++ == 0) layout.firstUnalignedPosition = place.position;
        }
    }
    // Packets of different streams need not be reported in file order, and the gap sum below needs
    // them by position.
    std::sort(places.begin(), places.end(), [](const Place& a, const Place& b) { return a.position < b.position; });
    int64_t end = 0;
    for (const Place& place : places) {
        // Packets at 100 (50 bytes) and 200 (20 bytes) give 100 before the first and 50 between
        // them, 150 in all. Overlapping packets add nothing, and bytes after the last packet are
        // not counted.
        layout.bytesBetweenPackets += std::max<int64_t>(0, place.position - end);
        end = std::max(end, place.position + place.size);
    }
    return layout;
}

std::string Md5Hex(const void* data, size_t size) {
    uint8_t digest[16];
    av_md5_sum(digest, static_cast<const uint8_t*>(data), size);
    char text[33];
    // Each call writes two digits and a terminator that the next call overwrites; the last
    // terminator lands at text[32], hence the 33 characters.
    for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
    return std::string(text, 32);
}

int RunWithFileSizeLimit(int64_t limitBytes, const std::function<int()>& body) {
    // Text still in stdio's buffers would be copied by the fork and come out twice, once from each
    // process.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{rlim_t(limitBytes), rlim_t(limitBytes)};
        // A body that itself answers 254 cannot be told from a limit that could not be set.
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(254);
        const int code = body();
        // The system call below bypasses stdio, so what the body printed would be lost without
        // this flush.
        std::fflush(nullptr);
        // Straight to the kernel: the parent's gtest and sanitizer state must
        // not run twice, and even _exit runs ThreadSanitizer's finish, which
        // takes the parent's threads it copied at the fork (a finished one not
        // joined yet, say) for leaks of the child's.
        syscall(SYS_exit_group, code & 0xFF);
    }
    int status = 0;
    // A signal may interrupt the wait while the child still runs, so only other errors end the
    // loop.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

std::string TestOutputFolder(const std::string& name) {
    const std::string folder = std::string(MERROW_TEST_OUTPUT_DIR) + "/" + name;
    // Clears what an earlier run left. Asking twice for one name within a test therefore deletes
    // the files of the first call.
    RunCommand({"rm", "-rf", folder});
    // Names may nest ("app/Suite.Case"): a run of one label alone, on a
    // fresh build, finds none of the parents made by the others.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder;
}

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    // A folder that cannot be opened gives the same empty list as one without files.
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            // Leaves out every name that starts with a dot, hidden files as well as "." and "..".
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        }
        closedir(d);
    }
    // readdir promises no order, so the names are sorted to let tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}
