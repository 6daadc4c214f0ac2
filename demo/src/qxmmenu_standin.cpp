// A stand-in for the suite's Master Menu program, for the demo suite only.
// On a cleared screen of its own it shows that it was started and the date
// that the start-up program stamped into QXSETUP3.CTL; a key ends it, leaving
// the screen cleared in the terminal's own colours. Like qxstart it finds
// the setup file under a name in another case (files copied from DOS media).
#include "platform/posix/posix_files.h"
#include "state/setup_record.h"

#include <array>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr std::array<const char*, 12> MonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

// (year - 1920) × 1000 + day of the year, February long in every fourth year.
std::string dateOfSerial(long serial) {
    long yearOffset = serial / 1000;
    long day = serial % 1000;
    bool leap = yearOffset % 4 == 0;
    if (serial <= 0 || day < 1 || day > (leap ? 366 : 365))
        return "not a date";
    int month = 0;
    for (; month < 12; ++month) {
        int days = month == 1 ? (leap ? 29 : 28) : (month == 3 || month == 5 || month == 8 || month == 10) ? 30 : 31;
        if (day <= days)
            break;
        day -= days;
    }
    return std::to_string(day) + " " + MonthNames[static_cast<std::size_t>(month)] + " " +
           std::to_string(yearOffset + 1920);
}

void waitForKey() {
    termios saved{};
    bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios raw = saved;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    char key = 0;
    [[maybe_unused]] ssize_t got = ::read(STDIN_FILENO, &key, 1);
    if (terminal)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

// Plain ANSI sequences: attributes off first, so that the clear takes the
// terminal's default colours and not those the start-up program left set.
constexpr const char* ClearScreen = "\x1b[0m\x1b[2J\x1b[H";

} // namespace

int main() {
    const bool terminal = ::isatty(STDOUT_FILENO);
    if (terminal)
        std::fputs(ClearScreen, stdout);
    std::printf("QUORVEX Master Menu  -  stand-in of the demo suite\n\n");
    std::printf("The start-up program has handed over to the Master Menu.\n");

    std::optional<std::string> name;
    try {
        name = qx::resolveDosName("QXSETUP3.CTL", 0);
    } catch (const qx::Failure&) {
        // unreadable directory: as good as no file
    }
    // Plain system calls: iostreams would make this small program ten times its size.
    qx::SetupRecord record;
    ssize_t got = -1;
    if (int fd = ::open(name.value_or("QXSETUP3.CTL").c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        got = ::read(fd, record.bytes.data(), qx::SetupRecordLength);
        ::close(fd);
    }
    if (got < 15 || std::string(record.bytes.begin(), record.bytes.begin() + 4) != "QXS3") {
        std::printf("QXSETUP3.CTL is missing or holds no valid record.\n");
    } else {
        // The record's own reading of its date field, as qxstart reads it.
        long serial = qx::lastDateSerial(record);
        std::printf("Date stamped in QXSETUP3.CTL: %s (serial %ld), status %c%c.\n",
                    dateOfSerial(serial).c_str(), serial, record.bytes[14], record.bytes[16]);
    }
    std::printf("\nPress any key to end.\n");
    std::fflush(stdout);
    waitForKey();
    if (terminal) {
        std::fputs(ClearScreen, stdout);
        std::fflush(stdout);
    }
    return 0;
}
