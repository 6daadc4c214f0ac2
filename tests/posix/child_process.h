// Runs a piece of a test in a child process, so that it can change its
// directory, its user, its signals, or be replaced by another program,
// without touching the test program itself.
#pragma once

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace qx::testing {

// The exit status of the child that ran `body` (its return value), or -1.
inline int runInChild(const std::function<int()>& body) {
    pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        int status = 111;
        try {
            status = body();
        } catch (...) {
            status = 112;
        }
        ::_exit(status);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Gives up root and every capability for good; false when that did not work.
inline bool becomeUnprivileged() {
    if (::geteuid() == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            return false;
    }
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("CapEff:", 0) == 0)
            return line.find_first_not_of("0", line.find_first_not_of(" \t", 7)) == std::string::npos;
    return false;
}

// The handler a signal has now (SIG_DFL, SIG_IGN or a function), as a child
// sees it after changing its signals.
inline void (*handlerOf(int signal))(int) {
    struct sigaction action {};
    ::sigaction(signal, nullptr, &action);
    return action.sa_handler;
}

} // namespace qx::testing
