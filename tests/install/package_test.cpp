// The Debian package as `make deb` builds it (without running the tests
// once more): lintian accepts it, and it holds the program, linked against
// the shared terminfo library and libc alone, its compressed manual page,
// the demo suite and the copyright file with the program's own terms. And
// on a bare system (unpacked into a temporary root, and where this runs as
// root with debootstrap, installed into a minimal Debian made for the test)
// its demo step reaches the start screen, the chapter list and a chapter.
#include "demo_walk.h"
#include "shell_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

namespace qx::testing {
namespace {

namespace fs = std::filesystem;

std::string lastLine(std::string text) {
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text.substr(text.rfind('\n') + 1);
}

// The copyright file's License paragraph as plain text: the leading space
// of each line dropped, a lone "." an empty line.
std::string licenceText(const std::string& copyright) {
    const std::string start = "\nLicense: QUORVEX-terms\n ";
    std::string text;
    std::size_t at = copyright.rfind(start);
    if (at == std::string::npos)
        return text;
    at += start.size() - 1;
    while (at < copyright.size() && copyright[at] == ' ') {
        std::size_t end = copyright.find('\n', at);
        std::string line = copyright.substr(at + 1, end - at - 1);
        text += (line == "." ? "" : line) + "\n";
        at = end == std::string::npos ? copyright.size() : end + 1;
    }
    return text;
}

// What a line of the package build's log is. A warning of the compiler is
// one of the compiler's or the linker's own lines: the diagnostic at a place
// in a source (file:line:column: warning:), the linker's at a section of an
// object (file.cpp:(.text+0x1d): warning:), or a line of a program of the
// toolchain (c++, cc1plus, lto-wrapper, ld, collect2 ...) by its name.
// Every other warning is another tool's (dpkg-shlibdeps warns of libc6's
// diversions on every Debian 13 build, make of its job server): reported,
// but not the compiler's; lintian's verdict judges the package.
enum class LogLine { Other, CompilerWarning, ToolWarning };

LogLine kindOf(const std::string& line) {
    static const std::regex compiler(
        R"(^\S+:[0-9]+:[0-9]+: warning: )"
        R"(|^\S+\.(c|cc|cpp|cxx|h|hh|hpp|hxx|tcc):[0-9]+: warning: )"
        R"(|^\S+:\([^)]+\): warning: )"
        R"(|^(\S*/)?([a-z0-9_]+-linux-gnu-)?)"
        R"((c\+\+|g\+\+|gcc|cc|cc1|cc1plus|clang|clang\+\+|lto-wrapper|lto1|as)"
        R"(|ld|ld\.bfd|ld\.gold|collect2))"
        R"((-[0-9.]+)?: (\S.*: )?warning: )");
    static const std::regex other(R"(warning:|^CMake Warning)");
    if (std::regex_search(line, compiler))
        return LogLine::CompilerWarning;
    if (std::regex_search(line, other))
        return LogLine::ToolWarning;
    return LogLine::Other;
}

struct Warnings {
    std::vector<std::string> compiler;
    std::vector<std::string> tools;
};

Warnings warningsOf(const std::string& log) {
    Warnings warnings;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        // Most lines are commands or progress: only those that say "warning"
        // go through the expressions.
        if (line.find("arning") == std::string::npos)
            continue;
        switch (kindOf(line)) {
        case LogLine::CompilerWarning: warnings.compiler.push_back(line); break;
        case LogLine::ToolWarning: warnings.tools.push_back(line); break;
        case LogLine::Other: break;
        }
    }
    return warnings;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

TEST(PackageBuildLog, OnlyTheCompilersAndTheLinkersWarningsAreTheCompilers) {
    struct Case {
        const char* line;
        LogLine kind;
    };
    const Case cases[] = {
        // GCC 16 and GCC 14 on Debian unstable and 13, in and out of the package build.
        {"/root/qxstart/tests/setup/scheme_digit_test.cpp:10:20: warning: writing 1 byte into a "
         "region of size 0 [-Wstringop-overflow=]", LogLine::CompilerWarning},
        {"./tests/e2e/support/pty_screen.cpp:68:1: warning: missing initializer for member "
         "'VTermScreenCallbacks::sb_clear' [-Wmissing-field-initializers]",
         LogLine::CompilerWarning},
        {"/usr/include/c++/14/bits/char_traits.h:427:56: warning: 'void* __builtin_memcpy(void*, "
         "const void*, long unsigned int)' accessing 9223372036854775810 or more bytes at offsets "
         "-4611686018427387902 and [-4611686018427387903, 4611686018427387904] may overlap up to "
         "9223372036854775813 bytes at offset -3 [-Wrestrict]", LogLine::CompilerWarning},
        {"src/frame/start_screen.cpp:41: warning: unused variable 'row' [-Wunused-variable]",
         LogLine::CompilerWarning},
        // The compiler driver, its passes and the linker, by their names.
        {"cc1plus: warning: command-line option '-Wmissing-prototypes' is valid for C/ObjC but not "
         "for C++", LogLine::CompilerWarning},
        {"c++: warning: CMakeFiles/qx_core.dir/src/state/date_serial.cpp.o: linker input file "
         "unused because linking not done", LogLine::CompilerWarning},
        {"x86_64-linux-gnu-g++-14: warning: '-x c++' after last input file has no effect",
         LogLine::CompilerWarning},
        {"lto-wrapper: warning: using serial compilation of 2 LTRANS jobs",
         LogLine::CompilerWarning},
        {"/usr/bin/ld: warning: /tmp/ccx1NqtH.o: missing .note.GNU-stack section implies "
         "executable stack", LogLine::CompilerWarning},
        {"/usr/bin/ld: warning: qx_refused_modes.so has a LOAD segment with RWX permissions",
         LogLine::CompilerWarning},
        {"/usr/bin/ld: CMakeFiles/qx_refused_modes.dir/support/refused_modes.c.o: warning: "
         "relocation against `saved_modes' in read-only section `.text'", LogLine::CompilerWarning},
        {"refused_locks.c:(.text+0x2b): warning: the use of `tmpnam' is dangerous, better use "
         "`mkstemp'", LogLine::CompilerWarning},
        {"clang++: warning: argument unused during compilation: '-ffat-lto-objects' "
         "[-Wunused-command-line-argument]", LogLine::CompilerWarning},
        // dpkg's, debhelper's, make's and CMake's: not the compiler's.
        {"dpkg-shlibdeps: warning: diversions involved - output may be incorrect",
         LogLine::ToolWarning},
        {"dpkg-gencontrol: warning: Depends field of package qxstart: substitution variable "
         "${shlibs:Depends} used, but is not defined", LogLine::ToolWarning},
        {"dh_strip: warning: Could not find the BuildID in debian/qxstart/usr/bin/qxstart",
         LogLine::ToolWarning},
        {"dpkg-buildpackage: warning: using a gain-root-command while being root",
         LogLine::ToolWarning},
        {"make[1]: warning: jobserver unavailable: using -j1.  Add '+' to parent make rule.",
         LogLine::ToolWarning},
        {"debian/rules:22: warning: overriding recipe for target 'override_dh_auto_test'",
         LogLine::ToolWarning},
        {"CMake Warning (dev) at CMakeLists.txt:4 (project):", LogLine::ToolWarning},
        // Lines that only mention a warning, or none.
        {" diversion by libc6 from: /lib64/ld-linux-x86-64.so.2", LogLine::Other},
        {"/usr/bin/c++ -g -O2 -Wall -Wextra -Wpedantic -Wformat -Werror=format-security -c "
         "/root/qxstart/src/console/warning_row.cpp", LogLine::Other},
        {"[ 12%] Building CXX object CMakeFiles/qx_core.dir/src/console/message_row.cpp.o",
         LogLine::Other},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kindOf(c.line), c.kind) << c.line;
}

TEST(PackageBuildLog, EachWarningLineIsCollectedOnceUnderItsKind) {
    const std::string overflow = "./tests/setup/scheme_digit_test.cpp:10:20: warning: writing 1 "
                                 "byte into a region of size 0 [-Wstringop-overflow=]";
    const std::string serial = "lto-wrapper: warning: using serial compilation of 2 LTRANS jobs";
    const std::string diversions = "dpkg-shlibdeps: warning: diversions involved - output may be "
                                   "incorrect";
    const std::string unused = "CMake Warning (dev) at CMakeLists.txt:4 (project):";
    const std::string log = "[ 40%] Linking CXX executable qx_state_tests\n" + overflow + "\n" +
                            "   10 |     record[offset] = value;\n" + diversions + "\n" +
                            " diversion by libc6 from: /lib64/ld-linux-x86-64.so.2\n" + serial +
                            "\n" + unused + "\n" + diversions;
    const Warnings warnings = warningsOf(log);
    EXPECT_EQ(joined(warnings.compiler), overflow + "\n" + serial + "\n");
    EXPECT_EQ(joined(warnings.tools), diversions + "\n" + unused + "\n" + diversions + "\n");
}

// Builds the package into the folder as `make deb` does, without its tests;
// the reason when it cannot, for the test to be skipped or to fail with.
struct Built {
    bool skipped = false;
    std::string problem; // empty when built
    std::vector<std::string> toolWarnings; // of the other tools, to be reported
};

Built buildPackage(const fs::path& folder) {
    struct Tool {
        const char* command;
        const char* package;
    };
    for (Tool tool : {Tool{"dpkg-buildpackage", "dpkg-dev"}, Tool{"lintian", "lintian"}})
        if (!commandExists(tool.command))
            return {true,
                    std::string(tool.command) + " is not installed (Debian: " + tool.package + ")",
                    {}};
    const std::string source = quoted(QX_SOURCE_DIR);
    Outcome dependencies = run("cd " + source + " && dpkg-checkbuilddeps -P nocheck 2>&1");
    if (dependencies.status != 0)
        return {true, lastLine(dependencies.output), {}};
    // Not inside another make's jobs; nocheck, or this test would run again.
    Outcome made = run("cd " + source + " && env -u MAKEFLAGS -u MAKELEVEL -u MFLAGS " +
                       "DEB_BUILD_OPTIONS='nocheck parallel=4' make deb JOBS=4 BUILD_DIR=" +
                       quoted(folder.string()) + " 2>&1");
    if (made.status != 0)
        return {false, made.output + contentsOf(folder / "make-deb.log"), {}};
    // Debian's flags (hardening, -O2, link-time optimisation) bring no
    // warning of the compiler.
    const Warnings warnings = warningsOf(contentsOf(folder / "make-deb.log"));
    if (!warnings.compiler.empty())
        return {false, "the compiler warned:\n" + joined(warnings.compiler), warnings.tools};
    return {false, "", warnings.tools};
}

// Each test builds the package in a folder of its own.
class Package : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(build_.path().empty());
        Built built = buildPackage(build_.path());
        if (built.skipped)
            GTEST_SKIP() << built.problem;
        if (!built.toolWarnings.empty())
            std::cout << "The package build's other warnings (not the compiler's; lintian judges "
                         "the package):\n"
                      << joined(built.toolWarnings);
        ASSERT_EQ(built.problem, "");
    }
    const fs::path& folder() const { return build_.path(); }
    // The .deb as a shell word with a wildcard for the architecture.
    std::string deb() const { return quoted((folder() / "qxstart_" QX_VERSION "_").string()) + "*.deb"; }
    // The package unpacked as dpkg would place it, into root/ of the folder.
    fs::path unpacked() const {
        const fs::path root = folder() / "root";
        EXPECT_EQ(run("dpkg-deb -x " + deb() + " " + quoted(root.string())).status, 0);
        return root;
    }

  private:
    TemporaryDirectory build_;
};

TEST_F(Package, BuildsAndLintianAcceptsIt) {
    const std::string deb = this->deb();

    Outcome lint = run("lintian --fail-on error,warning " + deb + " 2>&1");
    EXPECT_EQ(lint.status, 0) << lint.output;

    Outcome listing = run("dpkg-deb -c " + deb);
    for (const char* file : {" ./usr/bin/qxstart\n", " ./usr/share/man/man1/qxstart.1.gz\n",
                             " ./usr/share/doc/qxstart/copyright\n", " ./usr/lib/qxstart/qxmmenu_standin\n",
                             " ./usr/share/qxstart/demo/QXSETUP3.CTL\n", " ./usr/share/qxstart/demo/QX3XREGF.HLP\n"})
        EXPECT_NE(listing.output.find(file), std::string::npos) << file << listing.output;

    const fs::path root = unpacked();
    const std::string program = quoted((root / "usr/bin/qxstart").string());
    EXPECT_EQ(run(program + " --version").output, "qxstart " QX_VERSION "\n");
    // Of shared libraries only libc and libtinfo: the C++ runtime is the
    // program's own, for a quicker and smaller start.
    for (const char* binary : {"usr/bin/qxstart", "usr/lib/qxstart/qxmmenu_standin"}) {
        SCOPED_TRACE(binary);
        Outcome needed = run("readelf -d " + quoted((root / binary).string()));
        for (const char* shared : {"[libstdc++", "[libgcc_s", "[libm."})
            EXPECT_EQ(needed.output.find(std::string("Shared library: ") + shared), std::string::npos)
                << needed.output;
    }
    EXPECT_NE(run("readelf -d " + program).output.find("Shared library: [libtinfo.so.6]"), std::string::npos);
    const std::string depends = run("dpkg-deb -f " + deb + " Depends").output;
    EXPECT_NE(depends.find("libtinfo6"), std::string::npos) << depends;
    for (const char* runtime : {"libstdc++", "libgcc"})
        EXPECT_EQ(depends.find(runtime), std::string::npos) << depends;
    EXPECT_EQ(run("zcat " + quoted((root / "usr/share/man/man1/qxstart.1.gz").string())).output,
              contentsOf(QX_SOURCE_DIR "/doc/qxstart.1"));
    EXPECT_EQ(licenceText(contentsOf(root / "usr/share/doc/qxstart/copyright")),
              contentsOf(QX_SOURCE_DIR "/LICENSE"));
}

// Unpacked into a temporary root as dpkg would place it, without the
// package manager: the program there finds its own demo suite.
TEST_F(Package, UnpackedItsDemoStepReachesTheChapters) {
    const fs::path root = unpacked();
    const fs::path demo = folder() / "demo";
    e2e::SessionOptions options;
    options.program = (root / "usr/bin/qxstart").string();
    options.arguments = {"--demo", demo.string()};
    e2e::PtySession s(options);
    s.start();
    walkThroughTheDemo(s);
    EXPECT_EQ(contentsOf(demo / "QXMMENU3.EXE"), contentsOf(root / "usr/lib/qxstart/qxmmenu_standin"));
    EXPECT_EQ(contentsOf(demo / "QXUSERM3.HLP"), contentsOf(root / "usr/share/qxstart/demo/QXUSERM3.HLP"));
}

// A root made by debootstrap: whatever is still mounted below it is
// unmounted before it is removed, and it is never removed while anything is.
class BareRoot {
  public:
    explicit BareRoot(fs::path path) : path_(std::move(path)) {}
    ~BareRoot() {
        if (unmountAll())
            fs::remove_all(path_);
    }
    BareRoot(const BareRoot&) = delete;
    BareRoot& operator=(const BareRoot&) = delete;
    const fs::path& path() const { return path_; }

  private:
    // The mount points below the root, the deepest first.
    std::vector<std::string> mountsBelow() const {
        std::vector<std::string> points;
        std::ifstream mounts("/proc/self/mounts");
        std::string device, point, rest;
        const std::string prefix = path_.string() + "/";
        while (mounts >> device >> point && std::getline(mounts, rest))
            if (point.rfind(prefix, 0) == 0)
                points.insert(points.begin(), point);
        return points;
    }
    bool unmountAll() const {
        for (const std::string& point : mountsBelow())
            ::umount2(point.c_str(), MNT_DETACH);
        return mountsBelow().empty();
    }
    fs::path path_;
};

// The first mirror of the machine's apt sources.
std::string aptMirror() {
    Outcome uris = run("sed -n 's/^URIs: *\\([^ ]*\\).*/\\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null; "
                       "sed -n 's/^deb  *\\(\\[[^]]*\\] *\\)\\{0,1\\}\\([^ ]*\\).*/\\2/p' "
                       "/etc/apt/sources.list 2>/dev/null");
    return uris.output.substr(0, uris.output.find('\n'));
}

// Only the package, installed into a minimal Debian of the machine's own
// release: it pulls in nothing else, and its demo step in that system
// reaches the start screen, the chapter list and a chapter. The program runs
// there without the right to set the clock.
TEST_F(Package, OnABareDebianItInstallsAloneAndItsDemoStepReachesTheChapters) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, for debootstrap and chroot";
    for (const char* tool : {"debootstrap", "chroot", "setpriv"})
        if (!commandExists(tool))
            GTEST_SKIP() << tool << " is not installed (Debian: "
                         << (std::string(tool) == "debootstrap" ? "debootstrap" : "coreutils, util-linux") << ")";
    const std::string suite = lastLine(run(". /etc/os-release && echo \"$VERSION_CODENAME\"").output);
    const std::string mirror = aptMirror();
    if (suite.empty() || mirror.empty())
        GTEST_SKIP() << "no Debian release or apt mirror found on this machine";

    BareRoot root(folder() / "bare");
    const std::string rootPath = quoted(root.path().string());
    Outcome made = run("debootstrap --variant=minbase " + quoted(suite) + " " + rootPath + " " +
                       quoted(mirror) + " 2>&1");
    if (made.status != 0)
        GTEST_SKIP() << "debootstrap could not make a minimal " << suite << " from " << mirror << ": "
                     << lastLine(made.output);

    const std::string debFile = lastLine(run("ls " + deb()).output);
    fs::copy_file(debFile, root.path() / "tmp/qxstart.deb");
    Outcome installed = run("chroot " + rootPath +
                            " env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "
                            "/tmp/qxstart.deb 2>&1");
    ASSERT_EQ(installed.status, 0) << installed.output;
    EXPECT_NE(installed.output.find("0 upgraded, 1 newly installed, 0 to remove"), std::string::npos)
        << "the package pulled in more:\n" << installed.output;
    EXPECT_EQ(run("chroot " + rootPath + " qxstart --version").output, "qxstart " QX_VERSION "\n");

    e2e::SessionOptions options;
    options.program = "/usr/bin/setpriv";
    options.arguments = {"--inh-caps=-sys_time", "--bounding-set=-sys_time", "--",
                         lastLine(run("command -v chroot").output), root.path().string(), "/usr/bin/env",
                         "HOME=/root", "/usr/bin/qxstart", "--demo"};
    e2e::PtySession s(options);
    s.start();
    walkThroughTheDemo(s);
    EXPECT_EQ(std::distance(fs::directory_iterator(root.path() / "root/quorvex-demo"), fs::directory_iterator()),
              27);
}

} // namespace
} // namespace qx::testing
