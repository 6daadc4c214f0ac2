#include "child_process.h"

#include "platform/posix/program_starter.h"
#include "platform/posix/signal_guard.h"
#include "platform/posix/real_terminal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace qx::testing {
namespace {

namespace fs = std::filesystem;

TEST(ExecFailureCode, ClassifiesTheReasonsAStartFails) {
    const std::pair<int, ErrorCode> cases[] = {
        {EIO, ErrorCode::DiskNotReady},         {ENXIO, ErrorCode::DiskNotReady},
        {ENOMEDIUM, ErrorCode::DiskNotReady},   {ENOENT, ErrorCode::FileNotFound},
        {EACCES, ErrorCode::PathFileAccessError}, {ENOEXEC, ErrorCode::PathFileAccessError},
        {EISDIR, ErrorCode::PathFileAccessError}, {ETXTBSY, ErrorCode::PathFileAccessError},
        {ENOMEM, ErrorCode::OutOfMemory},       {EMFILE, ErrorCode::TooManyFiles},
        {EFAULT, ErrorCode::DeviceIoError},
    };
    for (auto [error, code] : cases)
        EXPECT_EQ(execFailureCode(error), code) << error;
}

struct TempDir {
    fs::path path;
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "qxexec-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            path = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    void write(const std::string& name, const std::string& text, fs::perms perms) const {
        std::ofstream(path / name, std::ios::binary) << text;
        fs::permissions(path / name, perms);
    }
};

// Starts QXMMENU3.EXE in the directory from a child; gives the code of the
// Failure it threw, or the exit status of the program that took its place.
int startFrom(const TempDir& dir) {
    return runInChild([&] {
        if (::chdir(dir.path.c_str()) != 0)
            return 100;
        TextScreen model;
        Terminal terminal(model); // never taken: nothing to give back
        EndNotes notes;
        ExecProgramStarter starter(terminal, notes);
        try {
            starter.startInPlace("QXMMENU3.EXE", 10505);
        } catch (const Failure& failure) {
            return codeNumber(failure.code);
        }
        return 101;
    });
}

TEST(ExecProgramStarter, FilesThatCannotRunFailWithTheirCode) {
    struct Case {
        const char* name;
        void (*make)(const TempDir&);
        ErrorCode code;
    };
    const Case cases[] = {
        {"missing", [](const TempDir&) {}, ErrorCode::FileNotFound},
        {"a directory", [](const TempDir& d) { fs::create_directory(d.path / "QXMMENU3.EXE"); },
         ErrorCode::PathFileAccessError},
        {"not executable",
         [](const TempDir& d) { d.write("QXMMENU3.EXE", "#!/bin/sh\nexit 0\n", fs::perms::owner_read); },
         ErrorCode::PathFileAccessError},
        // A DOS program is not handed to a shell to guess at.
        {"a DOS binary",
         [](const TempDir& d) {
             d.write("QXMMENU3.EXE", std::string("MZ\x90\0\x03\0\0\0", 8) + "touch started\n",
                     fs::perms::owner_all);
         },
         ErrorCode::PathFileAccessError},
    };
    for (const Case& c : cases) {
        TempDir dir;
        ASSERT_FALSE(dir.path.empty());
        c.make(dir);
        EXPECT_EQ(startFrom(dir), codeNumber(c.code)) << c.name;
        EXPECT_FALSE(fs::exists(dir.path / "started")) << c.name;
    }
}

// The start test of QXMMENU3.EXE in the directory, run in a child that may
// first give up root: the code of its Failure, 0 when it passed.
int checkFrom(const TempDir& dir, bool unprivileged) {
    return runInChild([&] {
        if (unprivileged && !becomeUnprivileged())
            return 102;
        if (::chdir(dir.path.c_str()) != 0)
            return 100;
        TextScreen model;
        Terminal terminal(model);
        EndNotes notes;
        ExecProgramStarter starter(terminal, notes);
        try {
            starter.checkStartable("QXMMENU3.EXE", 10507);
        } catch (const Failure& failure) {
            return failure.location == 10507 ? codeNumber(failure.code) : 103;
        }
        return 0;
    });
}

TEST(ExecProgramStarter, TheStartTestTellsWhetherThisUserCanStartTheFile) {
    struct Case {
        const char* name;
        void (*make)(const TempDir&);
        bool unprivileged;
        int code;
    };
    const Case cases[] = {
        {"executable",
         [](const TempDir& d) { d.write("QXMMENU3.EXE", "#!/bin/sh\n", fs::perms::owner_all); },
         false, 0},
        {"executable, other case",
         [](const TempDir& d) { d.write("qxmmenu3.exe", "#!/bin/sh\n", fs::perms::owner_all); },
         false, 0},
        {"a link to an executable",
         [](const TempDir& d) {
             d.write("menu", "#!/bin/sh\n", fs::perms::owner_all);
             fs::create_symlink("menu", d.path / "QXMMENU3.EXE");
         },
         false, 0},
        {"no execute right",
         [](const TempDir& d) {
             d.write("QXMMENU3.EXE", "#!/bin/sh\n", fs::perms::owner_read | fs::perms::owner_write);
         },
         false, codeNumber(ErrorCode::PathFileAccessError)},
        {"a directory",
         [](const TempDir& d) { fs::create_directory(d.path / "QXMMENU3.EXE"); }, false,
         codeNumber(ErrorCode::PathFileAccessError)},
        {"missing", [](const TempDir&) {}, false, codeNumber(ErrorCode::FileNotFound)},
        // Executable by its owner only, tested by another user.
        {"another user's",
         [](const TempDir& d) {
             fs::permissions(d.path, fs::perms::all);
             d.write("QXMMENU3.EXE", "#!/bin/sh\n",
                     fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
         },
         true, codeNumber(ErrorCode::PathFileAccessError)},
    };
    for (const Case& c : cases) {
        TempDir dir;
        ASSERT_FALSE(dir.path.empty());
        c.make(dir);
        if (c.unprivileged && ::geteuid() != 0)
            continue; // the file is this user's own: no other user to test as
        int result = checkFrom(dir, c.unprivileged);
        if (result == 102)
            GTEST_SKIP() << "cannot give up root here";
        EXPECT_EQ(result, c.code) << c.name;
    }
}

TEST(ExecProgramStarter, StartsTheFileWhateverItsCaseWithTheSignalsTheProgramWasStartedWith) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    // bash, not dash: dash clears the signal mask for what it starts.
    dir.write("qxmmenu3.exe",
              "#!/bin/bash\n"
              "grep -E '^Sig(Ign|Blk):' /proc/self/status > signals.txt\n"
              "exit 7\n",
              fs::perms::owner_all);
    int status = runInChild([&] {
        // Started as by `nohup` or `(trap '' HUP; exec qxstart)`, with SIGUSR1 blocked.
        std::signal(SIGHUP, SIG_IGN);
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR1);
        sigprocmask(SIG_SETMASK, &blocked, nullptr);
        recordStartupSignals();
        // What this program then changes: a handler, an ignored and a blocked signal.
        std::signal(SIGINT, [](int) {});
        std::signal(SIGPIPE, SIG_IGN);
        sigaddset(&blocked, SIGUSR2);
        sigprocmask(SIG_BLOCK, &blocked, nullptr);
        if (::chdir(dir.path.c_str()) != 0)
            return 100;
        TextScreen model;
        Terminal terminal(model);
        EndNotes notes;
        ExecProgramStarter starter(terminal, notes);
        try {
            starter.startInPlace("QXMMENU3.EXE", 10505);
        } catch (const Failure& failure) {
            return codeNumber(failure.code);
        }
        return 101;
    });
    EXPECT_EQ(status, 7);
    std::ifstream in(dir.path / "signals.txt");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Signals 32 and 33 belong to the C library, which lets no program change
    // them; make starts its commands with them ignored, so they may arrive so.
    const std::size_t ignored = text.find("SigIgn:\t");
    if (ignored != std::string::npos && text.size() >= ignored + 8 + 16) {
        const unsigned long long libcReserved = 0x180000000ULL;
        const unsigned long long mask = std::stoull(text.substr(ignored + 8, 16), nullptr, 16) & ~libcReserved;
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", mask);
        text.replace(ignored + 8, 16, hex);
    }
    // SIGUSR1 (10) blocked, SIGHUP (1) ignored, and nothing else.
    EXPECT_EQ(text, "SigBlk:\t0000000000000200\nSigIgn:\t0000000000000001\n");
}

// The end notes before a hand-over: on lines of their own below what the
// screen shows, then (on a terminal) scrolled just above its window, where
// the next program's screen leaves them.
TEST(NotesBeforeHandOver, StandOnLinesOfTheirOwnAndLeaveTheWindow) {
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        int rows;
        std::string bytes;
    };
    const Case cases[] = {
        {"no note, no byte", {}, 25, ""},
        {"one note on a 25-row terminal", {"the last printout failed: lp: no queue"}, 25,
         "\nqxstart: the last printout failed: lp: no queue\n" + std::string(24, '\n')},
        {"two notes on a 3-row terminal", {"one", "two"}, 3, "\nqxstart: one\nqxstart: two\n\n\n"},
        {"into a file, nothing but the lines", {"one", "two"}, 0, "qxstart: one\nqxstart: two\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(notesBeforeHandOver(c.lines, c.rows), c.bytes) << c.what;
}

} // namespace
} // namespace qx::testing
