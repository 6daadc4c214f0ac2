// The printer target: a file, a device or a spooler pipe behind "LPT1:".
// This file chooses the route, opens a path, puts the text in the target's
// form, and sends the bytes: writes never block for good, the descriptor is
// non-blocking and a write that makes no progress for the time-out is a
// device time-out. A parallel port that is off-line or out of paper does not
// fail its writes, it only stops taking bytes; its status register then
// tells which fault it is. The spooler's process is run by
// printer_spooler.*. A fault leaves its reason in the end notes.
#include "platform/posix/printer_target.h"

#include "platform/posix/locale_characters.h"
#include "platform/posix/printer_spooler.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/lp.h>
#include <optional>
#include <poll.h>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace qx {

namespace {

using Clock = PrinterClock;
using std::chrono::milliseconds;

ErrorCode printerCodeOf(int error) {
    return error == ENOSPC ? ErrorCode::OutOfPaper : ErrorCode::DeviceFault;
}

bool isCharacterDevice(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISCHR(info.st_mode);
}

// What a stalled printer's fault means, in words.
std::string stallReason(ErrorCode code, milliseconds timeout) {
    if (code == ErrorCode::OutOfPaper)
        return "out of paper";
    if (code == ErrorCode::DeviceFault)
        return "off-line or in error";
    return "took no bytes for " + std::to_string(timeout.count() / 1000) + " seconds";
}

// How a spooler that did not succeed ended, when it said nothing itself.
std::string endReason(const Spooler::Outcome& outcome, milliseconds timeout) {
    if (outcome.end == SpoolerEnd::Lost)
        return "its exit status was lost";
    if (outcome.end == SpoolerEnd::Killed)
        return "did not end and was killed";
    const int status = outcome.status;
    // The leader itself, killed from outside.
    if (WIFSIGNALED(status))
        return std::string("ended by signal ") + std::to_string(WTERMSIG(status));
    // The leader exits with 128 + SIGTERM when it is told to end: a time-out
    // when we told it, else it was ended from outside.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM && outcome.toldToEnd)
        return "did not end within " + std::to_string(timeout.count() / 1000) + " seconds";
    if (WIFEXITED(status) && WEXITSTATUS(status) > 128)
        return std::string("ended by signal ") + std::to_string(WEXITSTATUS(status) - 128);
    return "exit status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

// What a stalled parallel port says about itself; a time-out when it says nothing.
ErrorCode stalledPortCode(int fd) {
    struct stat info {};
    int status = 0;
    if (::fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode) || ::ioctl(fd, LPGETSTATUS, &status) != 0)
        return ErrorCode::DeviceTimeout;
    if (status & LP_POUTPA)
        return ErrorCode::OutOfPaper;
    if (!(status & LP_PSELECD) || !(status & LP_PERRORP))
        return ErrorCode::DeviceFault;
    return ErrorCode::DeviceTimeout;
}

bool isExecutableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

class TargetChannel : public PrinterChannel {
  public:
    TargetChannel(PrinterRoute route, PrintoutSetup setup)
        : route_(std::move(route)), setup_(std::move(setup)), timeout_(setup_.writeTimeout) {}
    ~TargetChannel() override {
        // Dropped without close: the program is ending by unwinding. Nobody
        // is asked any more, and a spooler is stopped rather than waited for.
        waitHook_ = nullptr;
        stopSpooler_ = true;
        try {
            finish(0);
        } catch (const Failure&) {
            // A channel dropped without close has nobody left to tell.
        }
    }
    TargetChannel(const TargetChannel&) = delete;
    TargetChannel& operator=(const TargetChannel&) = delete;

    void setWaitHook(PrinterWaitHook hook) override { waitHook_ = std::move(hook); }

    void write(std::string_view text, std::string_view controls, ErrorLocation where) override {
        if (givenUp_)
            return;
        if (!started_)
            start(where);
        if (fd_ < 0)
            throw Failure{ErrorCode::DeviceFault, where};
        piece_.clear();
        if (characters_ == PrintCharacters::PcBytes)
            piece_.append(text);
        else
            appendGlyphs(piece_, text, characters_ == PrintCharacters::Utf8Text ? utf8Glyphs() : setup_.glyphs);
        piece_.append(controls);
        std::string_view bytes = piece_;
        WriteWait wait{Clock::now() + timeout_, Clock::now() + PrinterWaitSlice};
        while (!bytes.empty()) {
            ssize_t written = ::write(fd_, bytes.data(), bytes.size());
            if (written > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(written));
                wait.deadline = Clock::now() + timeout_;
                wait.pollSaidReady = false;
                continue;
            }
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                const int error = errno;
                keepReason(std::strerror(error));
                fail(printerCodeOf(error), where);
            }
            if (waitForRoom(wait, where) == PrinterWait::GiveUp)
                return giveUp();
        }
    }

    void close(ErrorLocation where) override { finish(where); }

    void cancel() override {
        givenUp_ = true;
        stopSpooler_ = true;
        finish(0); // given up: it throws nothing
    }

  private:
    // A write that the printer keeps waiting: the time-out runs from the last
    // byte it took, and the wait hook is asked every slice.
    struct WriteWait {
        Clock::time_point deadline;
        Clock::time_point nextAsk;
        bool pollSaidReady = false;
    };

    // Waits a while for the printer to take bytes again: asks the wait hook
    // when a slice has passed, and fails once the time-out has.
    PrinterWait waitForRoom(WriteWait& wait, ErrorLocation where) {
        if (Clock::now() >= wait.nextAsk) {
            if (askWhetherToWait(waitHook_, wait.deadline) == PrinterWait::GiveUp)
                return PrinterWait::GiveUp;
            wait.nextAsk = Clock::now() + PrinterWaitSlice;
        }
        Clock::time_point now = Clock::now();
        if (now >= wait.deadline) {
            const ErrorCode code = stalledPortCode(fd_);
            keepReason(stallReason(code, timeout_));
            fail(code, where);
        }
        // A device without poll support says "ready" at once; do not spin on it.
        if (wait.pollSaidReady)
            std::this_thread::sleep_for(BusyPause);
        auto left = std::chrono::duration_cast<milliseconds>(std::min(wait.deadline, wait.nextAsk) - now);
        int waitMilliseconds = static_cast<int>(std::max<milliseconds::rep>(left.count(), 0));
        // The spooler's standard error is read meanwhile: a spooler blocked in
        // writing to it would take no more of our bytes.
        pollfd entries[2] = {{fd_, POLLOUT, 0}, {spooler_.errorsDescriptor(), POLLIN, 0}};
        wait.pollSaidReady = ::poll(entries, 2, waitMilliseconds + 1) > 0 && entries[0].revents != 0;
        spooler_.collectErrors();
        return PrinterWait::GoOn;
    }

    [[noreturn]] void fail(ErrorCode code, ErrorLocation where) {
        if (code == ErrorCode::DeviceTimeout || code == ErrorCode::DeviceFault)
            stopSpooler_ = true; // it does not take our bytes; do not wait for it at close
        throw Failure{code, where};
    }

    // The user gave the printout up while the printer kept us waiting: the
    // spooler is told to end now, and no more bytes are sent.
    void giveUp() {
        givenUp_ = true;
        stopSpooler_ = true;
        spooler_.tellToEnd();
    }

    void start(ErrorLocation where) {
        started_ = true;
        sigpipeWhileWriting_.set(SIGPIPE, SIG_IGN);
        if (route_.kind == PrinterRoute::Kind::Path) {
            openPath(where);
        } else {
            try {
                const SpoolerInput input = spoolerProgramOf(route_.target) == SpoolerProgram::Other
                                               ? SpoolerInput::AsSent
                                               : SpoolerInput::WholeAtEnd;
                fd_ = spooler_.start(withPageLayout(route_.target), setup_.title, input, where);
            } catch (const Failure&) {
                keepReason("cannot be started");
                throw;
            }
        }
        characters_ = setup_.characters.value_or(charactersOfTarget());
    }

    // The form for this target when QX_PRINT_CHARSET names none
    // (printer_target.h says which and why).
    PrintCharacters charactersOfTarget() const {
        if (route_.kind == PrinterRoute::Kind::Path)
            return isCharacterDevice(fd_) ? PrintCharacters::PcBytes : PrintCharacters::LocaleText;
        return spoolerProgramOf(route_.target) == SpoolerProgram::Other ? PrintCharacters::LocaleText
                                                                         : PrintCharacters::Utf8Text;
    }

    void openPath(ErrorLocation where) {
        fd_ = ::open(route_.target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                     0666);
        if (fd_ < 0) {
            keepReason(std::strerror(errno));
            throw Failure{ErrorCode::DeviceFault, where};
        }
    }

    // What went wrong, in our words: the first thing met is told, after the
    // target's name as QX_PRINTER gives it.
    void keepReason(std::string_view what) {
        if (!reason_.empty())
            return;
        reason_ = route_.kind == PrinterRoute::Kind::Command ? "|" + route_.target : route_.target;
        reason_.append(": ");
        reason_.append(what);
    }

    // The reason of the failure, once everything is released: for the user
    // to read when the program has ended.
    void leaveNote() {
        if (reason_.empty() || givenUp_ || !setup_.notes)
            return;
        setup_.notes->set(PrintoutNote, "the last printout failed: " + reason_);
    }

    // Waits for the spooler, if one runs. A spooler that was not stopped
    // and did not succeed is a fault: a time-out when it had to be told to
    // end, a device fault otherwise.
    std::optional<ErrorCode> spoolerFault() {
        if (!spooler_.running())
            return std::nullopt;
        const bool stopped = stopSpooler_;
        Spooler::Outcome outcome = spooler_.awaitEnd(timeout_, stopSpooler_, waitHook_);
        stopSpooler_ = outcome.toldToEnd;
        givenUp_ = givenUp_ || outcome.givenUp;
        if (outcome.end != SpoolerEnd::Succeeded) {
            // Its own words (they name it) say best why it failed; they may
            // also say why it stopped taking our bytes.
            std::string said = lastLineOf(spooler_.errorsKept());
            if (!said.empty())
                reason_ = said;
            else if (!stopped)
                keepReason(endReason(outcome, timeout_));
        }
        if (stopped || outcome.end == SpoolerEnd::Succeeded)
            return std::nullopt;
        return outcome.end == SpoolerEnd::Killed || outcome.toldToEnd ? ErrorCode::DeviceTimeout
                                                                      : ErrorCode::DeviceFault;
    }

    // Closes what was opened; the first fault met is thrown after everything
    // is released. A printout given up has no fault to tell. A spooler to be
    // stopped is ended before its input is: the end of its input is what
    // has lp submit the job.
    void finish(ErrorLocation where) {
        const bool stopFirst = stopSpooler_;
        std::optional<ErrorCode> spoolers;
        if (stopFirst)
            spoolers = spoolerFault();
        std::optional<ErrorCode> fault;
        if (fd_ >= 0) {
            if (::close(fd_) != 0 && errno != EINTR) {
                fault = printerCodeOf(errno);
                keepReason(std::strerror(errno));
            }
            fd_ = -1;
        }
        if (!stopFirst)
            spoolers = spoolerFault();
        if (!fault)
            fault = spoolers;
        sigpipeWhileWriting_.putBackAndForget();
        leaveNote();
        if (fault && !givenUp_)
            throw Failure{*fault, where};
    }

    PrinterRoute route_;
    PrintoutSetup setup_;
    milliseconds timeout_;
    PrintCharacters characters_ = PrintCharacters::LocaleText;
    std::string piece_; // the bytes of the piece being written
    std::string reason_;
    bool started_ = false;
    int fd_ = -1;
    Spooler spooler_;
    bool stopSpooler_ = false;
    bool givenUp_ = false;
    PrinterWaitHook waitHook_;
    // SIGPIPE ignored from the first write to the close: a spooler that has
    // ended fails our write with EPIPE instead of ending the program.
    SignalDispositions sigpipeWhileWriting_;
};

} // namespace

PrinterRoute choosePrinterRoute(const char* setting, const char* searchPath) {
    if (setting && *setting) {
        std::string_view value(setting);
        if (value.front() == '|')
            return {PrinterRoute::Kind::Command, std::string(value.substr(1))};
        return {PrinterRoute::Kind::Path, std::string(value)};
    }
    std::string_view path = searchPath ? searchPath : "";
    while (!path.empty()) {
        std::size_t colon = path.find(':');
        std::string_view folder = path.substr(0, colon);
        path = colon == std::string_view::npos ? std::string_view() : path.substr(colon + 1);
        // An empty entry would mean the current directory: not a place to look for a spooler.
        if (!folder.empty() && isExecutableFile(std::string(folder) + "/lp"))
            return {PrinterRoute::Kind::Command, DefaultSpooler};
    }
    return {PrinterRoute::Kind::Path, FallbackPrinterFile};
}

std::optional<PrintCharacters> chosenPrintCharacters(const char* setting) {
    const std::string_view value = setting ? setting : "";
    if (value == "cp437")
        return PrintCharacters::PcBytes;
    if (value == "locale")
        return PrintCharacters::LocaleText;
    if (value == "utf-8")
        return PrintCharacters::Utf8Text;
    return std::nullopt;
}

std::string printCharsetRefusal(const char* setting) {
    if (!setting || !*setting || chosenPrintCharacters(setting))
        return {};
    return std::string(PrintCharsetVariable) + "='" + setting +
           "' is not known; it takes utf-8, locale or cp437, or leave it unset";
}

SpoolerProgram spoolerProgramOf(std::string_view command) {
    const std::size_t start = command.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return SpoolerProgram::Other;
    std::string_view word = command.substr(start);
    word = word.substr(0, word.find_first_of(" \t"));
    word.remove_prefix(word.find_last_of('/') + 1); // npos + 1 is 0: no folder
    if (word == "lp")
        return SpoolerProgram::Lp;
    if (word == "lpr")
        return SpoolerProgram::Lpr;
    return SpoolerProgram::Other;
}

std::string withPageLayout(std::string_view command) {
    std::string run(command);
    if (spoolerProgramOf(command) != SpoolerProgram::Lp)
        return run;
    // lp keeps the last value given for an option: the user's, after ours.
    const std::size_t end = run.find_first_of(" \t", run.find_first_not_of(" \t"));
    run.insert(end == std::string::npos ? run.size() : end, " " + std::string(PageLayoutOptions));
    return run;
}

std::unique_ptr<PrinterChannel> openPrinterRoute(PrinterRoute route, PrintoutSetup setup) {
    return std::make_unique<TargetChannel>(std::move(route), std::move(setup));
}

std::unique_ptr<PrinterChannel> PrinterTarget::open(std::string_view title, ErrorLocation) {
    notes_.set(PrintoutNote, {});
    PrintoutSetup setup;
    setup.writeTimeout = writeTimeout_;
    setup.title = std::string(title);
    setup.characters = chosenPrintCharacters(std::getenv(PrintCharsetVariable));
    setup.glyphs = charactersOfLocale().glyphs;
    setup.notes = &notes_;
    return openPrinterRoute(choosePrinterRoute(std::getenv(PrinterVariable), std::getenv("PATH")),
                            std::move(setup));
}

} // namespace qx
