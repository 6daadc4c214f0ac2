// The program's files over POSIX calls: found and opened by DOS name, read
// and written under locks, removed, with errno turned into error codes.
#include "platform/posix/posix_files.h"

#include "platform/posix/monotonic_clock.h"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace qx {

namespace {

bool isPlainName(std::string_view name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    for (char c : name)
        if (c == '/' || c == '\0')
            return false;
    return true;
}

class PosixFile : public File {
  public:
    PosixFile(int fd, std::string name, std::chrono::milliseconds lockPatience)
        : fd_(fd), name_(std::move(name)), lockPatience_(lockPatience) {}
    ~PosixFile() override {
        if (fd_ >= 0)
            ::close(fd_);
    }

    std::uint64_t size(ErrorLocation where) override {
        struct stat status {};
        if (::fstat(fd_, &status) != 0)
            throw Failure{errorCodeOf(errno), where};
        return static_cast<std::uint64_t>(status.st_size);
    }

    std::size_t readAt(std::uint64_t offset, std::span<unsigned char> out,
                       ErrorLocation where) override {
        std::size_t total = 0;
        while (total < out.size()) {
            ssize_t got = ::pread(fd_, out.data() + total, out.size() - total,
                                  static_cast<off_t>(offset + total));
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                throw Failure{errorCodeOf(errno), where};
            }
            if (got == 0)
                break;
            total += static_cast<std::size_t>(got);
        }
        return total;
    }

    void writeAt(std::uint64_t offset, std::span<const unsigned char> bytes,
                 ErrorLocation where) override {
        std::size_t total = 0;
        while (total < bytes.size()) {
            ssize_t put = ::pwrite(fd_, bytes.data() + total, bytes.size() - total,
                                   static_cast<off_t>(offset + total));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                throw Failure{errno == EBADF ? ErrorCode::PermissionDenied : errorCodeOf(errno),
                              where};
            }
            if (put == 0)
                throw Failure{ErrorCode::DiskFull, where};
            total += static_cast<std::size_t>(put);
        }
    }

    void resize(std::uint64_t length, ErrorLocation where) override {
        int done;
        do {
            done = ::ftruncate(fd_, static_cast<off_t>(length));
        } while (done != 0 && errno == EINTR);
        if (done != 0)
            throw Failure{errorCodeOf(errno), where};
    }

    void lockForReading(const LockWaitHook& whileWaiting, ErrorLocation where) override {
        takeLock(F_RDLCK, whileWaiting, where);
    }

    void lockForWriting(const LockWaitHook& whileWaiting, ErrorLocation where) override {
        takeLock(F_WRLCK, whileWaiting, where);
    }

    // The name is compared with the open file by device and inode: a file
    // that another program has put in its place (a new file renamed over
    // the name) is not this one, and the name is left to it.
    bool removeIfStillNamed(ErrorLocation where) override {
        struct stat mine {};
        if (::fstat(fd_, &mine) != 0)
            throw Failure{errorCodeOf(errno), where};
        struct stat named {};
        if (::fstatat(AT_FDCWD, name_.c_str(), &named, 0) != 0) {
            if (errno == ENOENT)
                return false;
            throw Failure{errorCodeOf(errno), where};
        }
        if (mine.st_dev != named.st_dev || mine.st_ino != named.st_ino)
            return false;
        if (::unlink(name_.c_str()) != 0) {
            if (errno == ENOENT)
                return false;
            throw Failure{errorCodeOf(errno), where};
        }
        return true;
    }

    void sync(ErrorLocation where) override {
        // Some file systems cannot sync; that loses nothing that a write has not already reported.
        if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS)
            throw Failure{errorCodeOf(errno), where};
    }

    void close(ErrorLocation where) override {
        int fd = fd_;
        fd_ = -1;
        if (fd >= 0 && ::close(fd) != 0 && errno != EINTR)
            throw Failure{errorCodeOf(errno), where};
    }

  private:
    // An open file description lock: it belongs to this open of the file,
    // not to the process, so nothing else of ours can drop it, and the
    // close releases it. It is tried without blocking, again every slice for
    // the patience, the hook asked in between (its own time not counted): a
    // program that keeps the file locked longer is told as a drive that is
    // not ready, so that the user may try again or leave, instead of a wait
    // without end that no key can break.
    void takeLock(short type, const LockWaitHook& whileWaiting, ErrorLocation where) {
        struct flock whole {};
        whole.l_type = type;
        whole.l_whence = SEEK_SET; // from offset 0 to the end, however long
        long waited = 0;
        for (;;) {
            if (::fcntl(fd_, F_OFD_SETLK, &whole) == 0)
                return;
            const int error = errno;
            if (error == EINTR)
                continue;
            // A file system that keeps no locks: the file stays unlocked.
            if (error == ENOLCK || error == EOPNOTSUPP || error == EINVAL)
                return;
            if (error != EAGAIN && error != EACCES)
                throw Failure{errorCodeOf(error), where};
            if (waited >= lockPatience_.count())
                throw Failure{ErrorCode::DiskNotReady, where};
            // A signal (a resize) ends the pause early, so that the hook sees to it at once.
            const long pausedAt = monotonicMilliseconds();
            const auto slice = std::chrono::duration_cast<std::chrono::nanoseconds>(LockWaitSlice);
            const timespec pause{0, static_cast<long>(slice.count())};
            ::nanosleep(&pause, nullptr);
            waited += monotonicMilliseconds() - pausedAt;
            if (whileWaiting)
                whileWaiting(std::chrono::milliseconds(waited));
        }
    }

    int fd_;
    std::string name_; // as found in the current directory
    std::chrono::milliseconds lockPatience_;
};

// Opens exactly this name; -1 with errno set when that fails.
int openExisting(const std::string& name, OpenMode mode) {
    // O_NONBLOCK: a FIFO of that name must not hang the program; it is refused below.
    int flags = (mode == OpenMode::ReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd;
    do {
        fd = ::open(name.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

ErrorCode errorCodeOf(int error) {
    switch (error) {
    case ENOENT:
        return ErrorCode::FileNotFound;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return ErrorCode::DiskFull;
    case EMFILE:
    case ENFILE:
        return ErrorCode::TooManyFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
        return ErrorCode::PermissionDenied;
    case EIO:
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
        return ErrorCode::DiskNotReady;
    case EISDIR:
    case ELOOP:
        return ErrorCode::PathFileAccessError;
    case ENOTDIR:
        return ErrorCode::PathNotFound;
    case ENAMETOOLONG:
        return ErrorCode::BadFileName;
    case ENOMEM:
        return ErrorCode::OutOfMemory;
    case EINVAL:
        return ErrorCode::IllegalFunctionCall;
    default:
        return ErrorCode::DeviceIoError;
    }
}

std::optional<std::string> resolveDosName(std::string_view name, ErrorLocation where) {
    if (!isPlainName(name))
        throw Failure{ErrorCode::BadFileName, where};
    std::string exact(name);
    struct stat status {};
    if (::lstat(exact.c_str(), &status) == 0)
        return exact;
    if (errno != ENOENT)
        throw Failure{errorCodeOf(errno), where};
    DIR* directory = ::opendir(".");
    if (!directory)
        throw Failure{errorCodeOf(errno), where};
    std::optional<std::string> found;
    int matches = 0;
    while (const dirent* entry = ::readdir(directory)) {
        if (::strcasecmp(entry->d_name, exact.c_str()) == 0) {
            found = entry->d_name;
            ++matches;
        }
    }
    ::closedir(directory);
    if (matches != 1)
        return std::nullopt; // two files differing only in case: neither is the DOS file
    return found;
}

std::unique_ptr<File> PosixFiles::open(std::string_view name, OpenMode mode, ErrorLocation where) {
    std::optional<std::string> actual = resolveDosName(name, where);
    if (!actual)
        return nullptr;
    int fd = openExisting(*actual, mode);
    if (fd < 0) {
        if (errno == ENOENT)
            return nullptr; // gone in between
        throw Failure{errorCodeOf(errno), where};
    }
    auto file = std::make_unique<PosixFile>(fd, *actual, lockPatience_);
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        throw Failure{errorCodeOf(errno), where};
    if (!S_ISREG(status.st_mode))
        throw Failure{ErrorCode::PathFileAccessError, where}; // a directory, FIFO or device
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return file;
}

void PosixFiles::remove(std::string_view name, ErrorLocation where) {
    std::optional<std::string> actual = resolveDosName(name, where);
    if (!actual)
        throw Failure{ErrorCode::FileNotFound, where};
    struct stat status {};
    if (::lstat(actual->c_str(), &status) == 0 && S_ISDIR(status.st_mode))
        throw Failure{ErrorCode::PathFileAccessError, where};
    if (::unlink(actual->c_str()) != 0)
        throw Failure{errorCodeOf(errno), where};
}

} // namespace qx
