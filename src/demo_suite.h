// The demo suite as the program is installed with it: a setup file, the 25
// chapter files and a stand-in Master Menu program, read-only under the
// installation's data and program folders. `qxstart --demo [FOLDER]` copies
// them into a new folder of the user's and starts there; a start in a
// folder with none of the suite's files ends with a word on where the demo is.
#pragma once

#include <string>

namespace qx::demo {

// The folder that `--demo` without a folder fills: ~/quorvex-demo. Empty
// when there is no home folder to be found.
std::string defaultFolder();

// Copies the installed demo suite into folder and makes it the current
// directory. The folder is made when it does not exist (its parent must);
// one that exists is taken only when it is empty, a real folder (not a
// link) and this user's alone: owned by the user, writable by nobody else.
// Nothing is ever overwritten: each file is created anew, and a copy that
// fails removes what it made. Returns an empty text when done, else the one
// line that says what went wrong (without the program's name and without a
// line end).
std::string copyAndEnter(const std::string& folder);

// What copyAndEnter would refuse now, found without changing anything (an
// empty text when nothing): so that a refusal leaves the terminal as it is.
// The copy checks everything again, as it makes the folder.
std::string refusalOf(const std::string& folder);

// Whether the current directory holds the setup file or any chapter file
// of the manual (by DOS name, in any case). True as well when it cannot be
// read: then nothing is known to be missing.
bool suiteFilesHere();

// The line for standard error after the program has ended in a folder
// without suite files (without the program's name): what was not found and
// how to get the demo.
std::string missingSuiteNote();

// The command that starts the demo again in folder, written so that a shell
// reads the folder back as one word whatever it holds: cd FOLDER && qxstart.
std::string restartCommand(const std::string& folder);

} // namespace qx::demo
