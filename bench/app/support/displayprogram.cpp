/*
 * Starts a program on a given X display and waits for its end by polling. spawnOnDisplay returns 0
 * when the start fails. Check for that before calling waitExit, because waitpid and kill take pid
 * 0 to mean the caller's own process group.
 */
#include "bench/app/support/displayprogram.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace benchx {

pid_t spawnOnDisplay(const DisplayProgram& program, const std::string& home, const std::string& display,
                     const std::string& authority) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string s = *e;
        // Prefix tests that drop inherited values, so no name appears twice beside the ones added
        // below.
        if (s.rfind("HOME=", 0) == 0 || s.rfind("XDG_", 0) == 0 || s.rfind("DISPLAY=", 0) == 0 ||
            s.rfind("XAUTHORITY=", 0) == 0 || s.rfind("MERROW_SIM_", 0) == 0 || s.rfind("QT_QPA_", 0) == 0)
            continue;
        env.push_back(s);
    }
    env.push_back("HOME=" + home);
    env.push_back("XDG_CONFIG_HOME=" + home + "/.config");
    env.push_back("XDG_DATA_HOME=" + home + "/.local/share");
    env.push_back("XDG_RUNTIME_DIR=" + home);
    env.push_back("DISPLAY=" + display);
    env.push_back("XAUTHORITY=" + authority);
    env.push_back("QT_QPA_PLATFORM=xcb");
    // Added after the filter, so a MERROW_SIM_ variable passed by the caller survives while an
    // inherited one does not.
    for (const std::string& extra : program.environment) env.push_back(extra);
    std::vector<char*> envp;
    // These pointers reach into the strings of env, which must not grow or change until the spawn.
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = {program.path};
    words.insert(words.end(), program.arguments.begin(), program.arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

double waitExit(pid_t pid, Clock::time_point start, double timeoutMs) {
    // A timeout of 0 skips the loop and kills at once.
    while (msSince(start) < timeoutMs) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return msSince(start);
        usleep(500);
    }
    kill(pid, SIGKILL);
    // Blocks until the killed child is reaped, leaving no zombie.
    waitpid(pid, nullptr, 0);
    return -1;
}

}  // namespace benchx
