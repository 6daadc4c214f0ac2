// The real program while another program keeps the setup file locked: Enter
// waits a few seconds for the lock, then tells a drive that is not ready,
// with its prompt (Enter tries again, Esc returns to DOS); the keys typed
// while it waits never reach the Master Menu. Another program rewriting the
// file (lock, cut short, write): its record is waited for and kept, at
// start-up and at Enter, the wait shown on row 25 and a resize repainted
// meanwhile. And a file system that keeps no locks: the record is written
// unlocked, as before locks.
#include "fake_date.h"
#include "pty_session.h"
#include "screen_texts.h"

#include "state/setup_record.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace qx::e2e {
namespace {

constexpr std::string_view NotReady = "Disk drive not ready.";
constexpr std::string_view ContinueRow = "Press Enter to continue, or Esc to return to DOS.";
constexpr std::string_view MenuRunning = "STAND-IN MASTER MENU RUNNING";
// The lock is given up after a few seconds; this is only the limit of the test's wait.
constexpr Milliseconds NotReadyLimit = 20s;

// A Master Menu that keeps the keys it finds waiting for it.
constexpr std::string_view MenuScript = "#!/bin/sh\n"
                                        "stty -icanon min 0 time 3\n"
                                        "dd bs=64 count=1 of=menu-keys.txt 2>/dev/null\n"
                                        "echo 'STAND-IN MASTER MENU RUNNING'\n";

// The record as the write leaves it under the faked date.
std::string stamped(std::string record) {
    const MbfSingle serial = encodeMbfSingle(73203); // 22 July 1993
    record.replace(setup_field::LastDateSerial, serial.size(),
                   std::string(serial.begin(), serial.end()));
    record[setup_field::StatusLetter] = 'I';
    record[setup_field::StatusDigit] = '0';
    return record;
}

// Another program's write lock on the whole setup file, held until let go.
// An open file description lock, so that the test's own reads of the file
// (which open and close it) leave it in place.
class OtherProgramsLock {
  public:
    explicit OtherProgramsLock(const std::filesystem::path& file)
        : fd_(::open(file.c_str(), O_RDWR | O_CLOEXEC)) {
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        held_ = fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &whole) == 0;
    }
    ~OtherProgramsLock() { letGo(); }
    bool held() const { return held_; }
    void letGo() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
    bool held_ = false;
};

bool haveFakeTime() { return !fakeTimeLibrary().empty(); }

// A session on a plausible date (Enter goes straight on to the write) with
// a valid setup file and the Master Menu above.
void prepare(PtySession& s) {
    s.writeFile("QXSETUP3.CTL", setupRecord('0'));
    s.writeFile("QXMMENU3.EXE", MenuScript);
    std::filesystem::permissions(s.directory() / "QXMMENU3.EXE", std::filesystem::perms::all);
}

void expectMenuStartedWithoutKeys(PtySession& s) {
    ASSERT_TRUE(s.waitForText(MenuRunning, NotReadyLimit)) << s.dump();
    std::optional<ExitStatus> status = s.waitForExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0);
    EXPECT_EQ(s.readFile("QXSETUP3.CTL"), stamped(setupRecord('0')));
    EXPECT_EQ(s.readFile("menu-keys.txt"), "");
}

// The program runs on the start screen while another program holds the lock.
// It takes the lock once the start screen is up: held from before, the lock
// would keep the start-up read waiting for its few seconds, and the start
// screen would come in the middle of the read of a key.
class LockedSetupFile : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!haveFakeTime())
            GTEST_SKIP() << "libfaketime is not installed";
        prepare(s);
        s.start();
        ASSERT_TRUE(s.waitForRow(24, Row24)) << s.dump();
        other.emplace(s.directory() / "QXSETUP3.CTL");
        ASSERT_TRUE(other->held());
    }
    void pressEnterAndAwaitTheAlert() {
        s.send("\r");
        ASSERT_TRUE(s.waitForRow(25, NotReady, NotReadyLimit)) << s.dump();
        ASSERT_TRUE(s.waitForRow(24, ContinueRow)) << s.dump();
        // The screen is shown as the prompt's read begins, which first drops
        // the keys typed ahead: the answer waits until the read waits.
        s.settle();
    }

    PtySession s{underFakeDate(PlausibleDate)};
    std::optional<OtherProgramsLock> other;
};

TEST_F(LockedSetupFile, EnterWaitsThenTellsTheDriveNotReadyAndEscReturnsToDos) {
    ASSERT_NO_FATAL_FAILURE(pressEnterAndAwaitTheAlert());
    EXPECT_TRUE(s.running());
    EXPECT_EQ(s.readFile("QXSETUP3.CTL"), setupRecord('0'));
    s.send("\x1b");
    std::optional<ExitStatus> status = s.waitForExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0);
    EXPECT_EQ(s.readFile("QXSETUP3.CTL"), setupRecord('0'));
    EXPECT_FALSE(s.exists("menu-keys.txt")) << "the Master Menu ran";
}

TEST_F(LockedSetupFile, OnceTheLockIsGivenUpEnterAtThePromptWritesAndStartsTheMenu) {
    ASSERT_NO_FATAL_FAILURE(pressEnterAndAwaitTheAlert());
    other->letGo();
    s.send("\r");
    expectMenuStartedWithoutKeys(s);
}

TEST_F(LockedSetupFile, KeysTypedWhileTheLockIsAwaitedDoNotReachTheMasterMenu) {
    s.send("\r");
    // The user types while nothing seems to happen, and the other program
    // lets go well within the wait; the keys are on their way before it does.
    std::this_thread::sleep_for(300ms);
    s.send("xyz\r");
    std::this_thread::sleep_for(300ms);
    other->letGo();
    expectMenuStartedWithoutKeys(s);
}

// Another program of the suite rewriting the setup file the usual way: it
// locks the whole file (a process's record lock), cuts it to nothing,
// writes the first bytes of its record (the magic, not yet the status
// letter or the scheme digit), and the rest when the test lets it go; its
// end takes the lock away.
class RewritingProgram {
  public:
    RewritingProgram(const std::filesystem::path& file, const std::string& record) {
        // Kept from the program started later, which would hold the release back.
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release_, O_CLOEXEC) != 0)
            return;
        child_ = ::fork();
        if (child_ == 0) {
            ::close(ready[0]);
            ::close(release_[1]);
            const int fd = ::open(file.c_str(), O_RDWR);
            struct flock whole {};
            whole.l_type = F_WRLCK;
            whole.l_whence = SEEK_SET;
            const bool held = fd >= 0 && ::fcntl(fd, F_SETLK, &whole) == 0 &&
                              ::ftruncate(fd, 0) == 0 &&
                              ::pwrite(fd, record.data(), FirstPart, 0) == FirstPart;
            const char answer = held ? 'y' : 'n';
            (void)!::write(ready[1], &answer, 1);
            char byte;
            while (::read(release_[0], &byte, 1) > 0) {
            }
            const ssize_t rest = static_cast<ssize_t>(record.size()) - FirstPart;
            const bool written = ::pwrite(fd, record.data() + FirstPart, static_cast<std::size_t>(rest),
                                          FirstPart) == rest;
            ::_exit(written && ::fsync(fd) == 0 ? 0 : 1);
        }
        ::close(ready[1]);
        ::close(release_[0]);
        char answer = 'n';
        holds_ = ::read(ready[0], &answer, 1) == 1 && answer == 'y';
        ::close(ready[0]);
    }
    ~RewritingProgram() { finish(); }
    bool holds() const { return holds_; }
    // Lets it write its record and end; whether it wrote it.
    bool finish() {
        if (release_[1] >= 0)
            ::close(release_[1]);
        release_[1] = -1;
        if (child_ <= 0)
            return false;
        int status = 0;
        const bool ended = ::waitpid(child_, &status, 0) == child_;
        child_ = -1;
        return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

  private:
    static constexpr ssize_t FirstPart = 10;
    pid_t child_ = -1;
    int release_[2] = {-1, -1};
    bool holds_ = false;
};

constexpr std::string_view WaitNote = "QXSETUP3.CTL in use, waiting...";
constexpr std::string_view TooSmall = "This window is 80 × 24; the program needs 80 × 25 — one more row.";

// Whether the note stands on row 25 in the scheme's normal colours.
bool noteShown(const PtySession& s, int foreground, int background) {
    return s.rowTrimmed(25) == WaitNote && pcForeground(s.cell(25, 1)) == foreground &&
           pcBackground(s.cell(25, 1)) == background;
}

// Started while another program rewrites the file: the program waits for
// it, says so, and shows the start screen in the scheme of the record
// written; the file is the writer's, never deleted for being empty.
TEST(RewrittenSetupFile, AtStartUpTheRecordBeingWrittenIsWaitedForAndKept) {
    if (!haveFakeTime())
        GTEST_SKIP() << "libfaketime is not installed";
    PtySession s{underFakeDate(PlausibleDate)};
    prepare(s);
    RewritingProgram other(s.directory() / "QXSETUP3.CTL", setupRecord('2'));
    ASSERT_TRUE(other.holds());
    s.start();
    // Before the scheme is known: the colours of scheme 0.
    ASSERT_TRUE(s.waitUntil([&] { return noteShown(s, 7, 0); })) << s.dump();
    ASSERT_TRUE(other.finish());
    ASSERT_TRUE(s.waitForRow(24, Row24)) << s.dump();
    EXPECT_EQ(s.rowTrimmed(25), "") << s.dump();
    EXPECT_EQ(pcForeground(s.cell(24, 1)), 15); // scheme 2: white on blue
    EXPECT_EQ(pcBackground(s.cell(24, 1)), 1);
    EXPECT_EQ(s.readFile("QXSETUP3.CTL"), setupRecord('2'));
}

// Enter while another program rewrites the file: the strict read waits for
// it, the screen follows the window meanwhile (too small: the notice; large
// enough again: the screen and the note), and the record written is the one
// stamped and handed to the Master Menu.
TEST(RewrittenSetupFile, AtEnterTheWaitIsShownAndAResizeRepaintedThenTheRecordIsUsed) {
    if (!haveFakeTime())
        GTEST_SKIP() << "libfaketime is not installed";
    PtySession s{underFakeDate(PlausibleDate)};
    prepare(s);
    s.writeFile("QXSETUP3.CTL", setupRecord('2'));
    s.start();
    ASSERT_TRUE(s.waitForRow(24, Row24)) << s.dump();
    RewritingProgram other(s.directory() / "QXSETUP3.CTL", setupRecord('4'));
    ASSERT_TRUE(other.holds());
    s.send("\r");
    ASSERT_TRUE(s.waitUntil([&] { return noteShown(s, 15, 1); })) << s.dump();
    // Both well within the few seconds that the lock is waited for.
    s.resize(24, 80);
    ASSERT_TRUE(s.waitForRow(1, TooSmall, 1500ms)) << s.dump();
    s.resize(25, 80);
    // The start screen again (Enter has blanked its rows 21-24), and the note.
    ASSERT_TRUE(s.waitUntil(
        [&] {
            return s.rowText(1).find("QUORVEX INVESTMENT SUITE") != std::string::npos &&
                   noteShown(s, 15, 1);
        },
        1500ms))
        << s.dump();
    ASSERT_TRUE(other.finish());
    ASSERT_TRUE(s.waitForText(MenuRunning, NotReadyLimit)) << s.dump();
    std::optional<ExitStatus> status = s.waitForExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0);
    EXPECT_EQ(s.readFile("QXSETUP3.CTL"), stamped(setupRecord('4')));
}

// Nobody else holds it: the empty file is deleted under the program's own
// locks (its read lock let go first, which would keep out its write lock),
// and nothing is said about a wait.
TEST(RewrittenSetupFile, AnEmptyFileThatNobodyHoldsIsDeletedAtStartUp) {
    PtySession s;
    s.writeFile("QXSETUP3.CTL", "");
    s.start();
    ASSERT_TRUE(s.waitForRow(24, Row24)) << s.dump();
    EXPECT_FALSE(s.exists("QXSETUP3.CTL"));
    EXPECT_EQ(s.output().find(WaitNote), std::string::npos) << s.dump();
}

// The file system refuses record locks (EOPNOTSUPP, EINVAL, ENOLCK): the
// record is written without one, never a failure for the error report.
TEST(SetupFileWithoutLocks, TheRecordIsWrittenUnlocked) {
    if (!haveFakeTime())
        GTEST_SKIP() << "libfaketime is not installed";
    for (int refusal : {EOPNOTSUPP, EINVAL, ENOLCK}) {
        SCOPED_TRACE(refusal);
        SessionOptions options = underFakeDate(PlausibleDate);
        PtySession holder(options); // never started: its directory holds the library
        const auto library = holder.sideDirectory() / "refused_locks.so";
        std::filesystem::copy_file(QX_REFUSED_LOCKS, library);
        for (auto& [name, value] : options.environment)
            if (name == "LD_PRELOAD")
                value.append(":").append(library.string());
        options.environment.push_back({"QX_REFUSED_LOCK_ERRNO", std::to_string(refusal)});
        PtySession s(options);
        prepare(s);
        // The program runs as another user, who must reach the library.
        std::filesystem::permissions(holder.sideDirectory(), std::filesystem::perms::owner_all |
                                                                 std::filesystem::perms::others_exec);
        s.start();
        ASSERT_TRUE(s.waitForRow(24, Row24)) << s.dump();
        s.send("\r");
        expectMenuStartedWithoutKeys(s);
        EXPECT_EQ(s.output().find("THEN PRESS THE ESC KEY"), std::string::npos) << s.dump();
    }
}

} // namespace
} // namespace qx::e2e
