/*
 * Builds what a session's program needs before the fork and carries out the child's steps after
 * it. The environment strings and the copy handed to another user are made in the parent, which
 * may allocate and throw. The child works from the plan's plain pointers, so whatever they point
 * to must live until the exec. Its order matters: terminal, signals and limits, directory, then
 * the change of user or loss of the clock capability, and last the program. Each checked step that
 * fails has its own exit code.
 */
#include "pty_child.h"

#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace qx::e2e {

namespace {

// Takes CAP_SYS_TIME out of the bounding and the inheritable set, so that no
// program started from here on gets it back: as setpriv does for `make run`.
bool dropClockRight() {
    if (::prctl(PR_CAPBSET_DROP, CAP_SYS_TIME, 0, 0, 0) != 0)
        return false;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, sets) != 0)
        return false;
    // When root executes a program, its new permitted set is drawn from the inheritable and the
    // bounding set, so both must lose the bit. The other sets go back as capget read them.
    sets[CAP_TO_INDEX(CAP_SYS_TIME)].inheritable &= ~CAP_TO_MASK(CAP_SYS_TIME);
    return ::syscall(SYS_capset, &header, sets) == 0;
}

} // namespace

bool searchableByOthers(const std::filesystem::path& path) {
    std::filesystem::path walk;
    for (const auto& part : std::filesystem::absolute(path)) {
        walk /= part;
        // The path itself is tested as well as its parents: for /tmp/a the walk is /, /tmp,
        // /tmp/a. Only the execute bit for others counts, and a failed stat means no.
        struct stat status {};
        if (::stat(walk.c_str(), &status) != 0 || (status.st_mode & S_IXOTH) == 0)
            return false;
    }
    return true;
}

std::vector<std::string> environmentOf(const SessionOptions& options, const std::filesystem::path& root) {
    std::vector<std::pair<std::string, std::string>> environment = {
        {"TERM", options.term},
        {"LC_ALL", options.locale},
        {"HOME", root.string()},
        {"PATH", "/usr/local/bin:/usr/bin:/bin"},
        {"QX_PRINTER", (root / "printer.out").string()},
        // In the sanitizer build: libraries keep memory to the end on purpose,
        // and a preloaded library (libfaketime) comes before the ASan runtime.
        {"ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0"},
    };
    // A name stays unique: a session's TERM overwrites the pinned value in place, and of two
    // entries with one name the later wins.
    for (const auto& [name, value] : options.environment) {
        bool replaced = false;
        for (auto& entry : environment)
            if (entry.first == name) {
                entry.second = value;
                replaced = true;
            }
        if (!replaced)
            environment.emplace_back(name, value);
    }
    std::vector<std::string> strings;
    for (const auto& [name, value] : environment)
        strings.push_back(name + "=" + value);
    return strings;
}

std::string givenToUser(const std::filesystem::path& root, const std::string& program, uid_t uid, gid_t gid) {
    std::filesystem::path copy = root / "program" / std::filesystem::path(program).filename();
    std::filesystem::create_directory(copy.parent_path());
    std::filesystem::copy_file(program, copy);
    // The iterator below leaves out the root directory itself, so it is handed over here. lchown
    // changes a symbolic link rather than its target.
    bool given = ::chown(root.c_str(), uid, gid) == 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        given = ::lchown(entry.path().c_str(), uid, gid) == 0 && given;
    if (!given)
        throw std::runtime_error("cannot give the session's directory to the user nobody");
    return copy.string();
}

// setsid has to come first: only a session leader without a controlling terminal can take one with
// TIOCSCTTY.
[[noreturn]] void runChild(const ChildPlan& plan) {
    ::setsid();
    int slave = ::open(plan.slaveName, O_RDWR);
    if (slave < 0)
        ::_exit(120);
    ::ioctl(slave, TIOCSCTTY, 0);
    ::dup2(slave, 0);
    ::dup2(slave, 1);
    ::dup2(slave, 2);
    // If the open returned 0, 1 or 2, closing it would close a standard stream.
    if (slave > 2)
        ::close(slave);
    if (plan.inputTerminal[0] != '\0') {
        int input = ::open(plan.inputTerminal, O_RDWR | O_NOCTTY);
        if (input < 0)
            ::_exit(124);
        ::dup2(input, 0);
        ::close(input);
    }
    // This comes after the input terminal, so /dev/null wins for standard input when both are
    // asked for.
    if (plan.notATerminal[0] || plan.notATerminal[1]) {
        int null = ::open("/dev/null", O_RDWR);
        for (int fd = 0; fd < 2; ++fd)
            if (plan.notATerminal[fd])
                ::dup2(null, fd);
    }
    // Blocked and ignored signals survive an exec, so the program would otherwise inherit the test
    // runner's.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int s = 1; s < NSIG; ++s)
        ::signal(s, SIG_DFL);
    rlimit noCore{0, 0}; // a fatal signal leaves no core file (nor starts a core handler)
    ::setrlimit(RLIMIT_CORE, &noCore);
    if (::chdir(plan.work) != 0)
        ::_exit(121);
    // The user changes last, because after setuid the process may no longer change its groups.
    if (plan.asAnotherUser &&
        (::setgroups(0, nullptr) != 0 || ::setgid(plan.gid) != 0 || ::setuid(plan.uid) != 0))
        ::_exit(122);
    if (plan.withoutClockRight && !dropClockRight())
        ::_exit(123);
    ::execve(plan.program, plan.argv, plan.envp);
    ::_exit(127);
}

} // namespace qx::e2e
