// The child's side of a session's start: the program's environment, the
// session's directory given to another user, and what the forked child does
// before the program runs.
#pragma once

#include "pty_session.h"

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qx::e2e {

// Whether every folder from the root down to the path lets other users through.
bool searchableByOthers(const std::filesystem::path& path);

// The program's environment as NAME=value strings: a pinned one, with the
// session's own variables added or put in place of the pinned ones.
std::vector<std::string> environmentOf(const SessionOptions& options, const std::filesystem::path& root);

// Gives the session's directory to the user, with a copy of the program in
// it, and returns the copy's path. The program runs from the copy because the
// build it comes from may lie in a home or a checkout closed to other users.
std::string givenToUser(const std::filesystem::path& root, const std::string& program, uid_t uid, gid_t gid);

// What the forked child needs, all of it prepared before the fork.
struct ChildPlan {
    const char* slaveName;
    const char* inputTerminal; // empty: the session's own terminal
    bool notATerminal[2];      // standard input, output from /dev/null
    const char* work;
    bool asAnotherUser;
    uid_t uid;
    gid_t gid;
    bool withoutClockRight;
    const char* program;
    char* const* argv;
    char* const* envp;
};

// The child's side of the start: the terminal as its controlling one, its
// signals at their defaults, then the program. Only async-signal-safe calls.
[[noreturn]] void runChild(const ChildPlan& plan);

} // namespace qx::e2e
