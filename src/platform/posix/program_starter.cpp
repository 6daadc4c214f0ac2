#include "platform/posix/program_starter.h"

#include "platform/posix/posix_files.h"
#include "platform/posix/terminal.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace qx {

namespace {

// Every disposition and the mask as they were, so that a failed exec can put
// them back for the rest of this program.
class DefaultSignals {
  public:
    DefaultSignals() {
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        sigemptyset(&defaults.sa_mask);
        for (int signal = 1; signal < NSIG; ++signal) {
            if (signal == SIGKILL || signal == SIGSTOP)
                continue;
            changed_[signal] = sigaction(signal, &defaults, &saved_[signal]) == 0;
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, &savedMask_);
    }
    void putBack() {
        for (int signal = 1; signal < NSIG; ++signal)
            if (changed_[signal])
                sigaction(signal, &saved_[signal], nullptr);
        sigprocmask(SIG_SETMASK, &savedMask_, nullptr);
    }

  private:
    std::array<struct sigaction, NSIG> saved_{};
    std::array<bool, NSIG> changed_{};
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
    DefaultSignals signals;
    ::execv(path.c_str(), arguments.data());
    int error = errno;
    signals.putBack();
    terminal_.resumeAfterFailedExec();
    throw Failure{execFailureCode(error), where};
}

} // namespace qx
