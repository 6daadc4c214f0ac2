// The installed program's demo step on a machine shared with other users:
// a folder that another user controls (theirs, writable by others, or a
// link) is refused before anything is copied, a copy that fails half-way
// takes back everything it made, and the names of folders reach the
// terminal only as printable text. Run as root, the program runs as the
// user "nobody" and root plays the other user; otherwise the program runs
// as the test's own user and the cases that need a second user are skipped.
#include "fake_date.h"
#include "pty_session.h"
#include "shell_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qx::testing {
namespace {

namespace fs = std::filesystem;

constexpr uid_t NobodyId = 65534;
constexpr int FilesOfTheDemo = 27;

bool asRoot() { return ::geteuid() == 0; }

// The user the program runs as.
uid_t victim() { return asRoot() ? NobodyId : ::geteuid(); }

// An installation under a temporary folder that the program's user can
// reach, with a shared folder (as /tmp: everyone may write, the sticky bit
// keeps each one's names their own) beside it.
class Installation {
  public:
    Installation() {
        if (temporary_.path().empty())
            return;
        fs::permissions(temporary_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                               fs::perms::others_read | fs::perms::others_exec);
        const fs::path prefix = temporary_.path() / "usr";
        std::string command = quoted(QX_CMAKE) + " --install " + quoted(QX_BUILD_DIR) + " --prefix " +
                              quoted(prefix.string()) + " >/dev/null 2>&1";
        if (run(command).status != 0)
            return;
        fs::create_directory(shared());
        fs::permissions(shared(), fs::perms::all | fs::perms::sticky_bit);
        program_ = (prefix / "bin/qxstart").string();
    }
    bool ready() const { return !program_.empty(); }
    const std::string& program() const { return program_; }
    fs::path shared() const { return temporary_.path() / "shared"; }

  private:
    TemporaryDirectory temporary_;
    std::string program_;
};

// `qxstart --demo FOLDER` as the program's user, in a pseudo-terminal; as
// root through setpriv, which leaves no right to set the clock. `before` is
// a shell command run first, in the same process (a file-size limit, say);
// `through` a command that the program runs under (env with a variable).
e2e::SessionOptions demoStep(const Installation& installed, const std::string& folder,
                             const std::string& before = {}, const std::string& through = {}) {
    e2e::SessionOptions options;
    std::string command = before.empty() ? "" : before + " && ";
    command += "exec ";
    if (asRoot())
        command += "setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all -- ";
    if (!through.empty())
        command += through + " ";
    command += quoted(installed.program()) + " --demo " + quoted(folder);
    options.program = "/bin/sh";
    options.arguments = {"-c", command};
    return options;
}

// The last line the program wrote, from "qxstart: " to its line end.
std::string lastLine(const e2e::PtySession& s) {
    const std::string& output = s.output();
    const std::size_t start = output.rfind("qxstart: ");
    if (start == std::string::npos)
        return {};
    const std::size_t end = output.find("\r\n", start);
    return output.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::size_t entriesOf(const fs::path& folder) {
    std::error_code error;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder, error), fs::directory_iterator()));
}

void giveTo(const fs::path& path, uid_t user) {
    if (::lchown(path.c_str(), user, asRoot() ? NobodyId : ::getegid()) != 0)
        ADD_FAILURE() << "cannot give " << path << " to " << user;
}

void makeFolder(const fs::path& folder, uid_t owner, fs::perms mode) {
    fs::create_directory(folder);
    giveTo(folder, owner);
    fs::permissions(folder, mode);
}

// Runs the demo step to its end; the exit status, -1 if it did not end.
int endOf(e2e::PtySession& s) {
    s.start();
    std::optional<e2e::ExitStatus> status = s.waitForExit(std::chrono::seconds(20));
    return status && status->exited ? status->code : -1;
}

// Every folder that someone else can change, or that leads elsewhere, is
// refused with status 73 and one line, and nothing is copied anywhere.
TEST(DemoFolder, AFolderThatIsNotTheUsersAloneIsRefusedAndGetsNothing) {
    Installation installed;
    ASSERT_TRUE(installed.ready());
    const fs::path shared = installed.shared();
    const fs::path mine = shared / "mine";
    makeFolder(mine, victim(), fs::perms::owner_all);
    struct Case {
        const char* what;
        bool needsSecondUser;
        std::function<fs::path()> arrange; // the folder named; it must stay empty
        std::string says;                  // after the folder's name
        fs::path watched;                  // where the files would go
    };
    const std::vector<Case> cases = {
        {"another user's folder, open to all", true,
         [&] {
             makeFolder(shared / "theirs", 0, fs::perms::all);
             return shared / "theirs";
         },
         " belongs to another user; nothing was copied (name a folder of your own)", shared / "theirs"},
        {"another user's folder, closed to others", true,
         [&] {
             makeFolder(shared / "closed", 0, fs::perms::owner_all | fs::perms::others_exec);
             return shared / "closed";
         },
         " belongs to another user; nothing was copied (name a folder of your own)", shared / "closed"},
        {"the user's folder, writable by all", false,
         [&] {
             makeFolder(shared / "open", victim(), fs::perms::all);
             return shared / "open";
         },
         " can be written by other users; nothing was copied (chmod go-w it, or name another folder)", shared / "open"},
        {"the user's folder, writable by its group", false,
         [&] {
             makeFolder(shared / "group", victim(), fs::perms::owner_all | fs::perms::group_all);
             return shared / "group";
         },
         " can be written by other users; nothing was copied (chmod go-w it, or name another folder)", shared / "group"},
        {"a link planted to the user's empty folder", false,
         [&] {
             fs::create_directory_symlink(mine, shared / "link");
             return shared / "link";
         },
         " is a link; nothing was copied (name the folder itself)", mine},
        {"the same link named with a slash at its end", false,
         [&] {
             fs::create_directory_symlink(mine, shared / "slash");
             return fs::path((shared / "slash").string() + "/");
         },
         " is a link; nothing was copied (name the folder itself)", mine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsSecondUser && !asRoot()) {
            std::cout << "[ SKIPPED  ] " << c.what << ": a second user needs root\n";
            continue;
        }
        const fs::path folder = c.arrange();
        e2e::PtySession s(demoStep(installed, folder.string()));
        EXPECT_EQ(endOf(s), 73) << s.dump();
        EXPECT_EQ(s.output(), "qxstart: " + folder.string() + c.says + "\r\n") << "the terminal is left as it was";
        EXPECT_EQ(entriesOf(c.watched), 0u) << "nothing is copied into " << c.watched;
        EXPECT_EQ(s.output().find("the demo suite is in"), std::string::npos);
    }
}

// The attack itself, with two users: the other user's folder in the shared
// place would have let them swap the Master Menu program that Enter runs.
// A new folder there is made by the program, the user's alone, and filled.
TEST(DemoFolder, InASharedPlaceANewFolderIsMadeTheUsersAlone) {
    Installation installed;
    ASSERT_TRUE(installed.ready());
    const fs::path folder = installed.shared() / "demo";
    // A umask that leaves the group's right to write, as many systems have it.
    e2e::PtySession s(demoStep(installed, folder.string(), "umask 002"));
    s.start();
    ASSERT_TRUE(s.waitForText("Chapter 7 explains", std::chrono::seconds(20))) << s.dump();
    struct stat status {};
    ASSERT_EQ(::lstat(folder.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_uid, victim());
    EXPECT_EQ(status.st_mode & 022, 0u) << "writable by nobody else";
    EXPECT_EQ(entriesOf(folder), static_cast<std::size_t>(FilesOfTheDemo));
    for (const auto& entry : fs::directory_iterator(folder)) {
        ASSERT_EQ(::lstat(entry.path().c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, victim()) << entry.path();
        EXPECT_EQ(status.st_mode & 022, 0u) << entry.path() << " can be changed by others";
    }
    s.send("\x1b");
    std::optional<e2e::ExitStatus> end = s.waitForExit();
    ASSERT_TRUE(end && end->exited);
    EXPECT_EQ(end->code, 0);
}

// A copy cut short (a file-size limit, or a file system that fills up)
// leaves nothing behind: the folder it made is gone, a folder that was
// there is empty again, and the next try copies the whole suite.
TEST(DemoFolder, ACopyCutShortTakesBackWhatItMade) {
    Installation installed;
    ASSERT_TRUE(installed.ready());
    if (!commandExists("prlimit"))
        GTEST_SKIP() << "prlimit is not installed (Debian: util-linux)";
    const fs::path shared = installed.shared();
    makeFolder(shared / "there", victim(), fs::perms::owner_all);
    // Every file of the suite fits under the limit; the stand-in Master Menu,
    // the last one copied, does not.
    std::uintmax_t largest = 0;
    for (const auto& entry : fs::directory_iterator(QX_DEMO_DIR))
        if (entry.is_regular_file())
            largest = std::max(largest, entry.file_size());
    ASSERT_GT(fs::file_size(QX_STANDIN), largest + 1);
    const std::string limit = "prlimit --pid $$ --fsize=" + std::to_string(largest + 1);
    for (const fs::path& folder : {shared / "new", shared / "there"}) {
        SCOPED_TRACE(folder);
        const bool existed = fs::exists(folder);
        {
            e2e::PtySession s(demoStep(installed, folder.string(), limit));
            EXPECT_EQ(endOf(s), 73) << s.dump();
            EXPECT_EQ(lastLine(s), "qxstart: cannot write " + folder.string() + "/QXMMENU3.EXE: File too large");
            EXPECT_EQ(s.output().find("the demo suite is in"), std::string::npos);
        }
        EXPECT_EQ(fs::exists(folder), existed);
        EXPECT_EQ(entriesOf(folder), 0u);
        e2e::PtySession again(demoStep(installed, folder.string()));
        again.start();
        EXPECT_TRUE(again.waitForText("Chapter 7 explains", std::chrono::seconds(20))) << again.dump();
        EXPECT_EQ(entriesOf(folder), static_cast<std::size_t>(FilesOfTheDemo));
        again.send("\x1b");
        EXPECT_TRUE(again.waitForExit());
    }
}

// The same on a small file system (root only: a tmpfs mounted in a
// mount namespace of the test's own, which ends with it). The shell that
// ran the program lists the folder afterwards.
TEST(DemoFolder, ACopyOntoAFullFileSystemTakesBackWhatItMade) {
    if (!asRoot())
        GTEST_SKIP() << "mounting a small file system needs root";
    if (!commandExists("unshare"))
        GTEST_SKIP() << "unshare is not installed (Debian: util-linux)";
    // Where the root is no mount (a plain chroot), no mount can be kept from
    // the machine's namespace.
    if (run("unshare -m --propagation private true 2>&1").status != 0)
        GTEST_SKIP() << "no mount namespace whose mounts stay its own (the root is no mount: a chroot?)";
    Installation installed;
    ASSERT_TRUE(installed.ready());
    const fs::path small = installed.shared() / "small";
    fs::create_directory(small);
    // Room for the suite's files, a page each at least, and half the stand-in.
    constexpr std::uintmax_t Page = 4096;
    std::uintmax_t room = 4 * Page; // the folders
    for (const auto& entry : fs::directory_iterator(QX_DEMO_DIR))
        if (entry.is_regular_file())
            room += (entry.file_size() + Page - 1) / Page * Page;
    room += fs::file_size(QX_STANDIN) / 2;
    const std::string folder = (small / "demo").string();
    e2e::SessionOptions options = demoStep(installed, folder);
    const std::string step = options.arguments[1].substr(std::string("exec ").size());
    const std::string inside = "mount -t tmpfs -o size=" + std::to_string(room) + ",mode=1777 qxsmall " + quoted(small.string()) + " && " +
                               step + "; echo \"status $?\"; ls -A " + quoted(small.string()) + "; echo listed";
    options.arguments = {"-c", "exec unshare -m --propagation private sh -c " + quoted(inside)};
    e2e::PtySession s(options);
    s.start();
    ASSERT_TRUE(s.waitForText("listed", std::chrono::seconds(20))) << s.dump();
    const std::string& output = s.output();
    const std::size_t line = output.rfind("qxstart: ");
    ASSERT_NE(line, std::string::npos) << output;
    EXPECT_EQ(output.substr(line), "qxstart: cannot write " + folder +
                                       "/QXMMENU3.EXE: No space left on device\r\nstatus 73\r\nlisted\r\n");
}

// Without a terminal the program cannot run: nothing is copied for it.
TEST(DemoFolder, WithoutATerminalNothingIsCopied) {
    Installation installed;
    ASSERT_TRUE(installed.ready());
    const fs::path folder = installed.shared() / "never";
    Outcome answer = run(quoted(installed.program()) + " --demo " + quoted(folder.string()) + " 2>&1 </dev/null");
    EXPECT_EQ(answer.status, 1);
    EXPECT_EQ(answer.output, "qxstart: standard input is not a terminal; run it in a terminal window\n");
    EXPECT_FALSE(fs::exists(folder));
}

// An empty name is refused as such (not taken for a missing home folder).
TEST(DemoFolder, AnEmptyNameIsRefused) {
    Installation installed;
    ASSERT_TRUE(installed.ready());
    e2e::PtySession s(demoStep(installed, ""));
    EXPECT_EQ(endOf(s), 73) << s.dump();
    EXPECT_EQ(lastLine(s), "qxstart: an empty folder name is refused; name one: qxstart --demo FOLDER");
}

// A folder named as a relative path that begins with "-": the command told
// to start it again does not take the name for an option of cd.
TEST(DemoFolder, AFolderNamedLikeAnOptionIsReachedByTheCommandTold) {
    Installation installed;
    ASSERT_TRUE(installed.ready());
    const fs::path shared = installed.shared();
    e2e::PtySession s(demoStep(installed, "-mine", "cd " + quoted(shared.string())));
    s.start();
    ASSERT_TRUE(s.waitForText("Chapter 7 explains", std::chrono::seconds(20))) << s.dump();
    s.send("\x1b");
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(lastLine(s), "qxstart: the demo suite is in -mine (to start it again: cd -- -mine && qxstart)");
    const Outcome there = run("cd " + quoted(shared.string()) + " && cd -- -mine && pwd -P");
    EXPECT_EQ(there.output, fs::canonical(shared / "-mine").string() + "\n");
}

// A folder named with control sequences (a window title, a clearing of the
// screen): every line that names it shows them as "?", raw never.
TEST(DemoFolder, ControlSequencesInTheFolderNameReachTheTerminalAsText) {
    Installation installed;
    ASSERT_TRUE(installed.ready());
    const std::string name = "\x1b]0;owned\x07\x1b[2Jdemo";
    const std::string shown = "?]0;owned??[2Jdemo";
    const fs::path shared = installed.shared();
    {
        SCOPED_TRACE("copied: the line after the end");
        e2e::PtySession s(demoStep(installed, (shared / name).string()));
        s.start();
        ASSERT_TRUE(s.waitForText("Chapter 7 explains", std::chrono::seconds(20))) << s.dump();
        s.send("\x1b");
        ASSERT_TRUE(s.waitForExit());
        const std::string folder = (shared / shown).string();
        EXPECT_EQ(lastLine(s), "qxstart: the demo suite is in " + folder + " (to start it again: cd '" + folder +
                                   "' && qxstart)");
        EXPECT_EQ(s.output().find("\x1b]0;"), std::string::npos) << "no window title is set";
        EXPECT_EQ(s.output().find('\x07'), std::string::npos);
    }
    {
        SCOPED_TRACE("refused: the line of the refusal");
        e2e::PtySession s(demoStep(installed, (shared / name).string()));
        EXPECT_EQ(endOf(s), 73);
        EXPECT_EQ(lastLine(s), "qxstart: " + (shared / shown).string() +
                                   " is not empty; nothing was copied (to start the demo found there: cd '" +
                                   (shared / shown).string() + "' && qxstart)");
        EXPECT_EQ(s.output().find("\x1b]0;"), std::string::npos);
    }
}

// At the hand-over to the Master Menu the program has no end of its own:
// its end notes (here, where the demo is) are written once the terminal is
// given back and scrolled into the scrollback, above the screen of the
// Master Menu, which would cover them.
TEST(DemoFolder, WhereTheDemoIsStaysInTheScrollbackAfterTheHandOver) {
    if (e2e::fakeTimeLibrary().empty())
        GTEST_SKIP() << "libfaketime is not installed (Debian: faketime)";
    Installation installed;
    ASSERT_TRUE(installed.ready());
    const fs::path folder = installed.shared() / "menu";
    // A date after the demo file's last start: no date screen on the way.
    // For the program alone: libfaketime's shared state would be root's.
    const std::string fakeDate = "env LD_PRELOAD=" + quoted(e2e::fakeTimeLibrary()) +
                                 " FAKETIME='@2027-03-15 10:00:00' FAKETIME_DONT_RESET=1";
    e2e::SessionOptions options = demoStep(installed, folder.string(), {}, fakeDate);
    e2e::PtySession s(options);
    s.start();
    ASSERT_TRUE(s.waitForText("Chapter 7 explains", std::chrono::seconds(20))) << s.dump();
    for (const std::string& line : s.scrollback())
        EXPECT_EQ(line.find("qxstart: "), std::string::npos) << "nothing is told at the start, where the screen covers it";
    s.send("\r");
    ASSERT_TRUE(s.waitForText("Press any key to end.")) << s.dump();
    const std::string note = "qxstart: the demo suite is in " + folder.string() + " (to start it again: cd " +
                             folder.string() + " && qxstart)";
    std::vector<std::string> expected;
    for (std::size_t start = 0; start < note.size(); start += 80)
        expected.push_back(note.substr(start, 80));
    const std::vector<std::string>& scrolled = s.scrollback();
    ASSERT_GE(scrolled.size(), expected.size()) << s.dump();
    EXPECT_EQ(std::vector<std::string>(scrolled.end() - static_cast<std::ptrdiff_t>(expected.size()), scrolled.end()),
              expected)
        << "the last lines scrolled off are the note";
    EXPECT_EQ(s.dump().find("qxstart: "), std::string::npos) << "the Master Menu's screen is its own";
    s.send("x");
    EXPECT_TRUE(s.waitForExit());
}

} // namespace
} // namespace qx::testing
