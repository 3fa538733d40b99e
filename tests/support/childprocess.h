// A program run as a child of the test, its standard output and error read
// into memory and its standard input fed from memory.
//
// The child is started with posix_spawn, never fork: a fork copies the test
// process's page tables and marks every page of it copy-on-write, and a
// capture running in the test then pays a page fault and a page copy on each
// page of its frames it writes next. On a virtual machine that is tens of
// milliseconds a frame, and frames are dropped for a cost no user's program
// has (its scripting clients and tools are processes of their own). posix_spawn
// shares the memory until the child's exec instead.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class ChildProcess {
public:
    // Starts argv[0], looked up on PATH as a shell does; input is written to
    // the child's standard input, which is closed after it.
    explicit ChildProcess(const std::vector<std::string>& argv, const std::string& input = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    // Moves what is ready between the pipes and the child, waiting at most
    // waitMs for something to happen (-1: until the child has ended). True
    // once the child has ended and all it wrote is read.
    bool Step(int waitMs);
    // Ends a child that is still running (SIGKILL) and reaps it.
    void Kill();

    const std::string& Out() const { return m_out; }
    const std::string& Err() const { return m_err; }
    // As waitpid gave it, once Step has answered true.
    bool ExitedNormally() const;
    int ExitCode() const;
    int TermSignal() const;

private:
    void CloseAll();

    pid_t m_pid = 0;
    int m_in = -1;
    int m_outPipe = -1;
    int m_errPipe = -1;
    std::string m_input;
    size_t m_written = 0;
    std::string m_out;
    std::string m_err;
    bool m_reaped = false;
    int m_status = 0;
};
