// The report of a failure that no activity handled: the code and the place
// at the foot of the screen, then the way back to DOS. Once it has begun,
// nothing is trapped any more: a failure here ends the program at once.
#include "console/console.h"
#include "frame/frame.h"

#include <cstdio>

namespace qx {

void reportRunTimeError(AppContext& app, const Failure& failure) {
    app.platform.speaker.beep();
    app.screen.moveCursor(19, 1);
    app.screen.writeRepeated(' ', ScreenColumns);
    app.screen.write("PROGRAM QX3.00 HAS ENDED ABNORMALLY DUE TO A RUN TIME ERROR");
    char numbers[32];
    std::snprintf(numbers, sizeof numbers, "%4d  AT LINE%6d. ", codeNumber(failure.code) % 10000,
                  static_cast<int>(failure.location % 1000000));
    app.screen.write(numbers);
    app.screen.newLine(); // row 20 was full: this moves on to row 22
    app.screen.write("IF YOU HAVE A PRINTER, TAKE A SCREEN DUM");
    app.screen.write("P BY PRESSING THE SHIFT AND PRTSC KEYS  ");
    app.screen.write("SIMULTANEOUSLY.  THEN PRESS THE ESC KEY ");
    app.screen.write("TO GO BACK TO DOS.  NOTIFY THE AUTHOR.  ");
    app.screen.writeRepeated(' ', 159);
    for (;;) {
        showCursorAt(app, 22, 79);
        Keyboard& keyboard = app.platform.keyboard;
        while (keyboard.waitingKey() != NoKeyCode) {
        }
        do {
            app.keyCode = keyboard.waitForKey();
        } while (app.keyCode == NoKeyCode);
        if (app.keyCode.first == keys::Esc)
            exitToDos(app);
        showWrongKey(app);
    }
}

} // namespace qx
