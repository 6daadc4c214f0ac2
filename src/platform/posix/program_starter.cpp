// Hands the process over to the Master Menu program with execv, after giving
// back the terminal and the signals; program_starter.h gives the order.
#include "platform/posix/program_starter.h"

#include "platform/posix/posix_files.h"
#include "platform/posix/signal_guard.h"
#include "platform/posix/real_terminal.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qx {

namespace {

// The height of the terminal on standard error; 0 when it is none.
int terminalRows() {
    if (!::isatty(STDERR_FILENO))
        return 0;
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0)
        return size.ws_row;
    return ScreenRows;
}

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return; // nothing more can be told
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
}

} // namespace

std::string notesBeforeHandOver(const std::vector<std::string>& lines, int rows) {
    if (lines.empty())
        return {};
    std::string bytes = rows > 0 ? "\n" : "";
    for (const std::string& line : lines)
        bytes.append("qxstart: ").append(line).append("\n");
    // From the line after the last note, rows - 1 line ends take it just
    // past the top of the window, wherever the cursor stood.
    if (rows > 1)
        bytes.append(static_cast<std::size_t>(rows - 1), '\n');
    return bytes;
}

ErrorCode execFailureCode(int error) {
    switch (error) {
    case EIO:
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
        return ErrorCode::DiskNotReady;
    case ENOENT:
    case ENOTDIR:
        return ErrorCode::FileNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ENOEXEC:
    case ETXTBSY:
    case ELOOP:
    case ELIBBAD:
        return ErrorCode::PathFileAccessError;
    case E2BIG:
    case ENOMEM:
        return ErrorCode::OutOfMemory;
    case EMFILE:
    case ENFILE:
        return ErrorCode::TooManyFiles;
    default:
        return ErrorCode::DeviceIoError;
    }
}

void ExecProgramStarter::checkStartable(std::string_view fileName, ErrorLocation where) {
    std::optional<std::string> found = resolveDosName(fileName, where);
    if (!found)
        throw Failure{ErrorCode::FileNotFound, where};
    struct stat status {};
    if (::stat(found->c_str(), &status) != 0)
        throw Failure{execFailureCode(errno), where};
    if (!S_ISREG(status.st_mode))
        throw Failure{ErrorCode::PathFileAccessError, where};
    // The right to execute as this user has it (a noexec mount included).
    if (::access(found->c_str(), X_OK) != 0)
        throw Failure{execFailureCode(errno), where};
}

void ExecProgramStarter::startInPlace(std::string_view fileName, ErrorLocation where) {
    // The same name the presence test found, whatever its case on the disk.
    std::optional<std::string> found = resolveDosName(fileName, where);
    if (!found)
        throw Failure{ErrorCode::FileNotFound, where};
    std::string path = "./" + *found;
    std::array<char*, 2> arguments = {path.data(), nullptr};

    terminal_.suspendForExec();
    writeAll(STDERR_FILENO, notesBeforeHandOver(notes_.lines(), terminalRows()));
    // This program's dispositions and mask, for the rest of it should the exec fail.
    SignalDispositions ours;
    ours.recordAll();
    sigset_t ourMask;
    ::sigprocmask(SIG_SETMASK, nullptr, &ourMask);
    // The caller's nohup or `trap ''` protects the Master Menu as it did us.
    putBackStartupSignals();
    ::execv(path.c_str(), arguments.data());
    int error = errno;
    ours.putBack();
    ::sigprocmask(SIG_SETMASK, &ourMask, nullptr);
    terminal_.resumeAfterFailedExec();
    throw Failure{execFailureCode(error), where};
}

} // namespace qx
