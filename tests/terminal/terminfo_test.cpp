// Reading an entry: what stands in for a capability the entry lacks, and
// which terminals are refused with which message. The entries are written
// here and compiled with tic into a folder of the test's own.
#include "platform/terminal/terminfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace qx {
namespace {

// The entries of the tests, in terminfo's source form.
constexpr const char* Entries = R"(plain|an addressable terminal with standout only,
	cols#80, lines#25, clear=\E[H\E[J, cup=\E[%i%p1%d;%p2%dH, el=\E[K,
	smso=\E[7m, rmso=\E[27m, bold=\E[1m,
nosgr0|standout with its own end but no sgr0,
	use=plain,
withsgr|no sgr0, but an sgr,
	sgr=\E[0%?%p1%t;7%;%?%p6%t;1%;m, use=plain,
colournosgr0|colours without sgr0,
	colors#8, pairs#64, setaf=\E[3%p1%dm, setab=\E[4%p1%dm, op=\E[39;49m, use=plain,
colournoop|colours without sgr0 or op,
	colors#8, pairs#64, setaf=\E[3%p1%dm, setab=\E[4%p1%dm, use=plain,
colourwithsgr|colours, an sgr and no sgr0,
	sgr=\E[0%?%p1%t;7%;m, use=colournosgr0,
withsgr0|the same with sgr0,
	sgr0=\E[m, use=plain,
noclear|clears to the end of the screen only,
	cols#80, lines#25, cup=\E[%i%p1%d;%p2%dH, ed=\E[J, el=\E[K, sgr0=\E[m,
noerase|can erase nothing,
	cols#80, lines#25, cup=\E[%i%p1%d;%p2%dH, sgr0=\E[m,
printer|a printing terminal,
	hc, cols#72,
everything|says nothing of the terminal,
	gn, cols#80,
standouttoggle|a standout that is its own end, no sgr0,
	cols#80, lines#25, clear=\E[H\E[J, cup=\E[%i%p1%d;%p2%dH, el=\E[K,
	smso=\EG, rmso=\EG, bold=\E[1m,
sgr0toggle|an sgr0 that is the standout,
	sgr0=\E0, smso=\E0, rmso=\E0, use=standouttoggle,
cnormclears|showing the cursor clears the screen,
	clear=^L, cnorm=^L, civis=\E[?25l, smkx=\E=, rmkx=\E[K, use=plain,
withind|scrolls by ind,
	ind=\ED, cud1=^J, use=plain,
linefeed|no ind, a line feed as cursor-down,
	cud1=^J, use=plain,
newline|no ind, a newline,
	cud1=\E[B, nel=\r\n, use=plain,
lines|no ind, a scroll by lines,
	cud1=\E[B, indn=\E[%p1%dS, use=plain,
oddnewline|a newline that goes home first,
	cud1=\E[B, nel=\r\E[H\E[A\n, use=plain,
stringcup|a cursor address whose row is a string,
	cup=\E[%i%p1%s;%p2%dH, use=plain,
stringparameters|moves and colours that take strings,
	colors#8, pairs#64, hpa=\E[%p1%:-3sG, cuf=\E[%p1%l%dC, ech=\E[%p1%d%%sX,
	rep=%p1%c\E[%p2%{1}%-%db, setaf=\E[3%p1%dm, setab=\E[4%p1%sm, op=\E[39;49m,
	csr=\E[%'s'%p1%d;%p2%dr, sgr0=\E[m, use=plain,
)";

class TerminfoEntry : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "qxterminfo-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        std::ofstream(folder_ / "entries.ti") << Entries;
        const std::string command = "tic -o '" + folder_.string() + "' '" + (folder_ / "entries.ti").string() +
                                    "' 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
        ::setenv("TERMINFO", folder_.c_str(), 1);
        ::unsetenv("NO_COLOR");
    }
    void TearDown() override {
        ::unsetenv("TERMINFO");
        ::unsetenv("TERM");
        ::unsetenv("NO_COLOR");
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    TerminalRefusal load(const char* term, TerminalCapabilities& caps) {
        ::setenv("TERM", term, 1);
        const TerminalRefusal refusal = loadTerminalCapabilities(STDOUT_FILENO, caps);
        releaseTerminalEntry();
        return refusal;
    }

    std::filesystem::path folder_;
};

// Every attribute turned on must be turned off again: without sgr0 the
// entry's sgr with nothing set, or else only what has an end of its own.
TEST_F(TerminfoEntry, WithoutSgr0OnlyWhatCanBeEndedIsUsed) {
    struct Case {
        const char* term;
        std::string attributesOff;
        bool bold;     // bold kept
        bool standout; // standout kept
        int colours;
    };
    for (const Case& c : {Case{"withsgr0", "\x1b[m", true, true, 0}, Case{"withsgr", "\x1b[0m", true, true, 0},
                          Case{"colourwithsgr", "\x1b[0m\x1b[39;49m", true, true, 8},
                          Case{"nosgr0", "\x1b[27m", false, true, 0},
                          Case{"colournosgr0", "\x1b[27m\x1b[39;49m", false, true, 8},
                          Case{"colournoop", "\x1b[27m", false, true, 0}}) {
        SCOPED_TRACE(c.term);
        TerminalCapabilities caps;
        ASSERT_EQ(load(c.term, caps), TerminalRefusal::None);
        EXPECT_EQ(caps.attributesOff, c.attributesOff);
        EXPECT_EQ(caps.bold.empty(), !c.bold);
        EXPECT_EQ(caps.standout.empty(), !c.standout);
        EXPECT_EQ(caps.colours, c.colours);
    }
}

TEST_F(TerminfoEntry, WithoutClearTheScreenIsClearedFromHomeOrRowByRow) {
    TerminalCapabilities caps;
    ASSERT_EQ(load("noclear", caps), TerminalRefusal::None);
    EXPECT_EQ(caps.clearScreen, "\x1b[1;1H\x1b[J");
    TerminalCapabilities none;
    EXPECT_EQ(load("noerase", none), TerminalRefusal::CannotClear);
}

TEST_F(TerminfoEntry, NoColourSetAndNotEmptyMeansNoColours) {
    for (auto [value, colours] : {std::pair{"", 8}, std::pair{"1", 0}}) {
        SCOPED_TRACE(value);
        ::setenv("NO_COLOR", value, 1);
        TerminalCapabilities caps;
        ASSERT_EQ(load("colournosgr0", caps), TerminalRefusal::None);
        EXPECT_EQ(caps.colours, colours);
    }
}

// A standout that toggles is told apart, so that it is never sent as an end
// while standout is off; it is then the only attribute.
TEST_F(TerminfoEntry, AStandoutThatIsItsOwnEndIsKnownAsAToggle) {
    for (const char* term : {"standouttoggle", "sgr0toggle"}) {
        SCOPED_TRACE(term);
        TerminalCapabilities caps;
        ASSERT_EQ(load(term, caps), TerminalRefusal::None);
        EXPECT_TRUE(caps.standoutToggles);
        EXPECT_EQ(caps.standout, caps.attributesOff);
        EXPECT_TRUE(caps.bold.empty());
    }
    TerminalCapabilities plain;
    ASSERT_EQ(load("plain", plain), TerminalRefusal::None);
    EXPECT_FALSE(plain.standoutToggles);
}

// A mode string that is also a clearing string is not sent at all; a mode
// that cannot be ended is not begun.
TEST_F(TerminfoEntry, AModeThatWouldClearTheScreenIsNotUsed) {
    TerminalCapabilities caps;
    ASSERT_EQ(load("cnormclears", caps), TerminalRefusal::None);
    EXPECT_EQ(caps.cursorNormal, "");
    EXPECT_EQ(caps.cursorInvisible, "") << "a hidden cursor could not be shown again";
    EXPECT_EQ(caps.keypadOff, "") << "rmkx is el here";
    EXPECT_EQ(caps.keypadOn, "");
    EXPECT_EQ(caps.clearScreen, "\f\x1b[1;1H");
}

// What scrolls the screen up from its bottom row, for the shell's last
// screenful to go into the scrollback: ind, or one of the line feeds, or indn.
TEST_F(TerminfoEntry, TheScrollFromTheBottomRowIsIndOrALineFeedOrIndn) {
    for (auto [term, scrollUp] : {std::pair{"withind", "\x1b" "D"}, std::pair{"linefeed", "\n"},
                                  std::pair{"newline", "\r\n"}, std::pair{"lines", "\x1b[1S"},
                                  std::pair{"oddnewline", ""}, std::pair{"plain", ""}}) {
        SCOPED_TRACE(term);
        TerminalCapabilities caps;
        ASSERT_EQ(load(term, caps), TerminalRefusal::None);
        EXPECT_EQ(caps.scrollUpAtBottom, scrollUp);
    }
}

// tiparm would read a string parameter from the number given in its place:
// a capability that asks for one is not there, and the terminal does without.
TEST_F(TerminfoEntry, ACapabilityThatTakesAStringIsTakenAsMissing) {
    TerminalCapabilities refused;
    EXPECT_EQ(load("stringcup", refused), TerminalRefusal::CannotPlaceCursor);

    TerminalCapabilities caps;
    ASSERT_EQ(load("stringparameters", caps), TerminalRefusal::None);
    EXPECT_FALSE(caps.columnAddress.present());
    EXPECT_FALSE(caps.cursorRight.present());
    EXPECT_EQ(caps.colours, 0) << "setab takes a string: no colours";
    // Numbers only, with a literal percent, a subtraction and a character constant.
    EXPECT_EQ(expand(caps.eraseCharacters, 7), "\x1b[7%sX");
    EXPECT_EQ(expand(caps.repeatCharacter, 'x', 5), "x\x1b[4b");
    EXPECT_EQ(expand(caps.scrollRegion, 2, 18), "\x1b[2;18r"); // the constant pushed, never used
}

TEST_F(TerminfoEntry, EachRefusedTerminalIsToldWhatItIs) {
    struct Case {
        const char* term;
        TerminalRefusal refusal;
        const char* message;
    };
    for (const Case& c :
         {Case{"printer", TerminalRefusal::HardCopy,
               "qxstart: TERM 'printer' is a printing terminal; use a full-screen terminal"},
          Case{"everything", TerminalRefusal::GenericType,
               "qxstart: TERM 'everything' is generic; set TERM to your terminal's own type"},
          Case{"no-such-terminal", TerminalRefusal::TermUnknown,
               "qxstart: TERM 'no-such-terminal' is not in terminfo; set TERM to a type from toe -a"},
          Case{"noerase", TerminalRefusal::CannotClear,
               "qxstart: TERM 'noerase' cannot clear the screen; use a full-screen terminal"}}) {
        SCOPED_TRACE(c.term);
        TerminalCapabilities caps;
        EXPECT_EQ(load(c.term, caps), c.refusal);
        EXPECT_EQ(refusalMessage(c.refusal, c.term), c.message);
    }
}

// Every refusal is one line of at most 80 columns for a name of TERM of 12
// characters (rxvt-unicode, xterm-direct), says what to do next after its
// cause, and has no full stop.
TEST(Terminfo, EachRefusalFitsOneLineAndNamesTheNextStep) {
    for (TerminalRefusal refusal :
         {TerminalRefusal::InputNotATerminal, TerminalRefusal::OutputNotATerminal, TerminalRefusal::TermUnset,
          TerminalRefusal::TermUnknown, TerminalRefusal::HardCopy, TerminalRefusal::GenericType,
          TerminalRefusal::CannotPlaceCursor, TerminalRefusal::CannotClear, TerminalRefusal::ModesNotSet}) {
        const std::string line = refusalMessage(refusal, "rxvt-unicode");
        SCOPED_TRACE(line);
        EXPECT_EQ(line.rfind("qxstart: ", 0), 0u);
        EXPECT_LE(line.size(), 80u);
        EXPECT_EQ(line.find('\n'), std::string::npos);
        ASSERT_FALSE(line.empty());
        EXPECT_NE(line.back(), '.');
        const std::size_t step = line.find("; ");
        ASSERT_NE(step, std::string::npos) << "no next step";
        EXPECT_GT(line.size(), step + 2);
    }
    EXPECT_EQ(refusalMessage(TerminalRefusal::None, "xterm"), "");
}

TEST(Terminfo, PaddingIsRemoved) {
    EXPECT_EQ(withoutPadding("\x1b[H\x1b[J$<50>"), "\x1b[H\x1b[J");
    EXPECT_EQ(withoutPadding("\x1b[?5h$<100/>\x1b[?5l"), "\x1b[?5h\x1b[?5l");
    EXPECT_EQ(withoutPadding("\x1b[1m$<2*>x"), "\x1b[1mx");
    EXPECT_EQ(withoutPadding("costs $5"), "costs $5");
}

// A move is weighed against a parameterised capability without expanding
// it where it cannot win: the bound never exceeds what the capability
// expands to, whatever the parameters, and it is its literal characters.
TEST(TerminfoExpansion, TheFewestBytesAreALowerBoundOfEveryExpansion) {
    struct Case {
        const char* text;
        std::size_t fewest;
    };
    const Case cases[] = {
        {"\x1b[%i%p1%d;%p2%dH", 4},                       // xterm's cup
        {"\x1b[%i%p1%dG", 3},                             // hpa
        {"\x1b[%p1%dC", 3},                               // cuf
        {"\x1bY%p1%' '%+%c%p2%' '%+%c", 2},              // a VT52's cup
        {"\x1b[%p1%{1}%+%dd", 3},                         // a constant and an operator
        {"\x1b&a%p2%:-3dc%p1%2dY", 5},                     // flags, width
        {"%p1%3d$<5>x", 1},                               // padding is never sent
        {"100%%", 4},
        {"\x1b[%?%p1%{8}%<%t3%p1%d%e38;5;%p1%d%;m", 0}, // a conditional
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ParameterString capability;
        capability.text = c.text;
        EXPECT_EQ(fewestExpandedBytes(capability), c.fewest);
        for (int first : {0, 1, 9, 10, 24, 99, 200})
            for (int second : {0, 7, 79})
                EXPECT_LE(fewestExpandedBytes(capability), expand(capability, first, second).size())
                    << first << ", " << second;
    }
}

} // namespace
} // namespace qx
