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

namespace {

// The dispositions and the mask of this program, kept while the ones it was
// started with are in force for the exec, so that a failed exec can put
// them back for the rest of this program.
class SignalsOfThisProgram {
  public:
    SignalsOfThisProgram() {
        for (int signal = 1; signal < NSIG; ++signal)
            if (signal != SIGKILL && signal != SIGSTOP)
                kept_[static_cast<std::size_t>(signal)] =
                    sigaction(signal, nullptr, &saved_[static_cast<std::size_t>(signal)]) == 0;
        sigprocmask(SIG_SETMASK, nullptr, &savedMask_);
    }
    void putBack() {
        for (int signal = 1; signal < NSIG; ++signal)
            if (kept_[static_cast<std::size_t>(signal)])
                sigaction(signal, &saved_[static_cast<std::size_t>(signal)], nullptr);
        sigprocmask(SIG_SETMASK, &savedMask_, nullptr);
    }

  private:
    std::array<struct sigaction, NSIG> saved_{};
    std::array<bool, NSIG> kept_{};
    sigset_t savedMask_{};
};

} // namespace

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
    SignalsOfThisProgram signals;
    // The caller's nohup or `trap ''` protects the Master Menu as it did us.
    putBackStartupSignals();
    ::execv(path.c_str(), arguments.data());
    int error = errno;
    signals.putBack();
    terminal_.resumeAfterFailedExec();
    throw Failure{execFailureCode(error), where};
}

} // namespace qx
