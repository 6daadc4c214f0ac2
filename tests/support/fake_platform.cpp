/*
 * Simulates the keyboard, files, printer, clock and program starter in memory or in a temporary
 * directory, so that tests can script input and provoke failures. File operations work on real
 * files but first pass through FakeFiles::check, which throws a failure queued for them. Printer
 * channels write their results and counters into the FakePrinter that opened them, where they
 * outlast the channel. The harness runs an activity until it ends the program or the key script
 * runs out, both of which arrive as exceptions.
 */
#include "fake_platform.h"

#include "frame/frame.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace qx::testing {

// ---- keyboard -------------------------------------------------------------

FakeKeyboard& FakeKeyboard::press(std::string_view characters) {
    for (char c : characters)
        press(plainKey(static_cast<unsigned char>(c)));
    return *this;
}

FakeKeyboard& FakeKeyboard::press(KeyCode key) {
    // A key pressed this way isn't typed ahead, so waitingKey never hands it out; it stays in the
    // queue until waitForKey takes it.
    script_.push_back({key, false, 0});
    return *this;
}

FakeKeyboard& FakeKeyboard::typeAhead(std::string_view characters, int afterLooks) {
    for (char c : characters) {
        typeAhead(plainKey(static_cast<unsigned char>(c)), afterLooks);
        // The delay applies to the first character only. With "AB" and 2 looks, two looks find
        // nothing, the third gives A and the fourth gives B.
        afterLooks = 0;
    }
    return *this;
}

FakeKeyboard& FakeKeyboard::typeAhead(KeyCode key, int afterLooks) {
    script_.push_back({key, true, afterLooks});
    return *this;
}

KeyCode FakeKeyboard::waitingKey() {
    // Only the front entry is examined: a pressed key there hides typed-ahead keys queued behind
    // it, which keeps the script in order.
    if (script_.empty() || !script_.front().typedAhead)
        return NoKeyCode;
    Entry& front = script_.front();
    if (front.delay > 0) {
        --front.delay;
        return NoKeyCode;
    }
    KeyCode key = front.key;
    script_.pop_front();
    return key;
}

KeyCode FakeKeyboard::waitForKey() {
    ++waits_;
    // The hook runs before the empty check, so it can still add keys to a script that has run out.
    if (beforeWait)
        beforeWait();
    if (script_.empty())
        throw ScriptEnded{};
    // Takes the front key whether typed ahead or not, and ignores any looks still left in its
    // delay.
    KeyCode key = script_.front().key;
    script_.pop_front();
    return key;
}

// ---- files ----------------------------------------------------------------

namespace {

// Holds a reference to its FakeFiles, which must therefore outlive it. It owns the descriptor, and
// -1 marks it as closed.
class FakeFile : public File {
  public:
    FakeFile(FakeFiles& files, std::string name, int fd) : files_(files), name_(std::move(name)), fd_(fd) {}
    ~FakeFile() override {
        if (fd_ >= 0)
            ::close(fd_);
    }
    std::uint64_t size(ErrorLocation where) override {
        files_.check(FileOperation::Size, name_, where);
        // Seeking moves the file position, but reads and writes pass their own offsets and don't
        // depend on it. A failed seek is reported as size 0.
        off_t end = ::lseek(fd_, 0, SEEK_END);
        return end < 0 ? 0 : static_cast<std::uint64_t>(end);
    }
    std::size_t readAt(std::uint64_t offset, std::span<unsigned char> out,
                       ErrorLocation where) override {
        files_.check(FileOperation::Read, name_, where);
        // Near the end of the file fewer bytes than asked for may come back, and at or past it
        // none; neither is a failure.
        ssize_t got = ::pread(fd_, out.data(), out.size(), static_cast<off_t>(offset));
        if (got < 0)
            throw Failure{ErrorCode::DeviceIoError, where};
        files_.bytesRead += static_cast<std::uint64_t>(got);
        return static_cast<std::size_t>(got);
    }
    void writeAt(std::uint64_t offset, std::span<const unsigned char> bytes,
                 ErrorLocation where) override {
        files_.check(FileOperation::Write, name_, where);
        // A torn write puts a leading part on disk and then fails. With a tear at 3 and 10 bytes
        // to write, the first 3 land in the file before the tear's own error code is thrown.
        if (auto tear = files_.takeTear()) {
            std::size_t part = std::min(tear->first, bytes.size());
            ssize_t put = ::pwrite(fd_, bytes.data(), part, static_cast<off_t>(offset));
            if (put != static_cast<ssize_t>(part))
                throw Failure{ErrorCode::DeviceIoError, where};
            throw Failure{tear->second, where};
        }
        ssize_t put = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        // Writing through a descriptor opened read-only sets EBADF, which is reported as
        // PermissionDenied.
        if (put != static_cast<ssize_t>(bytes.size()))
            throw Failure{errno == EBADF ? ErrorCode::PermissionDenied : ErrorCode::DeviceIoError,
                          where};
        ++writes;
    }
    void resize(std::uint64_t length, ErrorLocation where) override {
        files_.check(FileOperation::Resize, name_, where);
        if (::ftruncate(fd_, static_cast<off_t>(length)) != 0)
            throw Failure{ErrorCode::DeviceIoError, where};
    }
    // Locks are simulated by FakeFiles::lock; the operating system isn't asked for one.
    void lockForReading(const LockWaitHook& whileWaiting, ErrorLocation where) override {
        files_.lock(FakeFiles::LockKind::Reading, name_, whileWaiting, where);
    }
    void lockForWriting(const LockWaitHook& whileWaiting, ErrorLocation where) override {
        files_.lock(FakeFiles::LockKind::Writing, name_, whileWaiting, where);
    }
    // The name and the open file compared as the real files do, by device and inode.
    bool removeIfStillNamed(ErrorLocation where) override {
        files_.check(FileOperation::Remove, name_, where);
        struct stat mine {};
        struct stat named {};
        if (::fstat(fd_, &mine) != 0)
            throw Failure{ErrorCode::DeviceIoError, where};
        // If the name can't be looked up there is nothing to remove, so the answer is false and
        // not a failure. The same holds when the name now belongs to another file, which must be
        // left in place.
        if (::stat(files_.path(name_).c_str(), &named) != 0)
            return false;
        if (mine.st_dev != named.st_dev || mine.st_ino != named.st_ino)
            return false;
        return ::unlink(files_.path(name_).c_str()) == 0;
    }
    // Nothing is flushed to disk; the call exists to be failed by an injection.
    void sync(ErrorLocation where) override { files_.check(FileOperation::Sync, name_, where); }
    void close(ErrorLocation where) override {
        // An injected failure leaves the descriptor open, and the destructor then closes it.
        files_.check(FileOperation::Close, name_, where);
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    int writes = 0;

  private:
    FakeFiles& files_;
    std::string name_;
    int fd_;
};

} // namespace

FakeFiles::FakeFiles() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qxtest-XXXXXX").string();
    // mkdtemp fills in the X characters within the string's own buffer, so the pattern holds the
    // real directory name afterwards.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary directory");
    directory_ = pattern;
}

FakeFiles::~FakeFiles() {
    std::error_code ignored;
    // The overload with an error code is used because an exception leaving a destructor would end
    // the test program.
    std::filesystem::remove_all(directory_, ignored);
}

// Bypasses open and check, so preparing a file neither uses up an injected failure nor counts as
// an open.
void FakeFiles::writeFile(std::string_view name, std::string_view bytes) const {
    std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// An empty file gives an empty string; only a file that can't be opened gives no value.
std::optional<std::string> FakeFiles::readFile(std::string_view name) const {
    std::ifstream in(path(name), std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool FakeFiles::exists(std::string_view name) const { return std::filesystem::exists(path(name)); }

// An empty name makes the injection match any file. Injections are tried in the order they were
// added.
void FakeFiles::failNext(FileOperation operation, ErrorCode code, int times, std::string name) {
    injections_.push_back({operation, code, times, std::move(name)});
}

int FakeFiles::opens(std::string_view name) const {
    auto found = opens_.find(name);
    return found == opens_.end() ? 0 : found->second;
}

void FakeFiles::check(FileOperation operation, std::string_view name, ErrorLocation where) {
    for (auto it = injections_.begin(); it != injections_.end(); ++it) {
        if (it->operation != operation || (!it->name.empty() && it->name != name))
            continue;
        // The code is copied before the entry may be erased, since erasing invalidates the
        // iterator. An injection with times 2 fails two matching calls and is gone for the third.
        ErrorCode code = it->code;
        if (--it->times <= 0)
            injections_.erase(it);
        throw Failure{code, where};
    }
}

void FakeFiles::lock(LockKind kind, std::string_view name, const LockWaitHook& whileWaiting,
                     ErrorLocation where) {
    // Runs before the checks below, so the hook can still queue a failure or change the file just
    // before the lock is decided.
    if (onLock)
        onLock(name);
    check(FileOperation::Lock, name, where);
    // The exchange clears the held lock, so it delays one request and later ones succeed at once.
    if (std::optional<HeldLock> held = std::exchange(heldLock_, std::nullopt)) {
        for (int slice = 1; slice <= held->slices; ++slice) {
            // The hooks receive the total time waited so far: for three slices, one, two and then
            // three times LockWaitSlice.
            const std::chrono::milliseconds waited = slice * LockWaitSlice;
            if (whileWaiting)
                whileWaiting(waited);
            if (onLockWait)
                onLockWait(waited);
        }
        // A lock that times out, like one failed by check, isn't added to locksTaken.
        if (held->end == LockEnd::TimesOut)
            throw Failure{ErrorCode::DiskNotReady, where};
    }
    locksTaken.push_back(kind);
}

std::unique_ptr<File> FakeFiles::open(std::string_view name, OpenMode mode, ErrorLocation where) {
    // Counts attempts, including those that fail or find no file.
    ++opens_[std::string(name)];
    if (onOpen)
        onOpen(name);
    check(FileOperation::Open, name, where);
    // Without O_CREAT a missing file is not created, even for ReadWrite; it is reported as a null
    // pointer, while other errors are thrown.
    int fd = ::open(path(name).c_str(), (mode == OpenMode::ReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return nullptr;
        if (errno == EACCES || errno == EPERM || errno == EROFS)
            throw Failure{ErrorCode::PermissionDenied, where};
        throw Failure{ErrorCode::PathFileAccessError, where};
    }
    return std::make_unique<FakeFile>(*this, std::string(name), fd);
}

void FakeFiles::remove(std::string_view name, ErrorLocation where) {
    check(FileOperation::Remove, name, where);
    // Removing a missing file, or failing to remove one, passes silently; only an injected failure
    // is reported.
    std::error_code ignored;
    std::filesystem::remove(path(name), ignored);
}

// ---- printer --------------------------------------------------------------

class FakePrinterChannel : public PrinterChannel {
  public:
    explicit FakePrinterChannel(FakePrinter& printer) : printer_(printer) {}
    // Dropping a channel without closing it marks the printer as not open but leaves the close
    // count unchanged.
    ~FakePrinterChannel() override { printer_.isOpen = false; }
    void setWaitHook(PrinterWaitHook hook) override { hook_ = std::move(hook); }
    void write(std::string_view text, std::string_view controls, ErrorLocation where) override {
        // Once the wait was given up, further text is dropped without being counted, until the
        // printer is opened again.
        if (printer_.givenUp)
            return;
        ++printer_.writes;
        // The count isn't reset by open, so failAt_ and stallAt_ number writes across channels,
        // starting at 1. A write that fails is counted but prints nothing.
        if (printer_.writes == printer_.failAt_)
            throw Failure{printer_.failCode_, where};
        // A stall that ends by itself lets the text through below; giving up discards it, and a
        // timeout throws.
        if (printer_.writes == printer_.stallAt_ && !waitThrough(printer_.stall_, where))
            return;
        printer_.printout.append(text);
        printer_.printout.append(controls);
        // back() is valid because open adds an entry to printouts before it creates the channel.
        printer_.printouts.back().append(text);
        printer_.printouts.back().append(controls);
    }
    void cancel() override {
        ++printer_.closes;
        ++printer_.cancels;
        printer_.isOpen = false;
    }
    void close(ErrorLocation where) override {
        ++printer_.closes;
        // The result isn't needed: giving up sets givenUp, which also suppresses failClose below.
        // A timeout throws from here and leaves isOpen true until the channel is destroyed.
        if (printer_.closeStall_ && !printer_.givenUp)
            waitThrough(*printer_.closeStall_, where);
        printer_.isOpen = false;
        if (printer_.failClose && !printer_.givenUp)
            throw Failure{*printer_.failClose, where};
    }

  private:
    // False when the hook gave up.
    bool waitThrough(const FakePrinter::Stall& stall, ErrorLocation where) {
        // Calls are counted even when no hook is set. Giving up returns before the stall's own end
        // is considered, so it takes precedence over a timeout.
        for (int call = 0; call < stall.hookCalls; ++call) {
            ++printer_.hookCalls;
            if (hook_ && hook_() == PrinterWait::GiveUp) {
                printer_.givenUp = true;
                return false;
            }
        }
        if (stall.end == FakePrinter::StallEnd::TimesOut)
            throw Failure{ErrorCode::DeviceTimeout, where};
        return true;
    }

    FakePrinter& printer_;
    PrinterWaitHook hook_;
};

std::unique_ptr<PrinterChannel> FakePrinter::open(std::string_view title, ErrorLocation where) {
    // A refused open changes no counters and adds no title or printout.
    if (failOpen)
        throw Failure{*failOpen, where};
    ++opens;
    titles.emplace_back(title);
    printouts.emplace_back();
    isOpen = true;
    givenUp = false;
    return std::make_unique<FakePrinterChannel>(*this);
}

// ---- clock and program starter -------------------------------------------

void FakeClock::setDate(const CalendarDate& newDate, ErrorLocation where) {
    if (failSet)
        throw Failure{*failSet, where};
    // Records accepted dates only. With keepsItsDate the request is recorded yet the clock goes on
    // showing its old date, as if the setting had no effect.
    datesSet.push_back(newDate);
    if (!keepsItsDate)
        date = newDate;
}

void FakeProgramStarter::checkStartable(std::string_view fileName, ErrorLocation where) {
    // The name is recorded before the refusal, so tests can see what was asked for in both cases.
    checked.emplace_back(fileName);
    if (notStartable)
        throw Failure{*notStartable, where};
}

void FakeProgramStarter::startInPlace(std::string_view fileName, ErrorLocation where) {
    // With failures at 2, the first two starts throw and the third is recorded in started.
    if (failures > 0) {
        --failures;
        throw Failure{failCode, where};
    }
    started.emplace_back(fileName);
}

// ---- harness ----------------------------------------------------------------

RunEnd ProgramHarness::run(const std::function<void()>& activity) {
    // A Failure isn't caught here and reaches the caller. An activity that simply returns gives
    // the same result as one that runs out of keys.
    try {
        activity();
    } catch (const ProgramEnd& end) {
        return end.kind == EndKind::ExitToDos ? RunEnd::ExitToDos : RunEnd::MasterMenuStarted;
    } catch (const ScriptEnded&) {
        return RunEnd::ScriptEnded;
    }
    return RunEnd::ScriptEnded;
}

std::optional<Failure> ProgramHarness::failureOf(const std::function<void()>& activity) {
    std::optional<Failure> escaped;
    // The inner handler catches the Failure before run sees it. Ending the program or running out
    // of keys passes on to run and leaves the result empty.
    run([&] {
        try {
            activity();
        } catch (const Failure& failure) {
            escaped = failure;
        }
    });
    return escaped;
}

RunEnd ProgramHarness::runProgram() {
    return run([this] { startUp(app); });
}

std::string makeSetupRecord(char schemeDigit, char dateFormatLetter) {
    // Positions not set below stay blank. With its magic and the status letter 'A', the record
    // passes the full test as it stands, so tests can spoil a single byte.
    std::string record(SetupRecordLength, ' ');
    record.replace(0, 4, "QXS3");
    record[setup_field::StatusLetter] = 'A';
    record[setup_field::SchemeDigit] = schemeDigit;
    record[setup_field::DateFormatLetter] = dateFormatLetter;
    return record;
}

} // namespace qx::testing
