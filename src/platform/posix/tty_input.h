// The raw keyboard: the tty modes the program works in, and the bytes that
// come from the terminal, decoded into PC key codes.
//
// The keyboard bytes are read directly and decoded by decodeKey: the keys
// that the terminfo entry names, and every common form of the cursor and
// function keys whatever the entry says. A wait also ends when a signal is to
// be acted on in the key loop (a resize, a continue after a stop).
#pragma once

#include "platform/key_code.h"
#include "platform/terminal/key_decoder.h"

#include <string>
#include <termios.h>
#include <utility>

namespace qx {

class TtyInput {
  public:
    explicit TtyInput(int fd) : fd_(fd) {}

    // Saves the modes of the tty and sets the program's: no echo, no line
    // editing, no signals from keys (Ctrl-C is a key), no output processing.
    // False when the tty did not take all of them.
    [[nodiscard]] bool setProgramModes();
    // The same modes worked out, but not set: for a program that takes
    // them once it is in the foreground. False when the tty's modes cannot
    // be read.
    [[nodiscard]] bool prepareProgramModes();
    void giveBackModes();
    const termios& savedModes() const { return saved_; }
    const termios& programModes() const { return program_; }

    void setKeys(KeyTable keys) { keys_ = std::move(keys); }
    // How long an Esc waits for the rest of a sequence.
    void setEscDelay(int milliseconds) { escDelay_ = milliseconds; }

    enum class Event { Key, Signal, Nothing };
    struct Input {
        Event event = Event::Nothing;
        KeyCode key = NoKeyCode;
    };
    // The next key. Without `wait`, looks once at what has arrived and
    // returns Nothing when no whole key is there. A terminal that has gone
    // away ends the program as a hang-up does.
    Input next(bool wait);

  private:
    enum class Read { Bytes, Signal, Nothing };
    Read readBytes(int timeoutMilliseconds);
    bool awaitForegroundStopped();

    int fd_;
    termios saved_{};
    termios program_{};
    bool haveModes_ = false;
    KeyTable keys_;
    int escDelay_ = EscDelayMilliseconds;
    std::string pending_; // bytes not yet decoded
};

} // namespace qx
