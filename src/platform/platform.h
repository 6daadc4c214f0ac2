// What the program needs of the machine it runs on, behind one set of
// interfaces. The real implementations (terminfo terminal, POSIX files, the
// printer target, the clock, exec) live in platform/posix; the fake ones for
// the tests in tests/support. The logic above never knows which it has.
//
// Every operation that can fail takes the caller's location number and throws
// Failure{code, location}.
#pragma once

#include "platform/failure.h"
#include "platform/key_code.h"
#include "platform/text_screen.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qx {

class Keyboard {
  public:
    virtual ~Keyboard() = default;
    // The next key if one is waiting, without waiting; NoKeyCode when none is.
    virtual KeyCode waitingKey() = 0;
    // Waits for the next key. The real keyboard shows the screen model first.
    virtual KeyCode waitForKey() = 0;
};

class Speaker {
  public:
    virtual ~Speaker() = default;
    virtual void beep() = 0;
};

// Asked about every LockWaitSlice while a lock that another program holds
// is awaited, with the time waited so far, so that the program attends to
// its keys and its screen meanwhile.
using LockWaitHook = std::function<void(std::chrono::milliseconds waited)>;
inline constexpr std::chrono::milliseconds LockWaitSlice{50};

// An open file of the current directory.
class File {
  public:
    virtual ~File() = default;
    virtual std::uint64_t size(ErrorLocation where) = 0;
    // Reads up to out.size() bytes at the offset; returns how many were read (0 at the end).
    virtual std::size_t readAt(std::uint64_t offset, std::span<unsigned char> out,
                               ErrorLocation where) = 0;
    // Writes all the bytes at the offset.
    virtual void writeAt(std::uint64_t offset, std::span<const unsigned char> bytes,
                         ErrorLocation where) = 0;
    // Cuts or extends the file to the length.
    virtual void resize(std::uint64_t length, ErrorLocation where) = 0;
    // Take a lock on the whole file, held until the file is closed, against
    // the other programs that share it: a read lock keeps writers out, a
    // write lock everyone. A lock that another program holds is waited for a
    // few seconds, the hook asked meanwhile; held longer, the file is busy
    // and the lock fails as DiskNotReady, worth another try. Where the file
    // system keeps no locks, the file stays unlocked.
    virtual void lockForReading(const LockWaitHook& whileWaiting, ErrorLocation where) = 0;
    virtual void lockForWriting(const LockWaitHook& whileWaiting, ErrorLocation where) = 0;
    // Deletes the name this file was opened by, if that name still leads to
    // this file and not to another one put in its place since; returns
    // whether it did.
    virtual bool removeIfStillNamed(ErrorLocation where) = 0;
    // Puts what was written on the disk.
    virtual void sync(ErrorLocation where) = 0;
    // Closing may fail too; a File that was not closed is closed quietly when destroyed.
    virtual void close(ErrorLocation where) = 0;
};

enum class OpenMode { ReadOnly, ReadWrite };

class Files {
  public:
    virtual ~Files() = default;
    // Opens a file of the current directory by its DOS name; nothing is ever
    // created. Returns nullptr when no such file exists.
    virtual std::unique_ptr<File> open(std::string_view name, OpenMode mode,
                                       ErrorLocation where) = 0;
    virtual void remove(std::string_view name, ErrorLocation where) = 0;
};

// What a printer channel does on while it waits for the printer.
enum class PrinterWait { GoOn, GiveUp };
// Asked about every PrinterWaitSlice while a write or the close waits for
// the printer, so that the program keeps reading keys meanwhile.
using PrinterWaitHook = std::function<PrinterWait()>;
inline constexpr std::chrono::milliseconds PrinterWaitSlice{50};

// A printer channel, open for one printout.
class PrinterChannel {
  public:
    virtual ~PrinterChannel() = default;
    virtual void setWaitHook(PrinterWaitHook hook) = 0;
    // Sends a piece of the printout: its text, PC characters, in the form
    // that the target takes (the locale's characters or the PC's bytes),
    // then the printer's own controls (a line end, a form feed) as they are.
    // Faults are thrown as DeviceTimeout, DeviceFault or OutOfPaper. The time
    // the wait hook takes does not count against the printer. When the hook
    // gives up, the write returns at once: the channel ends what it waited
    // on (a spooler is stopped) and takes no more bytes.
    virtual void write(std::string_view text, std::string_view controls, ErrorLocation where) = 0;
    // Waits for a spooler to end; given up there too, it is stopped.
    virtual void close(ErrorLocation where) = 0;
    // Ends a printout that the user cancelled: a spooler is ended before its
    // input ends, so that it prints nothing (lp submits what it read at the
    // end of its input); a file or a device keeps what it was sent, as paper
    // does. Nothing is told: the user asked for it.
    virtual void cancel() = 0;
};

class PrinterDevice {
  public:
    virtual ~PrinterDevice() = default;
    // The title names the printout in a spooler's list of jobs.
    virtual std::unique_ptr<PrinterChannel> open(std::string_view title, ErrorLocation where) = 0;
};

struct CalendarDate {
    int year = 0; // four digits
    int month = 0;
    int day = 0;
    friend constexpr bool operator==(const CalendarDate&, const CalendarDate&) = default;
};

class Clock {
  public:
    virtual ~Clock() = default;
    virtual CalendarDate today() = 0;
    // Sets the system date and keeps the time of day. A system clock that
    // does not take the date, for lack of the right to change it or because
    // it cannot hold that date, is not a failure: the date then lives on in
    // the program only.
    virtual void setDate(const CalendarDate& date, ErrorLocation where) = 0;
};

class ProgramStarter {
  public:
    virtual ~ProgramStarter() = default;
    // Returns when this user may start the named program of the current
    // directory (a regular file with the right to execute it); throws the
    // Failure that its start would give otherwise.
    virtual void checkStartable(std::string_view fileName, ErrorLocation where) = 0;
    // Starts the named program of the current directory in place of this
    // one. The real starter returns only by throwing a Failure.
    virtual void startInPlace(std::string_view fileName, ErrorLocation where) = 0;
};

// A text for one line on the user's terminal, in the locale's characters:
// a tab becomes a space, and every other control character, line end or
// byte that is no character here becomes "?". What others named (a folder,
// a spooler's words) thus never reaches the terminal as a control sequence.
std::string printableLine(std::string_view text);

// Lines for standard error once the program has ended and the terminal is
// the user's again: shown any earlier, the screen would cover them. One line
// per subject, in the order the subjects came; a newer line of a subject
// replaces the older one, and an empty line takes it away. Each is kept as
// printableLine makes it.
class EndNotes {
  public:
    void set(std::string_view subject, std::string_view line) {
        for (auto it = notes_.begin(); it != notes_.end(); ++it) {
            if (it->first != subject)
                continue;
            if (line.empty())
                notes_.erase(it);
            else
                it->second = printableLine(line);
            return;
        }
        if (!line.empty())
            notes_.emplace_back(std::string(subject), printableLine(line));
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> all;
        for (const auto& note : notes_)
            all.push_back(note.second);
        return all;
    }

  private:
    std::vector<std::pair<std::string, std::string>> notes_;
};

// The machine, as the program sees it.
struct Platform {
    TextScreen& screen;
    Keyboard& keyboard;
    Speaker& speaker;
    Files& files;
    PrinterDevice& printer;
    Clock& clock;
    ProgramStarter& programs;
    EndNotes& endNotes;
};

} // namespace qx
