// The real screen, keyboard and speaker: the presenter mirrors the TextScreen
// model on the terminal whenever the program is about to wait for a key (and
// now and then while it works long without waiting), and the raw keyboard's
// bytes become PC key codes.
//
// The model holds the truth; the terminal only shows it. A resize, a
// terminal that was too small, a continue after a stop or a failed program
// start is answered by a repaint from the model. While the window is smaller
// than 80 x 25 a notice stands in for the screen and no key reaches the
// program, but Esc, which ends it.
#pragma once

#include "platform/platform.h"
#include "platform/terminal/terminfo.h"

#include <memory>

namespace qx {

class Terminal : public Keyboard, public Speaker {
  public:
    explicit Terminal(TextScreen& model);
    ~Terminal() override; // restores the terminal if it is still taken
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Takes over the terminal: its modes, keypad mode, the signal handlers.
    // Nothing of the screen is drawn yet. A terminal that cannot be used is
    // left untouched, and the refusal says why.
    TerminalRefusal start();
    // Gives the terminal back: a cleared screen (the model is blank, or the
    // window too small) in the terminal's own colours, or else the last
    // screen with the cursor where the model has it; attributes off, cursor
    // visible, keypad mode off, the saved tty modes. Safe to call more than once.
    void restore();

    // For the program starter. Before exec: shows the model and restores the
    // terminal, the screen kept for the next program. After an exec that
    // failed: takes the terminal again and repaints it from the model.
    void suspendForExec();
    void resumeAfterFailedExec();

    // Also shows the model when it changed and the terminal has not been up
    // to date for about 50 ms: a long printout polls here between lines.
    KeyCode waitingKey() override;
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
