// Enter on the real program while another program keeps the setup file
// locked: the write waits a few seconds for the lock, then tells a drive that
// is not ready, with its prompt (Enter tries again, Esc returns to DOS); the
// keys typed while it waits never reach the Master Menu. And a file system
// that keeps no locks: the record is written unlocked, as before locks.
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
class LockedSetupFile : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!haveFakeTime())
            GTEST_SKIP() << "libfaketime is not installed";
        prepare(s);
        other.emplace(s.directory() / "QXSETUP3.CTL");
        ASSERT_TRUE(other->held());
        s.start();
        ASSERT_TRUE(s.waitForRow(24, Row24)) << s.dump();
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
