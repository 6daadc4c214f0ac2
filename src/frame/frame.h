// The top of the program: start-up and the start screen, the display
// schemes, the Enter flow on to the Master Menu, and the report of a failure
// that nothing else handled. main.cpp calls startUp; the rest are called
// from inside this folder and from the tests.
#pragma once

#include "state/app_context.h"

#include <string_view>

namespace qx {

// Start-up: fills the context, applies the display scheme, and enters the
// start screen. Never returns: the program ends by throwing ProgramEnd.
[[noreturn]] void startUp(AppContext& app);
[[noreturn]] void showStartScreen(AppContext& app);

// The report of a failure that no activity handled; ends by exitToDos.
[[noreturn]] void reportRunTimeError(AppContext& app, const Failure& failure);

// Sets the colour roles from the scheme digit ("0"-"9"; anything else is 0) and clears the screen.
void applyDisplayScheme(AppContext& app, char digit);

// The way on to the Master Menu: the date check, the setup file, the transfer.
[[noreturn]] void runEnterFlow(AppContext& app);

// The Master Menu program of the current directory.
inline constexpr std::string_view MasterMenuFileName = "QXMMENU3.EXE";
// Returns only when QXMMENU3.EXE exists and is not empty; Esc in its prompts ends the program.
void checkMasterMenuProgram(AppContext& app);
// Ends this program by starting the Master Menu program in its place.
[[noreturn]] void transferToMasterMenu(AppContext& app);

} // namespace qx
