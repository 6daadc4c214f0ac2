// Fuzz target: random changes of the screen model (text in any colours,
// window scrolls, clears, the cursor) shown through the presenter on a few
// terminfo entries of different shapes, each rendered by libvterm. After
// every update the rendered screen must show what the model holds: every
// glyph, and the colours and attributes the presenter means for it (how a
// PC colour becomes a terminal colour is the unit tests' matter), and the
// cursor where the model has it.
//
// The entries: xterm-256color (colour erase, repeat), screen and
// tmux-256color (no colour erase), putty-256color (cursor-down is an index),
// linux (eight colours), vt100 (no colours), ansi.sys (no carriage return);
// and three written here: capabilities that take string parameters (which
// count as missing), no attribute at all (the blocks marked by characters),
// no ind. Not a direct-colour entry: libvterm misreads their "48:2::r:g:b".
// An entry missing from the database is skipped.
//
// Cheap enough for millions of runs an hour: one libvterm screen, reset for
// each input; the entries read once; a check that allocates nothing unless
// it fails; and only the first steps of an input are taken, with a few
// screens compared each.
#include "block_marks.h"
#include "platform/terminal/cp437.h"
#include "platform/terminal/screen_output.h"
#include "platform/terminal/terminfo.h"
#include "platform/text_screen.h"

#include <vterm.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace qx;

struct Terminal {
    std::string name;
    TerminalCapabilities caps;
};

// The entries written here, in terminfo's source form.
constexpr const char* OwnEntries = R"(qx-strings|moves and colours whose parameters are strings,
	hpa=\E[%p1%sG, cuf=\E[%p1%l%dC, setab=\E[4%p1%:-2sm, use=screen,
qx-string-cup|a cursor address whose row is a string,
	cup=\E[%i%p1%s;%p2%dH, use=screen,
qx-plain|no colours and no attribute,
	colors@, pairs@, setaf@, setab@, setf@, setb@, op@, rev@, smso@, rmso@,
	bold@, blink@, dim@, smul@, rmul@, sgr@, sgr0@, use=xterm,
qx-noind|no ind: the scrollback pushed by line feeds,
	ind@, use=xterm-256color,
)";

// Compiles the entries above into a folder of their own, for as long as they are read.
std::optional<std::filesystem::path> compileOwnEntries() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qxfuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        return std::nullopt;
    const std::filesystem::path folder = pattern;
    std::ofstream(folder / "own.ti") << OwnEntries;
    const std::string command =
        "tic -x -o '" + folder.string() + "' '" + (folder / "own.ti").string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        std::filesystem::remove_all(folder);
        return std::nullopt;
    }
    return folder;
}

std::vector<Terminal>& terminals() {
    static std::vector<Terminal> all = [] {
        std::vector<Terminal> loaded;
        auto load = [&loaded](const char* name) {
            ::setenv("TERM", name, 1);
            Terminal t{name, {}};
            const TerminalRefusal refusal = loadTerminalCapabilities(STDERR_FILENO, t.caps);
            releaseTerminalEntry();
            if (refusal == TerminalRefusal::None)
                loaded.push_back(std::move(t));
            return refusal;
        };
        ::unsetenv("NO_COLOR");
        for (const char* name : {"xterm-256color", "screen", "tmux-256color", "putty-256color", "linux",
                                 "vt100", "ansi.sys"})
            load(name);
        if (const std::optional<std::filesystem::path> own = compileOwnEntries()) {
            ::setenv("TERMINFO", own->c_str(), 1);
            for (const char* name : {"qx-strings", "qx-plain", "qx-noind"})
                load(name);
            // A cursor address that takes a string is no cursor address.
            if (load("qx-string-cup") != TerminalRefusal::CannotPlaceCursor)
                std::abort();
            ::unsetenv("TERMINFO");
            std::filesystem::remove_all(*own);
        }
        return loaded;
    }();
    return all;
}

const GlyphTable& glyphs() {
    static const GlyphTable table = [] {
        GlyphTable t{};
        for (int byte = 0; byte < 256; ++byte)
            t[static_cast<std::size_t>(byte)] = utf8Glyph(cp437ToUnicode(static_cast<unsigned char>(byte)));
        return t;
    }();
    return table;
}

// The input as a stream of small numbers.
struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool more() const { return at < size; }
    int next(int below) { return more() ? data[at++] % below : 0; }
};

bool cursorVisible = true;

int noteProperty(VTermProp prop, VTermValue* value, void*) {
    if (prop == VTERM_PROP_CURSORVISIBLE)
        cursorVisible = value->boolean != 0;
    return 1;
}

const VTermScreenCallbacks Callbacks = {nullptr, nullptr, nullptr, noteProperty, nullptr, nullptr, nullptr, nullptr};

// A colour as the presenter means it: -1 the default, else a palette entry or an RGB value.
std::int32_t colourOf(const VTermColor& colour, bool foreground, bool direct) {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour))
        return -1;
    if (VTERM_COLOR_IS_INDEXED(&colour))
        return direct ? -3 : colour.indexed.idx;
    return direct ? (colour.rgb.red << 16 | colour.rgb.green << 8 | colour.rgb.blue) : -3;
}

// The rendered screen as text, for the report of a failure.
std::string renderedText(VTerm* vt) {
    VTermScreen* screen = vterm_obtain_screen(vt);
    std::string text;
    for (int row = 0; row < ScreenRows; ++row) {
        for (int column = 0; column < ScreenColumns; ++column) {
            VTermScreenCell cell{};
            vterm_screen_get_cell(screen, VTermPos{row, column}, &cell);
            const Glyph glyph = utf8Glyph(cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]));
            text.append(glyph.bytes.data(), glyph.length);
        }
        text += '\n';
    }
    return text;
}

[[noreturn]] void fail(const std::string& what, const std::string& terminal, const TextScreen& model, VTerm* vt) {
    std::fprintf(stderr, "%s on %s\nmodel:\n%s\nrendered:\n%s\n", what.c_str(), terminal.c_str(),
                 model.dump().c_str(), renderedText(vt).c_str());
    std::abort();
}

std::string glyphText(const Glyph& glyph) { return std::string(glyph.bytes.data(), glyph.length); }
bool sameGlyph(const Glyph& a, const Glyph& b) {
    return a.length == b.length && std::memcmp(a.bytes.data(), b.bytes.data(), a.length) == 0;
}

// Whether the blocks are marked by characters: nothing else can show them.
bool marksBlocks(const TerminalCapabilities& caps) {
    return caps.colours == 0 && caps.reverse.empty() && caps.standout.empty();
}

// The cursor where the model has it, or hidden where the model hides it.
void checkCursor(VTerm* vt, const TextScreen& model, const Terminal& terminal) {
    if (model.cursorVisible()) {
        VTermPos pos{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
        if (!cursorVisible || pos.row + 1 != model.cursorRow() || pos.col + 1 != model.cursorColumn())
            fail("the cursor is not where the model has it", terminal.name, model, vt);
    } else if (cursorVisible && !terminal.caps.cursorInvisible.empty()) {
        fail("the cursor is shown", terminal.name, model, vt);
    }
}

void check(VTerm* vt, const ScreenOutput& output, const TextScreen& model, const Terminal& terminal) {
    VTermScreen* screen = vterm_obtain_screen(vt);
    const bool direct = terminal.caps.colours >= 0x1000000;
    const Attribute normal = model.clearedAttribute();
    const bool marked = marksBlocks(terminal.caps);
    testing::RowMarks marks{};
    for (int row = 1; row <= ScreenRows; ++row) {
        if (marked) {
            auto shownAt = [screen, row](int column) {
                VTermScreenCell cell{};
                vterm_screen_get_cell(screen, VTermPos{row - 1, column - 1}, &cell);
                return static_cast<char32_t>(cell.chars[0]);
            };
            std::string missing;
            marks = testing::checkBlockMarks(model, row, normal, shownAt, missing);
            if (!missing.empty())
                fail("blocks not marked:" + missing, terminal.name, model, vt);
        }
        for (int column = 1; column <= ScreenColumns; ++column) {
            // A terminal that wraps at once would scroll if its last cell were written.
            if (row == ScreenRows && column == ScreenColumns && terminal.caps.autoMargins &&
                !terminal.caps.ignoresNewlineAfterWrap)
                continue;
            const Cell& cell = model.cell(row, column);
            const bool invisible = foregroundOf(cell.attribute) == backgroundOf(cell.attribute);
            const Glyph& glyph = glyphs()[invisible ? ' ' : cell.character];
            const Look look = output.lookOf(cell.attribute, normal);

            VTermScreenCell shown{};
            vterm_screen_get_cell(screen, VTermPos{row - 1, column - 1}, &shown);
            const Glyph shownGlyph = utf8Glyph(shown.chars[0] == 0 ? U' ' : static_cast<char32_t>(shown.chars[0]));
            auto where = [row, column] { return "row " + std::to_string(row) + " column " + std::to_string(column); };
            const bool markShown = marks[static_cast<std::size_t>(column)].allows(shown.chars[0]);
            if (!sameGlyph(glyph, shownGlyph) && !markShown)
                fail(where() + ": '" + glyphText(shownGlyph) + "' instead of '" + glyphText(glyph) + "'",
                     terminal.name, model, vt);

            const bool reverse = shown.attrs.reverse != 0;
            const std::int32_t foreground = colourOf(shown.fg, true, direct);
            const std::int32_t background = colourOf(shown.bg, false, direct);
            const bool blank = glyph.length == 1 && glyph.bytes[0] == ' ';
            if (blank) {
                // Only the colour behind it can be seen.
                const std::int32_t behind = reverse ? foreground : background;
                const std::int32_t wanted = (look.flags & Look::Reverse) ? look.foreground : look.background;
                if (behind != wanted || reverse != ((look.flags & Look::Reverse) != 0))
                    fail(where() + ": wrong colour behind a blank (" + std::to_string(behind) + " for " +
                             std::to_string(wanted) + ")", terminal.name, model, vt);
                continue;
            }
            if (foreground != look.foreground || background != look.background ||
                (shown.attrs.bold != 0) != ((look.flags & Look::Bold) != 0) ||
                (shown.attrs.blink != 0) != ((look.flags & Look::Blink) != 0) ||
                reverse != ((look.flags & Look::Reverse) != 0))
                fail(where() + ": wrong colours or attributes", terminal.name, model, vt);
        }
    }
    checkCursor(vt, model, terminal);
}


// The one libvterm screen, reset for each input.
VTerm* renderer() {
    static std::unique_ptr<VTerm, void (*)(VTerm*)> vt = [] {
        std::unique_ptr<VTerm, void (*)(VTerm*)> made(vterm_new(ScreenRows, ScreenColumns), vterm_free);
        vterm_set_utf8(made.get(), 1);
        vterm_screen_set_callbacks(vterm_obtain_screen(made.get()), &Callbacks, nullptr);
        return made;
    }();
    return vt.get();
}

// What one input may do: its first steps, with a few screens compared.
constexpr std::size_t MaxInput = 512;
constexpr int MaxComparisons = 6;

// One step of the input on the model (or the output): true when the step
// asks for the screen to be presented.
bool applyStep(Input& in, TextScreen& model, ScreenOutput& output) {
    switch (in.next(9)) {
    case 0:
    case 1: { // text at a place, in the colours set
        model.moveCursor(1 + in.next(ScreenRows), 1 + in.next(ScreenColumns));
        const int length = in.next(90);
        std::string text;
        for (int i = 0; i < length && in.more(); ++i)
            text += static_cast<char>(in.next(256));
        model.write(text);
        break;
    }
    case 2:
        model.setColours(in.next(32), in.next(8));
        break;
    case 3: { // a run of one character, as blanks and rules are written
        model.moveCursor(1 + in.next(ScreenRows), 1 + in.next(ScreenColumns));
        model.writeRepeated(static_cast<unsigned char>(in.next(256)), in.next(100));
        break;
    }
    case 4: {
        const int first = 1 + in.next(ScreenRows);
        const int last = first + in.next(ScreenRows - first + 1);
        const Attribute fill = makeAttribute(in.next(16), in.next(8));
        model.scrollWindow(in.next(2) ? ScrollDirection::Up : ScrollDirection::Down, first, last, fill);
        break;
    }
    case 5:
        model.clear();
        break;
    case 6:
        model.setCursorVisible(in.next(2) != 0);
        break;
    case 7:
        return true;
    case 8:
        if (in.next(8) == 0)
            output.forget(); // as after a stop: everything is painted anew
        break;
    }
    return false;
}

} // namespace

// The entries are read once, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    terminals();
    glyphs();
    renderer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (terminals().empty() || size < 2)
        return 0;
    Input in{data, std::min(size, MaxInput)};
    const Terminal& terminal = terminals()[static_cast<std::size_t>(in.next(256)) % terminals().size()];

    VTerm* vt = renderer();
    vterm_screen_reset(vterm_obtain_screen(vt), 1);
    cursorVisible = true;

    ScreenOutput output(terminal.caps, glyphs());
    output.setWindowSize(ScreenRows, ScreenColumns);
    TextScreen model;
    model.clear();
    std::string bytes;
    int comparisons = 0;
    // Every screen is rendered; the first few and the last are compared.
    auto present = [&](bool last) {
        bytes.clear();
        output.update(model, bytes);
        vterm_input_write(vt, bytes.data(), bytes.size());
        if (comparisons++ < MaxComparisons || last)
            check(vt, output, model, terminal);
    };

    while (in.more())
        if (applyStep(in, model, output))
            present(false);
    present(true);
    return 0;
}
