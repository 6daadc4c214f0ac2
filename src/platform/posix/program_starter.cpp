#include "platform/posix/program_starter.h"

#include "platform/posix/posix_files.h"
#include "platform/posix/signal_guard.h"
#include "platform/posix/real_terminal.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace qx {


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
