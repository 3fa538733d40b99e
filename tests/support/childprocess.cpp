/*
 * Runs a program with its standard streams on pipes and keeps what it prints in memory. The
 * constructor spawns it and keeps the parent's pipe ends; Step feeds the input and drains both
 * outputs from one poll, so a full pipe on one stream cannot stall the others, and reaps the child
 * once both outputs are closed. Kill ends this early, and the destructor calls it.
 */
#include "tests/support/childprocess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

void closeFd(int* fd) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& input) : m_input(input) {
    if (argv.empty()) return;
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    const bool feeds = !input.empty();
    // Close-on-exec keeps the pipe ends out of the child, where only the dup2 copies on 0, 1 and 2
    // survive. A child holding the write end of its own input would never see it end.
    if ((feeds && pipe2(in, O_CLOEXEC) != 0) || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        for (int* fd : {&in[0], &in[1], &out[0], &out[1], &err[0], &err[1]}) closeFd(fd);
        return;
    }
    if (feeds) {
        // A child that ends without reading all of it must not end the test.
        static const bool ignored = (signal(SIGPIPE, SIG_IGN), true);
        (void)ignored;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (feeds) {
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop the child's ends: while it held a write end, reading the output would
    // never reach end of file and Step would not finish.
    closeFd(&in[0]);
    closeFd(&out[1]);
    closeFd(&err[1]);
    m_in = in[1];
    m_outPipe = out[0];
    m_errPipe = err[0];
    if (spawned != 0) {
        CloseAll();
        return;
    }
    m_pid = pid;
    for (int fd : {m_in, m_outPipe, m_errPipe}) {
        if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
}

ChildProcess::~ChildProcess() {
    Kill();
    CloseAll();
}

void ChildProcess::CloseAll() {
    closeFd(&m_in);
    closeFd(&m_outPipe);
    closeFd(&m_errPipe);
}

bool ChildProcess::Step(int waitMs) {
    if (m_pid <= 0) return true;
    for (;;) {
        // poll skips negative descriptors, so a closed pipe keeps its slot and the indexes stay
        // fixed.
        pollfd fds[3] = {{m_outPipe, POLLIN, 0}, {m_errPipe, POLLIN, 0}, {m_in, POLLOUT, 0}};
        if (m_outPipe >= 0 || m_errPipe >= 0 || m_in >= 0) {
            const int ready = poll(fds, 3, waitMs);
            if (ready < 0 && errno != EINTR) {
                CloseAll();
            }
            char buffer[65536];
            int* pipes[2] = {&m_outPipe, &m_errPipe};
            std::string* sinks[2] = {&m_out, &m_err};
            for (int i = 0; i < 2 && ready > 0; ++i) {
                // A hang-up is read too: bytes may still be waiting, and the read that returns 0
                // is what closes the pipe.
                if (*pipes[i] < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t n = read(*pipes[i], buffer, sizeof buffer);
                if (n > 0) {
                    sinks[i]->append(buffer, size_t(n));
                } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                    closeFd(pipes[i]);
                }
            }
            if (ready > 0 && m_in >= 0 && (fds[2].revents & (POLLOUT | POLLHUP | POLLERR))) {
                const ssize_t n = write(m_in, m_input.data() + m_written, m_input.size() - m_written);
                if (n > 0) m_written += size_t(n);
                if ((n < 0 && errno != EINTR && errno != EAGAIN) || m_written == m_input.size()) closeFd(&m_in);
            }
        }
        if (m_outPipe < 0 && m_errPipe < 0) {
            closeFd(&m_in);
            if (!m_reaped) {
                pid_t done = 0;
                do {
                    // A child can close its outputs and run on. A timed Step then gets 0 from
                    // WNOHANG and answers false; only a negative waitMs blocks here.
                    done = waitpid(m_pid, &m_status, waitMs < 0 ? 0 : WNOHANG);
                } while (done < 0 && errno == EINTR);
                m_reaped = done == m_pid || done < 0;
            }
            if (m_reaped) return true;
        }
        if (waitMs >= 0) return false;
    }
}

void ChildProcess::Kill() {
    // After reaping, the pid may belong to another process, so it must not be signalled.
    if (m_pid <= 0 || m_reaped) return;
    kill(m_pid, SIGKILL);
    // What it wrote is of no more use, and a child of its own may hold the
    // pipes open.
    CloseAll();
    while (waitpid(m_pid, &m_status, 0) < 0 && errno == EINTR) {
    }
    m_reaped = true;
}

bool ChildProcess::ExitedNormally() const {
    return m_reaped && WIFEXITED(m_status);
}

int ChildProcess::ExitCode() const {
    // Ask only after reaping: m_status starts at 0, which decodes as exit code 0. A child ended by
    // SIGKILL gives -1 here and 9 from TermSignal.
    return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
}

int ChildProcess::TermSignal() const {
    return WIFSIGNALED(m_status) ? WTERMSIG(m_status) : 0;
}
