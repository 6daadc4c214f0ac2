// The printout's characters as each target and locale wants them: UTF-8,
// a single-byte codeset, or the PC's own bytes, on a file and on a device.
#include "platform/posix/printer_target.h"

#include "platform/posix/locale_characters.h"
#include "platform/posix/printer_spooler.h"

#include <gtest/gtest.h>

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cwchar>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "printer_test_support.h"

namespace qx {
namespace {

using namespace printer_tests;

// A chapter's lines with every PC character from 128 to 255, a line of 79
// double rules, the accents and signs of a real manual, and PC characters
// of control codes, which are characters in a text and never controls.
std::vector<std::string> highCharacterLines() {
    std::string first, second;
    for (int byte = 128; byte < 192; ++byte)
        first += static_cast<char>(byte);
    for (int byte = 192; byte < 256; ++byte)
        second += static_cast<char>(byte);
    return {first, second, std::string(79, '\xcd'), "Caf\x82 \x9c" "12 \xab", "\x01\x0c\x1b[1m\r\x14\x7f"};
}

std::string withLineEnds(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines)
        all += line + "\r\n";
    return all + "\f";
}

// The printout split at its line ends; the form feed must end it.
std::vector<std::string> printedLines(std::string printout) {
    std::vector<std::string> lines;
    if (printout.empty() || printout.back() != '\f')
        return lines;
    printout.pop_back();
    for (std::size_t at; (at = printout.find("\r\n")) != std::string::npos; printout.erase(0, at + 2))
        lines.push_back(printout.substr(0, at));
    return lines;
}

// The characters of a UTF-8 text, or nothing when it is not UTF-8.
std::optional<std::u32string> utf8Characters(std::string_view text) {
    std::u32string characters;
    std::mbstate_t state{};
    while (!text.empty()) {
        wchar_t c = 0;
        std::size_t length = std::mbrtowc(&c, text.data(), text.size(), &state);
        if (length == 0 || length > text.size())
            return std::nullopt;
        characters += static_cast<char32_t>(c);
        text.remove_prefix(length);
    }
    return characters;
}

enum class Form { Utf8, Latin1, PcBytes };

// Checks the printout against the chapter's lines in the form.
void expectPrintout(const std::string& printout, Form form) {
    const std::vector<std::string> pc = highCharacterLines();
    if (form == Form::PcBytes) {
        EXPECT_EQ(printout, withLineEnds(pc));
        return;
    }
    const std::vector<std::string> lines = printedLines(printout);
    ASSERT_EQ(lines.size(), pc.size()) << printout;
    if (form == Form::Latin1) {
        EXPECT_EQ(lines[2], std::string(79, '='));
        EXPECT_EQ(lines[3], "Caf\xe9 \xa3" "12 \xbd");
        for (std::size_t n = 0; n < pc.size(); ++n) {
            ASSERT_EQ(lines[n].size(), pc[n].size()) << n;
            for (std::size_t i = 0; i < pc[n].size(); ++i) {
                const auto byte = static_cast<unsigned char>(pc[n][i]);
                const char32_t glyph = cp437ToUnicode(byte);
                const char own = glyph >= 0xA0 && glyph <= 0xFF ? static_cast<char>(glyph)
                                                                : cp437ToAscii(byte);
                EXPECT_EQ(lines[n][i], own) << "PC character " << int(byte);
            }
        }
        for (unsigned char byte : printout)
            EXPECT_FALSE(byte < 0x20 ? byte != '\r' && byte != '\n' && byte != '\f'
                                     : byte >= 0x7F && byte < 0xA0)
                << "byte " << int(byte);
        return;
    }
    EXPECT_EQ(lines[2].size(), 79 * 3u); // ═ is three bytes, one column
    EXPECT_EQ(lines[3], "Caf\xc3\xa9 \xc2\xa3" "12 \xc2\xbd");
    EXPECT_EQ(lines[4], "\u263a\u2640\u2190[1m\u266a\u00b6\u2302");
    for (std::size_t n = 0; n < pc.size(); ++n) {
        std::optional<std::u32string> characters = utf8Characters(lines[n]);
        ASSERT_TRUE(characters) << "not UTF-8: " << lines[n];
        ASSERT_EQ(characters->size(), pc[n].size()) << "columns of line " << n;
        for (std::size_t i = 0; i < pc[n].size(); ++i)
            EXPECT_EQ(static_cast<std::uint32_t>((*characters)[i]),
                      static_cast<std::uint32_t>(cp437ToUnicode(static_cast<unsigned char>(pc[n][i]))))
                << "PC character " << int(static_cast<unsigned char>(pc[n][i]));
    }
}

// A pseudo-terminal's far end in raw mode: a character device of the test's
// own, whose bytes the test reads unchanged.
struct RawPty {
    int master = -1;
    std::string path;
    RawPty() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            return;
        path = ::ptsname(master);
        int far = ::open(path.c_str(), O_RDWR | O_NOCTTY);
        termios modes{};
        ::tcgetattr(far, &modes);
        ::cfmakeraw(&modes);
        ::tcsetattr(far, TCSANOW, &modes);
        ::close(far);
    }
    ~RawPty() {
        if (master >= 0)
            ::close(master);
    }
    std::string read() const {
        std::string all;
        char buffer[4096];
        pollfd entry{master, POLLIN, 0};
        while (::poll(&entry, 1, 200) > 0) {
            ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got <= 0)
                break;
            all.append(buffer, static_cast<std::size_t>(got));
        }
        return all;
    }
};

// An ISO-8859-1 locale compiled into a folder of its own, once; empty where
// localedef cannot build it.
const std::string& latin1Locales() {
    static TempDir dir;
    static const std::string where = [] {
        const std::string command = "localedef -i en_US -f ISO-8859-1 '" + dir.file("en_US.ISO-8859-1") +
                                    "' >/dev/null 2>&1";
        return std::system(command.c_str()) == 0 ? dir.path.string() : std::string();
    }();
    return where;
}

TEST(PrinterTargetCharacters, TheTextFollowsTheTargetAndTheLocaleAndTheSettingChoosesForAnyTarget) {
    const bool latin1 = !latin1Locales().empty();
    ScopedVariable locales("LOCPATH", latin1 ? latin1Locales().c_str() : nullptr);
    // lp and lpr of the test's own, which keep what they read; the default
    // route finds that lp on the search path.
    TempDir spoolers;
    for (const char* program : {"lp", "lpr"})
        spoolers.script(program, "cat > \"$JOB\"");
    ScopedVariable search("PATH", (spoolers.path.string() + ":/usr/bin:/bin").c_str());
    enum class Target { Spooler, File, Device, Lp, Lpr, Default };
    struct Case {
        Target target;
        const char* charset; // QX_PRINT_CHARSET
        const char* locale;  // LC_ALL
        Form form;
    };
    const Case cases[] = {
        {Target::Spooler, nullptr, "C.UTF-8", Form::Utf8},
        {Target::File, nullptr, "C.UTF-8", Form::Utf8},
        {Target::Device, nullptr, "C.UTF-8", Form::PcBytes},
        {Target::Spooler, nullptr, "en_US.ISO-8859-1", Form::Latin1},
        {Target::File, nullptr, "en_US.ISO-8859-1", Form::Latin1},
        {Target::Device, nullptr, "en_US.ISO-8859-1", Form::PcBytes},
        // The plain locale is a UTF-8 terminal for the screen, and so for the printout.
        {Target::Spooler, nullptr, "C", Form::Utf8},
        {Target::File, nullptr, "POSIX", Form::Utf8},
        {Target::Device, nullptr, "C", Form::PcBytes},
        // lp and lpr read UTF-8 whatever the locale; the default route is lp.
        {Target::Lp, nullptr, "en_US.ISO-8859-1", Form::Utf8},
        {Target::Lpr, nullptr, "en_US.ISO-8859-1", Form::Utf8},
        {Target::Default, nullptr, "en_US.ISO-8859-1", Form::Utf8},
        {Target::Default, nullptr, "C.UTF-8", Form::Utf8},
        // The setting, any way, for any target, lp too; an empty one leaves it to the target.
        {Target::Spooler, "cp437", "C.UTF-8", Form::PcBytes},
        {Target::File, "cp437", "en_US.ISO-8859-1", Form::PcBytes},
        {Target::Device, "locale", "C.UTF-8", Form::Utf8},
        {Target::Device, "locale", "en_US.ISO-8859-1", Form::Latin1},
        {Target::File, "utf-8", "en_US.ISO-8859-1", Form::Utf8},
        {Target::Spooler, "utf-8", "en_US.ISO-8859-1", Form::Utf8},
        {Target::Device, "utf-8", "C.UTF-8", Form::Utf8},
        {Target::Lp, "cp437", "en_US.ISO-8859-1", Form::PcBytes},
        {Target::Default, "locale", "en_US.ISO-8859-1", Form::Latin1},
        {Target::Lpr, "", "en_US.ISO-8859-1", Form::Utf8},
        {Target::File, "", "en_US.ISO-8859-1", Form::Latin1},
    };
    int skipped = 0;
    for (const Case& c : cases) {
        const std::string locale = c.locale;
        if (locale.find("ISO-8859-1") != std::string::npos && !latin1) {
            ++skipped;
            continue;
        }
        SCOPED_TRACE(std::string("target ") + std::to_string(static_cast<int>(c.target)) + ", " +
                     (c.charset ? c.charset : "(unset)") + ", " + locale);
        TempDir dir;
        RawPty device;
        ASSERT_FALSE(device.path.empty());
        const std::string printer = c.target == Target::Spooler ? "|cat > '" + dir.file("job") + "'"
                                    : c.target == Target::File  ? dir.file("job")
                                    : c.target == Target::Lp    ? "|lp -d office"
                                    : c.target == Target::Lpr   ? "|" + spoolers.file("lpr") + " -P office"
                                                                : device.path;
        ScopedVariable route(PrinterVariable, c.target == Target::Default ? nullptr : printer.c_str());
        ScopedVariable job("JOB", dir.file("job").c_str());
        ScopedVariable charset(PrintCharsetVariable, c.charset);
        ScopedVariable all("LC_ALL", c.locale);
        setUpLocale(); // as the program does at its start
        EndNotes notes;
        PrinterTarget target(notes, Patient);
        printLines(target, highCharacterLines());
        std::setlocale(LC_CTYPE, "C.UTF-8"); // for reading UTF-8 back
        expectPrintout(c.target == Target::Device ? device.read() : dir.read("job"), c.form);
        EXPECT_TRUE(notes.lines().empty());
        std::setlocale(LC_CTYPE, "C");
    }
    if (skipped > 0)
        GTEST_SKIP() << skipped << " cases need an ISO-8859-1 locale, which localedef cannot build here";
}

} // namespace
} // namespace qx
