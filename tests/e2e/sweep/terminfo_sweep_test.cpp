// The program on every terminal of the terminfo database that can place its
// cursor: a short walk (the start screen, the manual's list stepped down
// until it scrolls, a page down, home, back, leave) in a pseudo-terminal.
//
// For every entry: no crash, no hang, the end by Esc with status 0, and
// every attribute and mode the program turned on turned off again by the end,
// read from the bytes against the entry's own on and off strings. An entry
// the program refuses must say why in one line.
//
// Where libvterm understands the entry's sequences, every screen of the walk
// must also show what the model shows. The rule: every string the program
// may send is made of ECMA-48 controls only (CSI and ESC sequences and the
// usual C0 bytes, 7-bit), and the cursor address is CSI row;column H.
//
// The sweep is split into shards, ctest tests of their own that run in
// parallel, and walks a few entries at once inside each. Without QX_SWEEP=all
// only a representative handful is walked; QX_SWEEP=name,name walks those.
#include "given_back.h"
#include "model_compare.h"
#include "pty_session.h"
#include "screen_texts.h"
#include "terminfo_entry.h"

#include "fake_platform.h"
#include "platform/terminal/screen_output.h"
#include "platform/terminal/terminfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace qx::e2e {
namespace {

constexpr int Shards = 24;
constexpr int WalkersPerShard = 6;

// The walk's keys after the start screen: M, the keypad's Down until the list
// scrolls, PgDn, Home, Esc back to the start screen. A last Esc leaves.
const std::string Walk = "m" + std::string(17, '2') + "37\x1b";

// Always walked when the sweep is short: the common terminals and the odd
// shapes (index as cursor-down, no sgr0, no clear, no cr, VT52, hard copy).
constexpr const char* Handful[] = {
    "xterm-256color", "xterm", "xterm-16color", "xterm-direct", "putty-256color", "putty", "screen",
    "screen-256color", "tmux-256color", "linux", "vt100", "vt220", "vt52", "rxvt-unicode-256color",
    "konsole", "gnome-256color", "st-256color", "alacritty", "kitty", "foot", "mintty", "ansi.sys",
    "nansi.sys", "scoansi", "cygwinB19", "kermit", "adm5", "avatar", "tty33", "unknown", "wy50", "hp2621",
};

struct Result {
    std::string name;
    bool refused = false;
    bool rendered = false;
    bool renderedEqual = false;
    std::string problem; // empty: all held
};

// ---- which entries ---------------------------------------------------------------------

std::vector<std::string> databaseEntries() {
    std::set<std::string> names;
    if (FILE* list = ::popen("toe -a 2>/dev/null", "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, list)) {
            std::string name(line);
            name = name.substr(0, name.find_first_of(" \t\n"));
            if (!name.empty() && name[0] != '#')
                names.insert(name);
        }
        ::pclose(list);
    }
    return {names.begin(), names.end()};
}

// QX_SWEEP: "all", or entry names separated by commas (to walk those
// again), or unset for the handful.
std::string sweepChoice() {
    const char* which = std::getenv("QX_SWEEP");
    return which ? which : "";
}

bool chosen(const std::string& name, std::size_t index) {
    const std::string choice = sweepChoice();
    if (choice == "all")
        return true;
    if (!choice.empty())
        return ("," + choice + ",").find("," + name + ",") != std::string::npos;
    return std::find(std::begin(Handful), std::end(Handful), name) != std::end(Handful) || index % 97 == 0;
}

// ---- the walk ------------------------------------------------------------------------------

// The model at every wait of the walk: before the first key, after each.
std::vector<TextScreen> walkModels() {
    testing::ProgramHarness h;
    for (char key : Walk)
        h.fake.keyboard.press(plainKey(static_cast<unsigned char>(key)));
    h.fake.keyboard.press(plainKey(keys::Esc));
    std::vector<TextScreen> models;
    h.fake.keyboard.beforeWait = [&] { models.push_back(h.fake.screen); };
    h.runProgram();
    return models;
}

// Whether what was turned on was turned off: the last of each "on" is
// followed (or covered) by its "off".
std::string leftOn(const Entry& entry, const std::string& bytes) {
    std::ostringstream problems;
    for (const auto& [on, off] : entry.onOff) {
        if (on.empty())
            continue;
        const std::size_t lastOn = bytes.rfind(on);
        if (lastOn == std::string::npos)
            continue;
        // (An "on" that is its own "off", as a bold that some entries spell
        // like their sgr0, turns nothing on.)
        const std::size_t lastOff = off.empty() ? std::string::npos : bytes.rfind(off);
        const bool ended = lastOff != std::string::npos && lastOff + off.size() >= lastOn + on.size();
        if (!ended)
            problems << " " << ::testing::PrintToString(on) << " left on;";
    }
    return problems.str();
}

// The end of the walk: the last Esc, the program's status, and what it left
// on or did not give back.
void checkTheEnd(PtySession& s, const Entry& entry, std::ostringstream& problems) {
    s.send("\x1b");
    std::optional<ExitStatus> status = s.waitForExit(5s);
    if (!status)
        problems << " no end within 5 s of the last Esc;";
    else if (!status->exited)
        problems << " ended by signal " << status->code << ";";
    else if (status->code != 0)
        problems << " exit status " << status->code << ";";
    problems << leftOn(entry, s.output());
    if (entry.rendered && entry.keypadAsXterm && status) {
        if (::testing::AssertionResult back = terminalGivenBack(s); !back)
            problems << " " << back.message();
    }
}

Result walk(const Entry& entry, const std::vector<TextScreen>& models) {
    Result result;
    result.name = entry.name;
    result.rendered = entry.rendered;
    std::ostringstream problems;
    PtySession s(terminalOf(entry.name));
    s.start();

    auto shows = [&](std::size_t step) {
        return terminalShows(s, models[step], 1, ScreenRows, Glyphs::Unicode, entry.rendition);
    };
    bool equal = entry.rendered;
    // Waits for the program's answer to a step: its output, on a rendered
    // entry the screen showing the model, then a quiet spell. A screen may not
    // change at all (a selector that cannot be seen): the wait for output is
    // short. A program slowed down (by the sanitizers, by a loaded machine)
    // shows what it has done so far while it works, and a key that comes
    // before it waits again is dropped as typed ahead: a key that got no
    // answer at all goes once more.
    auto answer = [&](std::size_t step, std::size_t mark, std::string_view key) {
        s.waitUntil([&] { return s.mark() > mark; }, 250ms);
        if (equal) {
            bool same = s.waitUntil([&] { return bool(shows(step)); }, 2s);
            if (!same && s.mark() == mark && !key.empty()) {
                s.send(key);
                same = s.waitUntil([&] { return bool(shows(step)); }, 5s);
            }
            if (!same) {
                equal = false;
                problems << " step " << step << ":" << shows(step).message();
            }
        }
        s.settle(20ms);
    };

    if (entry.refusal != TerminalRefusal::None) {
        std::optional<ExitStatus> status = s.waitForExit(5s);
        const std::string expected = refusalMessage(entry.refusal, entry.name) + "\r\n";
        result.refused = true;
        if (!status || !status->exited || status->code != 1 || s.output() != expected)
            problems << " refused without its one line: " << ::testing::PrintToString(s.output());
        result.problem = problems.str();
        return result;
    }

    answer(0, 0, {});
    for (std::size_t i = 0; i < Walk.size() && s.running(); ++i) {
        const std::size_t mark = s.mark();
        const std::string key(1, Walk[i]);
        s.send(key);
        answer(i + 1, mark, key);
    }
    checkTheEnd(s, entry, problems);
    result.renderedEqual = equal;
    result.problem = problems.str();
    return result;
}

// ---- the shards -------------------------------------------------------------------------------

class TerminfoSweep : public ::testing::TestWithParam<int> {};

TEST_P(TerminfoSweep, EveryEntryIsWalkedAndLeftClean) {
    const std::vector<std::string> all = databaseEntries();
    if (all.size() < 1000)
        GTEST_SKIP() << "the terminfo database is not all there (" << all.size()
                     << " entries): install ncurses-term";
    std::vector<std::string> walked;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (chosen(all[i], i))
            walked.push_back(all[i]);
    std::vector<Entry> entries;
    for (std::size_t i = static_cast<std::size_t>(GetParam()); i < walked.size(); i += Shards)
        entries.push_back(readEntry(walked[i]));
    ::unsetenv("TERM");
    // Entries that cannot place their cursor are not the program's terminals.
    std::erase_if(entries, [](const Entry& e) { return e.refusal == TerminalRefusal::CannotPlaceCursor; });

    const std::vector<TextScreen> models = walkModels();
    ASSERT_EQ(models.size(), Walk.size() + 1);

    std::vector<Result> results(entries.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> walkers;
    for (int w = 0; w < WalkersPerShard; ++w)
        walkers.emplace_back([&] {
            for (std::size_t i = next++; i < entries.size(); i = next++)
                results[i] = walk(entries[i], models);
        });
    for (std::thread& walker : walkers)
        walker.join();

    int refused = 0, rendered = 0, equal = 0;
    int selector[3] = {}; // by colour, by attribute, by marks: of the entries walked
    for (const Entry& e : entries)
        if (e.refusal == TerminalRefusal::None)
            ++selector[static_cast<int>(e.selector)];
    std::string leftOut;
    for (const Result& r : results) {
        refused += r.refused;
        rendered += r.rendered;
        equal += r.rendered && r.renderedEqual;
        if (r.refused)
            leftOut += " " + r.name;
        EXPECT_TRUE(r.problem.empty()) << r.name << (r.rendered ? " (rendered):" : ":") << r.problem;
    }
    std::printf("sweep shard %d: walked %zu, refused %d, rendered %d, rendered equal %d; selector by colour %d, "
                "by reverse or standout %d, by marks %d; refused:%s\n",
                GetParam(), results.size(), refused, rendered, equal, selector[0], selector[1], selector[2],
                leftOut.c_str());
}

INSTANTIATE_TEST_SUITE_P(Shards, TerminfoSweep, ::testing::Range(0, Shards));

} // namespace
} // namespace qx::e2e
