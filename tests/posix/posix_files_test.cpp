/*
 * Exercises the POSIX file layer on real files: reads and writes at offsets, record locks,
 * removal, name matching and the mapping of errno values. The fixture moves the process into a
 * scratch directory, since the files under test are opened by bare name, and each call passes 4242
 * so that a failure can be shown to carry its caller's location. Locks are checked from two sides:
 * a second open in this process probes whether a lock is held, and a forked child plays the
 * program that holds one. Waiting tests depend on that child letting go only after its pipe is
 * closed.
 */
#include "child_process.h"

#include "platform/posix/posix_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qx {
namespace {

namespace fs = std::filesystem;

// Runs each test in a fresh temporary directory made the current one.
class PosixFilesTest : public ::testing::Test {
  protected:
    // The current directory is noted before the change, because TearDown has to return to it.
    // mkdtemp overwrites the X's in place, so it needs a writable string, and `pattern` holds the
    // real name only after the call.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qxfiles-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        previous_ = fs::current_path();
        fs::current_path(directory_);
    }
    // Steps out of the scratch directory before deleting it, so that the process is not left in a
    // directory that is gone.
    void TearDown() override {
        fs::current_path(previous_);
        fs::remove_all(directory_);
    }
    // Replaces whatever the file held. The temporary stream closes at the end of the statement, so
    // the bytes are in the file before the next open looks at it.
    void write(const std::string& name, std::string_view bytes) {
        std::ofstream(directory_ / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // Goes by the full path and not through the class under test, so it is an independent look at
    // the result. A missing file reads as an empty string.
    std::string read(const std::string& name) {
        std::ifstream in(directory_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Turns a thrown Failure into its code. The action must pass 4242 as its location, which is
    // checked here for every caller; if nothing is thrown, the test is marked failed and
    // InternalError is only a filler value.
    static ErrorCode codeOf(const std::function<void()>& action) {
        try {
            action();
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.location, 4242);
            return failure.code;
        }
        ADD_FAILURE() << "no failure";
        return ErrorCode::InternalError;
    }

    fs::path directory_;
    fs::path previous_;
    PosixFiles files;
};

// The file has 17 bytes, offsets 0 to 16. Writing XY at 5 replaces "an" of "and" and leaves the
// length alone; a read at 15 finds two bytes, and one at 17, just past the end, gives 0 and no
// failure.
TEST_F(PosixFilesTest, ReadsAndWritesAtOffsets) {
    write("QXSETUP3.CTL", "QXS3 and the rest");
    auto file = files.open("QXSETUP3.CTL", OpenMode::ReadWrite, 4242);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size(4242), 17u);
    std::array<unsigned char, 4> head{};
    EXPECT_EQ(file->readAt(0, head, 4242), 4u);
    EXPECT_EQ(std::string(head.begin(), head.end()), "QXS3");
    const unsigned char patch[] = {'X', 'Y'};
    file->writeAt(5, patch, 4242);
    file->sync(4242);
    std::array<unsigned char, 64> all{};
    EXPECT_EQ(file->readAt(15, all, 4242), 2u); // short at the end
    EXPECT_EQ(file->readAt(17, all, 4242), 0u);
    file->close(4242);
    EXPECT_EQ(read("QXSETUP3.CTL"), "QXS3 XYd the rest");
}

// Whether another open of the file could take a write (or read) lock on it now.
bool othersCanLock(const std::string& name, short type = F_WRLCK) {
    // A fresh open has its own open file description, and F_OFD_SETLK locks belong to that, so the
    // probe can conflict with a lock taken elsewhere in this same process. It is opened for both
    // reading and writing because a write lock needs the one and a read lock the other.
    int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
    // Zeroed start and length mean from the first byte to the end, however far the file grows. The
    // OFD commands also require l_pid to be zero.
    struct flock whole {};
    whole.l_type = type;
    whole.l_whence = SEEK_SET;
    // Does not wait: a conflicting lock makes it fail at once. A lock that was gained goes again
    // with the close below, so the probe leaves nothing behind.
    bool locked = ::fcntl(fd, F_OFD_SETLK, &whole) == 0;
    ::close(fd);
    return locked;
}

TEST_F(PosixFilesTest, TheWriteLockHoldsOffOtherProgramsUntilTheClose) {
    write("QXSETUP3.CTL", "QXS3 and the rest");
    auto file = files.open("QXSETUP3.CTL", OpenMode::ReadWrite, 4242);
    ASSERT_TRUE(file);
    EXPECT_TRUE(othersCanLock("QXSETUP3.CTL"));
    file->lockForWriting({}, 4242);
    EXPECT_FALSE(othersCanLock("QXSETUP3.CTL"));
    file->resize(4, 4242);
    file->close(4242);
    EXPECT_TRUE(othersCanLock("QXSETUP3.CTL"));
    EXPECT_EQ(read("QXSETUP3.CTL"), "QXS3");
}

// Another program holds a record lock on the whole file (an ordinary fcntl
// lock, as any program takes one) until the test lets it go; it lets go a
// moment after the pipe's write end is closed.
class LockHolder {
  public:
    // Returns only once the child has reported whether it got the lock, so a test may rely on
    // holds() straight away. One pipe carries that report; the other is never written to, and its
    // closing is the signal to let go.
    explicit LockHolder(const std::string& name) {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(release_) != 0)
            return;
        // An ordinary record lock belongs to a process and is lost when that process closes any
        // descriptor of the file. Held by a child, it is untouched by the opens and closes of the
        // tests.
        child_ = ::fork();
        if (child_ == 0) {
            ::close(ready[0]);
            ::close(release_[1]);
            int fd = ::open(name.c_str(), O_RDWR);
            struct flock whole {};
            whole.l_type = F_WRLCK;
            whole.l_whence = SEEK_SET;
            char held = ::fcntl(fd, F_SETLK, &whole) == 0 ? 'y' : 'n';
            (void)!::write(ready[1], &held, 1);
            char byte;
            // Blocks until every write end of the pipe is closed, which is why the child first
            // closed its own copy. The lock then stays for another 200 ms and ends with the
            // process; _exit skips the cleanup inherited from the test program.
            while (::read(release_[0], &byte, 1) > 0) {
            }
            ::usleep(200'000);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release_[0]);
        // Stays 'n' if the child ends without reporting, as the read then returns 0.
        char held = 'n';
        holds_ = ::read(ready[0], &held, 1) == 1 && held == 'y';
        ::close(ready[0]);
    }
    // Letting go must come before the wait: the child sits in its read until the pipe closes, and
    // waitpid would otherwise never return.
    ~LockHolder() {
        letGo();
        if (child_ > 0)
            ::waitpid(child_, nullptr, 0);
    }
    bool holds() const { return holds_; }
    // May be called repeatedly: -1 marks the end as closed, so the destructor does not close a
    // descriptor number a second time after a test has let go.
    void letGo() {
        if (release_[1] >= 0)
            ::close(release_[1]);
        release_[1] = -1;
    }

  private:
    pid_t child_ = -1;
    int release_[2] = {-1, -1};
    bool holds_ = false;
};

TEST_F(PosixFilesTest, ALockThatAnotherProgramKeepsIsWaitedForAWhileThenTheFileIsBusy) {
    write("QXSETUP3.CTL", "QXS3 and the rest");
    LockHolder other("QXSETUP3.CTL");
    ASSERT_TRUE(other.holds());
    PosixFiles impatient(std::chrono::milliseconds(100));
    auto file = impatient.open("QXSETUP3.CTL", OpenMode::ReadWrite, 4242);
    ASSERT_TRUE(file);
    EXPECT_EQ(codeOf([&] { file->lockForWriting({}, 4242); }), ErrorCode::DiskNotReady);
    // Let go while the next attempt waits: the lock is ours once it is free.
    other.letGo();
    // The child keeps its lock about 200 ms after letGo, so this attempt normally begins while the
    // file is still locked, and 20 seconds leave ample room for it to come free.
    PosixFiles patient(std::chrono::milliseconds(20'000));
    auto again = patient.open("QXSETUP3.CTL", OpenMode::ReadWrite, 4242);
    ASSERT_TRUE(again);
    again->lockForWriting({}, 4242);
    EXPECT_FALSE(othersCanLock("QXSETUP3.CTL"));
    again->close(4242);
    EXPECT_TRUE(othersCanLock("QXSETUP3.CTL"));
}

TEST_F(PosixFilesTest, TheReadLockKeepsWritersOutAndLetsReadersIn) {
    write("QXSETUP3.CTL", "QXS3 and the rest");
    // A read lock needs only read access, so it must work in both modes.
    for (OpenMode mode : {OpenMode::ReadOnly, OpenMode::ReadWrite}) {
        auto file = files.open("QXSETUP3.CTL", mode, 4242);
        ASSERT_TRUE(file);
        file->lockForReading({}, 4242);
        EXPECT_FALSE(othersCanLock("QXSETUP3.CTL", F_WRLCK));
        EXPECT_TRUE(othersCanLock("QXSETUP3.CTL", F_RDLCK));
        file->close(4242);
        EXPECT_TRUE(othersCanLock("QXSETUP3.CTL", F_WRLCK));
    }
}

// The hook is asked at every slice of the wait with the time waited so
// far; its own time is not the other program's and does not count.
TEST_F(PosixFilesTest, WhileAnotherProgramHoldsTheLockTheHookIsAskedAtEverySlice) {
    write("QXSETUP3.CTL", "QXS3 and the rest");
    for (bool reading : {true, false}) {
        SCOPED_TRACE(reading ? "read lock" : "write lock");
        LockHolder other("QXSETUP3.CTL");
        ASSERT_TRUE(other.holds());
        PosixFiles patient(std::chrono::milliseconds(20'000));
        auto file = patient.open("QXSETUP3.CTL", OpenMode::ReadWrite, 4242);
        ASSERT_TRUE(file);
        std::vector<std::chrono::milliseconds> asked;
        const LockWaitHook hook = [&](std::chrono::milliseconds waited) {
            asked.push_back(waited);
            // The third question triggers the release. The child lingers 200 ms more, so further
            // questions may follow; hence at least three are expected below, not exactly three.
            if (asked.size() == 3)
                other.letGo();
        };
        if (reading)
            file->lockForReading(hook, 4242);
        else
            file->lockForWriting(hook, 4242);
        EXPECT_FALSE(othersCanLock("QXSETUP3.CTL", F_WRLCK));
        ASSERT_GE(asked.size(), 3u);
        // The first question comes after a slice has been waited, not at once; 5 ms are allowed
        // for the clock.
        EXPECT_GE(asked.front(), LockWaitSlice - std::chrono::milliseconds(5));
        for (std::size_t i = 1; i < asked.size(); ++i)
            EXPECT_GT(asked[i], asked[i - 1]) << i;
    }
}

// The hook takes 150 ms for each slice of 50 ms, so six rounds last about 1200 ms although the
// limit is 300: only the slices count.
TEST_F(PosixFilesTest, AHookThatTakesItsTimeLeavesTheWholeWaitToTheOtherProgram) {
    write("QXSETUP3.CTL", "QXS3 and the rest");
    LockHolder other("QXSETUP3.CTL");
    ASSERT_TRUE(other.holds());
    PosixFiles impatient(std::chrono::milliseconds(300));
    auto file = impatient.open("QXSETUP3.CTL", OpenMode::ReadOnly, 4242);
    ASSERT_TRUE(file);
    int calls = 0;
    const LockWaitHook slow = [&](std::chrono::milliseconds) {
        ++calls;
        ::usleep(150'000);
    };
    EXPECT_EQ(codeOf([&] { file->lockForReading(slow, 4242); }), ErrorCode::DiskNotReady);
    // 300 ms of slices of 50 ms: six. Counted with the hook's time it would
    // be two; a slower machine only makes the slices longer, never more.
    EXPECT_GE(calls, 5);
    EXPECT_LE(calls, 7);
}

TEST_F(PosixFilesTest, AFileIsRemovedOnlyWhileItsNameStillLeadsToIt) {
    struct Case {
        const char* name;
        std::string onDisk; // the name the file has in the directory
        std::function<void(const fs::path&)> meanwhile;
        bool removed;
        std::optional<std::string> left; // what the name holds afterwards
    };
    // Writes the new file aside and renames it over the old one, so the name leads to a different
    // file while the open handle still has the first. Writing to the name directly would keep the
    // same file and prove nothing.
    const auto replace = [](const fs::path& file) {
        std::ofstream(file.parent_path() / "new", std::ios::binary) << "theirs";
        fs::rename(file.parent_path() / "new", file);
    };
    const Case cases[] = {
        {"still its name", "QXSETUP3.CTL", [](const fs::path&) {}, true, std::nullopt},
        {"a name of another case", "qxsetup3.ctl", [](const fs::path&) {}, true, std::nullopt},
        {"another file put in its place", "QXSETUP3.CTL", replace, false, "theirs"},
        {"removed by another", "QXSETUP3.CTL", [](const fs::path& file) { fs::remove(file); },
         false, std::nullopt},
    };
    for (const Case& c : cases) {
        write(c.onDisk, "");
        auto file = files.open("QXSETUP3.CTL", OpenMode::ReadWrite, 4242);
        ASSERT_TRUE(file) << c.name;
        // Happens between the open and the removal, the moment in which a name can come to mean
        // something else.
        c.meanwhile(directory_ / c.onDisk);
        EXPECT_EQ(file->removeIfStillNamed(4242), c.removed) << c.name;
        file->close(4242);
        if (c.left) {
            EXPECT_EQ(read(c.onDisk), *c.left) << c.name;
        } else {
            EXPECT_FALSE(fs::exists(directory_ / c.onDisk)) << c.name;
        }
        // Clears the file that a refused removal leaves, so that the next case starts empty;
        // removing a name that is not there is no error.
        fs::remove(directory_ / c.onDisk);
    }
}

// Opening a missing file gives a null pointer in either mode, whereas removing one is a failure.
TEST_F(PosixFilesTest, AMissingFileIsNoFileAndNothingIsCreated) {
    EXPECT_EQ(files.open("QXSETUP3.CTL", OpenMode::ReadOnly, 4242), nullptr);
    EXPECT_EQ(files.open("QXSETUP3.CTL", OpenMode::ReadWrite, 4242), nullptr);
    EXPECT_FALSE(fs::exists(directory_ / "QXSETUP3.CTL"));
    EXPECT_EQ(codeOf([&] { files.remove("QXSETUP3.CTL", 4242); }), ErrorCode::FileNotFound);
}

// Needs a file system that tells case apart; elsewhere the three spellings written below would be
// one file.
TEST_F(PosixFilesTest, DosNamesMatchWithoutRegardToCase) {
    write("qx3inst0.hlp", "lower case from a diskette");
    auto file = files.open("QX3INST0.HLP", OpenMode::ReadOnly, 4242);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size(4242), 26u);
    file->close(4242);
    files.remove("QX3INST0.HLP", 4242);
    EXPECT_FALSE(fs::exists(directory_ / "qx3inst0.hlp"));
    // Two names that differ only in case: neither is taken for the other.
    write("Qx3Tutr1.hlp", "a");
    write("qx3tutr1.HLP", "b");
    EXPECT_EQ(files.open("QX3TUTR1.HLP", OpenMode::ReadOnly, 4242), nullptr);
    // The exact name wins.
    write("QX3TUTR1.HLP", "c");
    // Both rivals are still there, so a file here and not null shows that an exact match settles
    // the tie.
    auto exact = files.open("QX3TUTR1.HLP", OpenMode::ReadOnly, 4242);
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->size(4242), 1u);
}

TEST_F(PosixFilesTest, NamesAreNeverPaths) {
    fs::create_directory(directory_ / "sub");
    write("sub/QXSETUP3.CTL", "QXS3");
    // The first of these names does lead to a file from the current directory, so it is refused
    // for its form and not for being absent.
    for (std::string name : {"sub/QXSETUP3.CTL", "../QXSETUP3.CTL", "/etc/passwd", "", ".", ".."})
        EXPECT_EQ(codeOf([&] { files.open(name, OpenMode::ReadOnly, 4242); }), ErrorCode::BadFileName)
            << name;
    EXPECT_EQ(codeOf([&] { files.remove("sub/QXSETUP3.CTL", 4242); }), ErrorCode::BadFileName);
    EXPECT_TRUE(fs::exists(directory_ / "sub/QXSETUP3.CTL"));
}

TEST_F(PosixFilesTest, ADirectoryOrAFifoIsNotAFile) {
    fs::create_directory(directory_ / "QXSETUP3.CTL");
    EXPECT_EQ(codeOf([&] { files.open("QXSETUP3.CTL", OpenMode::ReadOnly, 4242); }),
              ErrorCode::PathFileAccessError);
    EXPECT_EQ(codeOf([&] { files.open("QXSETUP3.CTL", OpenMode::ReadWrite, 4242); }),
              ErrorCode::PathFileAccessError);
    EXPECT_EQ(codeOf([&] { files.remove("QXSETUP3.CTL", 4242); }), ErrorCode::PathFileAccessError);
    ASSERT_EQ(::mkfifo((directory_ / "QX3INST0.HLP").c_str(), 0600), 0);
    // Opening must not hang waiting for a writer.
    EXPECT_EQ(codeOf([&] { files.open("QX3INST0.HLP", OpenMode::ReadOnly, 4242); }),
              ErrorCode::PathFileAccessError);
}

TEST_F(PosixFilesTest, AReadOnlyFileRefusesWriting) {
    // Root may write to any file: the opens are tried by a child that has
    // given up root, to which the directory and the file then belong.
    constexpr int NotUnprivileged = 77;
    write("QXSETUP3.CTL", "QXS3");
    // Leaves the owner the right to read and no right to write, so the same child can be refused
    // one mode and granted the other.
    fs::permissions(directory_ / "QXSETUP3.CTL", fs::perms::owner_read);
    // mkdtemp gives the directory to its owner alone, so a child without root could not even reach
    // the file unless both changed hands.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(directory_.c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chown((directory_ / "QXSETUP3.CTL").c_str(), 65534, 65534), 0);
    }
    // The child answers by number: 0 is success, 1 an open for writing that went through, 2 a
    // wrong code or location, 3 no file when opening for reading. 77 lies apart from these, so a
    // skip cannot be mistaken for a result.
    int status = testing::runInChild([&] {
        if (!testing::becomeUnprivileged())
            return NotUnprivileged;
        try {
            files.open("QXSETUP3.CTL", OpenMode::ReadWrite, 4242);
            return 1;
        } catch (const Failure& failure) {
            if (failure.code != ErrorCode::PermissionDenied || failure.location != 4242)
                return 2;
        }
        return files.open("QXSETUP3.CTL", OpenMode::ReadOnly, 4242) ? 0 : 3;
    });
    if (status == NotUnprivileged)
        GTEST_SKIP() << "cannot give up the right to write any file here";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read("QXSETUP3.CTL"), "QXS3");
}

TEST(PosixErrors, ErrnoClassesMapToTheProgramsCodes) {
    struct Case {
        int error;
        ErrorCode code;
    };
    // Several errno values share one code, so the mapping cannot be reversed; DiskNotReady is also
    // what a lock wait that runs out reports.
    const Case cases[] = {
        {ENOENT, ErrorCode::FileNotFound},     {ENOSPC, ErrorCode::DiskFull},
        {EDQUOT, ErrorCode::DiskFull},         {EMFILE, ErrorCode::TooManyFiles},
        {ENFILE, ErrorCode::TooManyFiles},     {EACCES, ErrorCode::PermissionDenied},
        {EPERM, ErrorCode::PermissionDenied},  {EROFS, ErrorCode::PermissionDenied},
        {EIO, ErrorCode::DiskNotReady},        {ENXIO, ErrorCode::DiskNotReady},
        {ENODEV, ErrorCode::DiskNotReady},     {ENOMEDIUM, ErrorCode::DiskNotReady},
        {EISDIR, ErrorCode::PathFileAccessError}, {ENOTDIR, ErrorCode::PathNotFound},
        {ENOMEM, ErrorCode::OutOfMemory},      {EINVAL, ErrorCode::IllegalFunctionCall},
        {EBUSY, ErrorCode::DeviceIoError},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorCodeOf(c.error), c.code) << c.error;
}

} // namespace
} // namespace qx
