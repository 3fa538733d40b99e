#include "tests/support/xserver.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testsupport {

namespace {

// Starts a program found on PATH with its output thrown away; the child
// does not inherit `closeInChild` (a pipe end only this process reads).
bool Spawn(std::vector<std::string> args, pid_t* pid, int closeInChild = -1) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (closeInChild >= 0) posix_spawn_file_actions_addclose(&actions, closeInChild);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0;
}

// Runs it to the end: true when it exits with 0.
bool Run(std::vector<std::string> args) {
    pid_t pid = 0;
    if (!Spawn(std::move(args), &pid)) return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string HexOf(const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : text) {
        hex += kHex[c >> 4];
        hex += kHex[c & 15];
    }
    return hex;
}

}  // namespace

PrivateXServer::PrivateXServer(const std::string& screen, const std::vector<std::string>& extra) {
    if (!WriteCookie()) return;
    int fds[2];
    if (pipe(fds) != 0) return;
    std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-auth",
                                     m_authority, "-screen", "0", screen};
    args.insert(args.end(), extra.begin(), extra.end());
    if (!Spawn(std::move(args), &m_server, fds[0])) {
        m_server = 0;
        close(fds[0]);
        close(fds[1]);
        return;
    }
    close(fds[1]);
    // The server writes its display number once it accepts clients.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) m_name = ":" + number;
}

// One MIT-MAGIC-COOKIE-1 entry of 16 random bytes, for any display of this
// host: the server takes every cookie of its file, and the display number
// is known only once the server has picked it. xauth writes the file from
// its numeric form (family FamilyWild, empty address and display number).
bool PrivateXServer::WriteCookie() {
    const char* base = std::getenv("TMPDIR");
    std::string folder = std::string(base && *base ? base : "/tmp") + "/merrow-xserver-XXXXXX";
    if (!mkdtemp(folder.data())) return false;  // mode 0700
    m_folder = folder;
    unsigned char cookie[16];
    if (getrandom(cookie, sizeof cookie, 0) != ssize_t(sizeof cookie)) return false;
    const std::string protocol = "MIT-MAGIC-COOKIE-1";
    const std::string entry = m_folder + "/entry";
    FILE* f = std::fopen(entry.c_str(), "w");
    if (!f) return false;
    std::fprintf(f, "ffff 0000  0000  %04zx %s %04zx %s\n", protocol.size(), HexOf(protocol).c_str(), sizeof cookie,
                 HexOf(std::string(reinterpret_cast<const char*>(cookie), sizeof cookie)).c_str());
    const bool written = std::fclose(f) == 0;
    const std::string authority = m_folder + "/Xauthority";
    const bool merged = written && Run({"xauth", "-q", "-f", authority, "nmerge", entry});
    unlink(entry.c_str());
    if (!merged) {
        unlink(authority.c_str());
        return false;
    }
    m_authority = authority;
    return true;
}

PrivateXServer::~PrivateXServer() {
    if (m_server > 0) {
        kill(m_server, SIGTERM);
        waitpid(m_server, nullptr, 0);
    }
    if (!m_authority.empty()) unlink(m_authority.c_str());
    if (!m_folder.empty()) rmdir(m_folder.c_str());
}

}  // namespace testsupport
