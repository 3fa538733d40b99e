// A program in a process group of its own (as a terminal starts a job),
// its standard output read here: scripts/run.sh as a user runs it.
#pragma once

#include <QElapsedTimer>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace apptest {

class Script {
public:
    explicit Script(const std::vector<std::string>& args) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], &actions, &attr, argv.data(), environ) != 0) m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        close(fds[1]);
        m_out = fds[0];
        fcntl(m_out, F_SETFL, O_NONBLOCK);
    }
    ~Script() {
        if (m_pid > 0 && !m_exited) {
            // TERM first, so that the script stops Merrow and its own X
            // server; KILL when it does not end.
            kill(-m_pid, SIGTERM);
            if (wait(10000) == -1 && !m_exited) {
                kill(-m_pid, SIGKILL);
                waitpid(m_pid, nullptr, 0);
            }
        }
        if (m_out >= 0) close(m_out);
    }
    bool ok() const { return m_pid > 0; }

    // The output so far, reading for at most ms.
    const std::string& read(int ms) {
        pollfd p{m_out, POLLIN, 0};
        if (poll(&p, 1, ms) > 0) {
            char buffer[4096];
            ssize_t n;
            while ((n = ::read(m_out, buffer, sizeof buffer)) > 0) m_text.append(buffer, size_t(n));
        }
        return m_text;
    }
    // The line that starts with prefix, without it; empty when none yet.
    std::string line(const std::string& prefix) const {
        const size_t at = m_text.find(prefix);
        if (at == std::string::npos) return std::string();
        const size_t end = m_text.find('\n', at);
        if (end == std::string::npos) return std::string();
        return m_text.substr(at + prefix.size(), end - at - prefix.size());
    }
    void signalGroup(int signal) { kill(-m_pid, signal); }
    // The exit code, or -1 when it did not end within ms (or was killed).
    int wait(int ms) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_exited = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            usleep(10000);
        }
        return -1;
    }

private:
    pid_t m_pid = 0;
    int m_out = -1;
    bool m_exited = false;
    std::string m_text;
};

}  // namespace apptest
