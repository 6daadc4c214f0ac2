// The real screen, keyboard and speaker: an ncursesw presenter that mirrors
// the TextScreen model on the terminal whenever the program is about to wait
// for a key (and now and then while it works long without waiting), and a
// raw keyboard whose bytes become PC key codes.
//
// The model holds the truth; the terminal only shows it. A resize, a
// terminal that was too small, or a failed program start is answered by a
// repaint from the model.
#pragma once

#include "platform/platform.h"

#include <memory>

namespace qx {

class Terminal : public Keyboard, public Speaker {
  public:
    explicit Terminal(TextScreen& model);
    ~Terminal() override; // restores the terminal if it is still taken
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Takes over the terminal: raw keys, colours, the handlers that restore it
    // on SIGTERM, SIGHUP, SIGINT and the fatal signals. Nothing is drawn yet.
    // Returns false when standard input/output is not a usable terminal.
    bool start();
    // Shows the model now: replays its window scrolls, writes the cells that
    // changed, then places or hides the cursor.
    void present();
    // Gives the terminal back: colours reset, cursor visible, keypad mode off,
    // the saved modes of the tty. Safe to call more than once.
    void restore();

    // For the program starter. Before exec: shows the model, restores the
    // terminal and puts the signal dispositions this class changed back to
    // their defaults. After an exec that failed: takes the terminal again
    // and repaints it from the model.
    void suspendForExec();
    void resumeAfterFailedExec();

    // Also shows the model when it changed and the terminal has not been up
    // to date for about 50 ms: a long printout polls here between pages.
    KeyCode takeWaitingKey() override;
    KeyCode waitForKey() override; // presents the model first, then blocks
    void beep() override;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Restores the terminal on every way out of the scope that took it.
class TerminalGuard {
  public:
    explicit TerminalGuard(Terminal& terminal) : terminal_(terminal) {}
    ~TerminalGuard() { terminal_.restore(); }
    TerminalGuard(const TerminalGuard&) = delete;
    TerminalGuard& operator=(const TerminalGuard&) = delete;

  private:
    Terminal& terminal_;
};

} // namespace qx
