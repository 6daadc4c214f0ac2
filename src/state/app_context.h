// AppContext, the one program-wide state record, and ProgramEnd, the way the
// program ends.
//
// Every operation of the program takes AppContext& first and leaves its
// results in its fields. Failures travel as Failure (platform/failure.h); the
// ends of the program travel as ProgramEnd, which no activity catches.
#pragma once

#include "platform/failure.h"
#include "platform/key_code.h"
#include "platform/platform.h"
#include "state/chapter_text.h"
#include "state/date_serial.h"
#include "state/setup_record.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>

namespace qx {

// The six colour roles of the display scheme in force, and the colour signal.
struct ScreenColours {
    int normalForeground = 7;
    int normalBackground = 0;
    int blockForeground = 0;
    int blockBackground = 7;
    int highlightForeground = 15;
    int messageForeground = 31; // 16-31: blinking
    bool colourSignal = false;
};

inline constexpr int NoticeLineCount = 20;
inline constexpr int ChapterCount = 25;
inline constexpr int WorkBufferLength = 64;

struct AppContext {
    explicit AppContext(Platform& p) : platform(p), screen(p.screen) {}
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    Platform& platform;
    TextScreen& screen;

    // Console kit: key buffer, result flags, prompt position, input block.
    KeyCode keyCode = NoKeyCode;
    bool escPressed = false;
    bool yesAnswer = false;
    bool messageRowClear = true;
    int savedRow = 0;
    int savedColumn = 0;
    int inputLength = 0;
    int inputPosition = 0;
    int inputCount = 0;
    std::string workBuffer = std::string(WorkBufferLength, ' ');

    ScreenColours colours;

    // Setup file and date check.
    SetupRecord setupRecord;
    DateSerial releaseSerial = ReleaseDateSerial;
    DateSerial currentSerial = ImplausibleDateSerial;
    DateSerial enteredSerial = 0;
    CalendarDate enteredDate; // the accepted typed date, for the clock

    // User manual.
    int chapterCount = ChapterCount;
    std::string chapterFileName = std::string(12, ' ');
    ChapterText chapterText;
    int selectedChapter = 0;
    int firstListed = 0;
    int lastListed = 0;
    int selectedRow = 0;
    int windowTop = 0;
    int windowBottom = 0;
    int firstLine = 0;
    int lastLine = 0;

    // Printing.
    bool pauseBetweenPages = false;
    std::unique_ptr<PrinterChannel> printerChannel; // open during one printout only
    bool printoutGivenUp = false; // cancelled while the printer kept the program waiting

    std::array<std::string_view, NoticeLineCount + 1> noticeLines{}; // 1..20
};

// How the program ended; unwinds to main. Activities catch only Failure.
enum class EndKind { ExitToDos, MasterMenuStarted };
struct ProgramEnd {
    EndKind kind;
    int exitStatus;
};

} // namespace qx
