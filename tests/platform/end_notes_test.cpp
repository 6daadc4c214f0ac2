// The lines for the user's terminal after the program's screen: whatever
// others named (a folder, a spooler's words) comes out as printable text in
// the locale's characters, and the end notes keep nothing else.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace qx::testing {
namespace {

// The filter in a locale of its own, given back afterwards.
class InLocale {
  public:
    explicit InLocale(const char* name) : before_(std::setlocale(LC_CTYPE, nullptr)) {
        valid_ = std::setlocale(LC_CTYPE, name) != nullptr;
    }
    ~InLocale() { std::setlocale(LC_CTYPE, before_.c_str()); }
    bool valid() const { return valid_; }

  private:
    std::string before_;
    bool valid_ = false;
};

struct Case {
    const char* what;
    std::string text;
    std::string line;
};

TEST(PrintableLine, ControlCharactersBecomeQuestionMarksInUtf8) {
    InLocale utf8("C.UTF-8");
    if (!utf8.valid())
        GTEST_SKIP() << "no C.UTF-8 locale here";
    const Case cases[] = {
        {"plain text stays", "the demo suite is in /home/ann", "the demo suite is in /home/ann"},
        {"a window title", "in /srv/\x1b]0;owned\x07 here", "in /srv/?]0;owned? here"},
        {"a clearing of the screen", "\x1b[2J\x1b[H", "?[2J?[H"},
        {"a C1 control as UTF-8", "a\xc2\x9b" "2Jb", "a?2Jb"},
        {"line ends and a null", std::string("one\r\ntwo\0three", 14), "one??two?three"},
        {"a tab is a space", "a\tb", "a b"},
        {"DEL", "a\x7f" "b", "a?b"},
        {"letters of other scripts stay", "Caf\xc3\xa9 \xe2\x82\xac", "Caf\xc3\xa9 \xe2\x82\xac"},
        {"a byte that is no character", "a\xff" "b\xc3", "a?b?"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(printableLine(c.text), c.line) << c.what;
}

TEST(PrintableLine, InThePlainLocaleOnlyAsciiIsShown) {
    InLocale plain("C");
    ASSERT_TRUE(plain.valid());
    EXPECT_EQ(printableLine("Caf\xc3\xa9\x1b[2J"), "Caf???[2J");
}

TEST(EndNotes, EveryLineIsKeptAsPrintableText) {
    InLocale utf8("C.UTF-8");
    if (!utf8.valid())
        GTEST_SKIP() << "no C.UTF-8 locale here";
    EndNotes notes;
    notes.set("suite", "in /srv/\x1b[2J");
    notes.set("printout", "first");
    notes.set("printout", "lp: \x1b]0;x\x07 failed"); // a newer line of a subject replaces it
    notes.set("demo", "");
    EXPECT_EQ(notes.lines(), (std::vector<std::string>{"in /srv/?[2J", "lp: ?]0;x? failed"}));
    notes.set("suite", "");
    EXPECT_EQ(notes.lines(), (std::vector<std::string>{"lp: ?]0;x? failed"}));
}

} // namespace
} // namespace qx::testing
