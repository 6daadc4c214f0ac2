// The fake machine for behaviour tests: scripted keys, the screen model as
// the screen, a beep counter, files in a temporary directory that fail on
// request, a captured printout, a settable clock and a recording program
// starter. Nothing here touches the real terminal, clock or printer.
#pragma once

#include "platform/platform.h"
#include "state/app_context.h"

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qx::testing {

// Thrown when the program waits for a key and the script has none left.
struct ScriptEnded {};

class FakeKeyboard : public Keyboard {
  public:
    // Keys that arrive while the program waits for one: each character a plain key.
    FakeKeyboard& press(std::string_view characters);
    FakeKeyboard& press(KeyCode key);
    FakeKeyboard& pressEnter() { return press(plainKey(keys::Enter)); }
    FakeKeyboard& pressEsc() { return press(plainKey(keys::Esc)); }
    FakeKeyboard& pressExtended(unsigned char scanCode) { return press(extendedKey(scanCode)); }
    // Keys typed while the program is busy: already waiting when it next looks,
    // or, with a delay, only after that many more looks without waiting.
    FakeKeyboard& typeAhead(std::string_view characters, int afterLooks = 0);
    FakeKeyboard& typeAhead(KeyCode key, int afterLooks = 0);

    KeyCode waitingKey() override;
    KeyCode waitForKey() override;

    bool empty() const { return script_.empty(); }
    int waits() const { return waits_; }
    // Runs before every wait, e.g. to look at the screen the user sees.
    std::function<void()> beforeWait;

  private:
    struct Entry {
        KeyCode key;
        bool typedAhead;
        int delay;
    };
    std::deque<Entry> script_;
    int waits_ = 0;
};

class FakeSpeaker : public Speaker {
  public:
    void beep() override { ++beeps; }
    int beeps = 0;
};

enum class FileOperation { Open, Size, Read, Write, Resize, Lock, Sync, Close, Remove };

class FakeFiles : public Files {
  public:
    FakeFiles();
    ~FakeFiles() override;

    const std::filesystem::path& directory() const { return directory_; }
    std::filesystem::path path(std::string_view name) const { return directory_ / std::string(name); }
    void writeFile(std::string_view name, std::string_view bytes) const;
    std::optional<std::string> readFile(std::string_view name) const;
    bool exists(std::string_view name) const;

    // The next `times` operations of this kind (on this name, or on any when
    // empty) throw Failure with the code.
    void failNext(FileOperation operation, ErrorCode code, int times = 1, std::string name = {});
    int opens(std::string_view name) const;
    // Bytes that reads of any file have delivered.
    std::uint64_t bytesRead = 0;
    // Runs at every open, before any injected failure, e.g. to look at the screen.
    std::function<void(std::string_view name)> onOpen;
    // Runs when a file is locked, before the lock is taken: another program
    // of the suite writing the file just before.
    std::function<void(std::string_view name)> onLock;
    // Every lock taken, in order.
    enum class LockKind { Reading, Writing };
    std::vector<LockKind> locksTaken;
    // Another program holds the next lock asked for: it is waited for through
    // that many slices of LockWaitSlice, the hook asked after each with the
    // time waited so far, then taken, or refused as a busy file (DiskNotReady).
    enum class LockEnd { Taken, TimesOut };
    void holdNextLock(int slices, LockEnd end = LockEnd::Taken) { heldLock_ = HeldLock{slices, end}; }
    // Runs after the hook at each slice of a held lock, e.g. to look at the screen.
    std::function<void(std::chrono::milliseconds waited)> onLockWait;
    // The next write puts only its first `bytes` bytes on the disk, then
    // fails with the code: a disk that fills, a file-size limit.
    void tearNextWrite(std::size_t bytes, ErrorCode code) { tear_ = std::pair(bytes, code); }
    std::optional<std::pair<std::size_t, ErrorCode>> takeTear() {
        return std::exchange(tear_, std::nullopt);
    }

    std::unique_ptr<File> open(std::string_view name, OpenMode mode, ErrorLocation where) override;
    void remove(std::string_view name, ErrorLocation where) override;

    // Used by the open files.
    void check(FileOperation operation, std::string_view name, ErrorLocation where);
    void lock(LockKind kind, std::string_view name, const LockWaitHook& whileWaiting,
              ErrorLocation where);

  private:
    struct Injection {
        FileOperation operation;
        ErrorCode code;
        int times;
        std::string name;
    };
    std::filesystem::path directory_;
    std::vector<Injection> injections_;
    std::map<std::string, int, std::less<>> opens_;
    std::optional<std::pair<std::size_t, ErrorCode>> tear_;
    struct HeldLock {
        int slices;
        LockEnd end;
    };
    std::optional<HeldLock> heldLock_;
};

class FakePrinter : public PrinterDevice {
  public:
    std::unique_ptr<PrinterChannel> open(std::string_view title, ErrorLocation where) override;

    std::string printout; // every byte that reached the printer, the text as PC characters
    std::vector<std::string> titles;    // of every printout opened
    std::vector<std::string> printouts; // the bytes of each printout opened
    int opens = 0;
    int closes = 0;  // cancels among them
    int cancels = 0; // closes of a cancelled printout
    bool isOpen = false;
    // The n-th write from now (1 = the next) fails with the code.
    void failAtWrite(int n, ErrorCode code) {
        failAt_ = writes + n;
        failCode_ = code;
    }
    std::optional<ErrorCode> failOpen;
    std::optional<ErrorCode> failClose;
    int writes = 0;

    // A printer that keeps the program waiting: the n-th write from now (or
    // the close, for a spooler that does not end) waits through that many
    // calls of the wait hook, then goes through or times out.
    enum class StallEnd { GoesThrough, TimesOut };
    void stallAtWrite(int n, int hookCalls, StallEnd end = StallEnd::GoesThrough) {
        stallAt_ = writes + n;
        stall_ = {hookCalls, end};
    }
    void stallAtClose(int hookCalls, StallEnd end = StallEnd::GoesThrough) {
        closeStall_ = {hookCalls, end};
    }
    int hookCalls = 0;    // calls of the wait hook so far
    bool givenUp = false; // the hook gave the printout up; later bytes are dropped

  private:
    friend class FakePrinterChannel;
    struct Stall {
        int hookCalls = 0;
        StallEnd end = StallEnd::GoesThrough;
    };
    int failAt_ = -1;
    ErrorCode failCode_ = ErrorCode::DeviceFault;
    int stallAt_ = -1;
    Stall stall_;
    std::optional<Stall> closeStall_;
};

class FakeClock : public Clock {
  public:
    CalendarDate today() override { return date; }
    void setDate(const CalendarDate& newDate, ErrorLocation where) override;

    CalendarDate date{2026, 12, 22};
    std::vector<CalendarDate> datesSet; // every date handed to setDate
    std::optional<ErrorCode> failSet;
    // A clock that does not take the dates handed to it (no right to change
    // it, or dates before 1970): setDate returns and the date stays.
    bool keepsItsDate = false;
};

class FakeProgramStarter : public ProgramStarter {
  public:
    void checkStartable(std::string_view fileName, ErrorLocation where) override;
    void startInPlace(std::string_view fileName, ErrorLocation where) override;

    std::vector<std::string> checked;
    // Set: the program cannot be started by this user; the check throws the code.
    std::optional<ErrorCode> notStartable;

    std::vector<std::string> started;
    // The next `failures` starts fail with the code.
    ErrorCode failCode = ErrorCode::DiskNotReady;
    int failures = 0;
};

class FakePlatform {
  public:
    TextScreen screen;
    FakeKeyboard keyboard;
    FakeSpeaker speaker;
    FakeFiles files;
    FakePrinter printer;
    FakeClock clock;
    FakeProgramStarter programs;
    EndNotes endNotes;
    Platform platform{screen, keyboard, speaker, files, printer, clock, programs, endNotes};
};

// How a run through the program ended.
enum class RunEnd { ExitToDos, MasterMenuStarted, ScriptEnded };

// A fake machine with the program's state on it.
struct ProgramHarness {
    FakePlatform fake;
    AppContext app{fake.platform};

    // Runs the whole program from start-up until it ends or the keys run out.
    RunEnd runProgram();
    // Runs one activity until it returns, ends the program, or the keys run out.
    RunEnd run(const std::function<void()>& activity);
    // Runs one activity like run(); a Failure that escapes it is caught and given back.
    std::optional<Failure> failureOf(const std::function<void()>& activity);
};

// A valid setup record: magic, status letter "A", the given scheme digit and date letter.
std::string makeSetupRecord(char schemeDigit = '0', char dateFormatLetter = 'M');

} // namespace qx::testing
