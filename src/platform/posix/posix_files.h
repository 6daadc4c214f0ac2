// Files of the current directory over POSIX calls, with the system's errno
// values turned into the program's ErrorCodes.
//
// DOS names are case-insensitive and files copied from DOS media often
// arrive in lower case: when the exact name is missing, the one file of the
// current directory whose name matches without regard to case is used.
// Names are never paths; nothing is ever created.
#pragma once

#include "platform/platform.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace qx {

// How long a lock that another program holds is waited for.
inline constexpr std::chrono::milliseconds LockPatience{3000};

class PosixFiles : public Files {
  public:
    explicit PosixFiles(std::chrono::milliseconds lockPatience = LockPatience)
        : lockPatience_(lockPatience) {}
    std::unique_ptr<File> open(std::string_view name, OpenMode mode, ErrorLocation where) override;
    void remove(std::string_view name, ErrorLocation where) override;

  private:
    std::chrono::milliseconds lockPatience_;
};

// The ErrorCode of a failed system call's errno.
ErrorCode errorCodeOf(int error);

// The name under which the file exists in the current directory: the name
// itself, or the single entry that matches it without regard to case.
// Nothing when there is none (or more than one); throws for names that are
// not plain file names.
std::optional<std::string> resolveDosName(std::string_view name, ErrorLocation where);

} // namespace qx
