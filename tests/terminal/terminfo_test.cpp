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

TEST_F(TerminfoEntry, EachRefusedTerminalIsToldWhatItIs) {
    struct Case {
        const char* term;
        TerminalRefusal refusal;
        const char* message;
    };
    for (const Case& c :
         {Case{"printer", TerminalRefusal::HardCopy,
               "qxstart: the terminal type 'printer' (TERM) is a printing terminal, on which a screen "
               "cannot be shown."},
          Case{"everything", TerminalRefusal::GenericType,
               "qxstart: the terminal type 'everything' (TERM) is a generic type that does not say what "
               "the terminal can do; set TERM to the terminal's own type."},
          Case{"no-such-terminal", TerminalRefusal::TermUnknown,
               "qxstart: the terminal type 'no-such-terminal' (TERM) is not known to terminfo."},
          Case{"noerase", TerminalRefusal::CannotClear,
               "qxstart: the terminal type 'noerase' (TERM) cannot clear its screen."}}) {
        SCOPED_TRACE(c.term);
        TerminalCapabilities caps;
        EXPECT_EQ(load(c.term, caps), c.refusal);
        EXPECT_EQ(refusalMessage(c.refusal, c.term), c.message);
    }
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
