// The Debian package as `make deb` builds it (without running the tests
// once more): lintian accepts it, and it holds the program, linked against
// the shared terminfo library, its compressed manual page and the
// copyright file with the program's own terms.
#include "shell_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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

TEST(Package, BuildsAndLintianAcceptsIt) {
    struct Tool {
        const char* command;
        const char* package;
    };
    for (Tool tool : {Tool{"dpkg-buildpackage", "dpkg-dev"}, Tool{"lintian", "lintian"}})
        if (!commandExists(tool.command))
            GTEST_SKIP() << tool.command << " is not installed (Debian: " << tool.package << ")";
    const std::string source = quoted(QX_SOURCE_DIR);
    Outcome dependencies = run("cd " + source + " && dpkg-checkbuilddeps -P nocheck 2>&1");
    if (dependencies.status != 0)
        GTEST_SKIP() << lastLine(dependencies.output);

    TemporaryDirectory build;
    ASSERT_FALSE(build.path().empty());
    // Not inside another make's jobs; nocheck, or this test would run again.
    Outcome made = run("cd " + source + " && env -u MAKEFLAGS -u MAKELEVEL -u MFLAGS " +
                       "DEB_BUILD_OPTIONS='nocheck parallel=4' make deb JOBS=4 BUILD_DIR=" +
                       quoted(build.path().string()) + " 2>&1");
    ASSERT_EQ(made.status, 0) << made.output;
    // Debian's flags (hardening, -O2) bring no warning of the compiler.
    EXPECT_EQ(made.output.find(": warning: "), std::string::npos) << made.output;
    const std::string deb = quoted((build.path() / "qxstart_" QX_VERSION "_").string()) + "*.deb";

    Outcome lint = run("lintian --fail-on error,warning " + deb + " 2>&1");
    EXPECT_EQ(lint.status, 0) << lint.output;

    Outcome listing = run("dpkg-deb -c " + deb);
    for (const char* file : {" ./usr/bin/qxstart\n", " ./usr/share/man/man1/qxstart.1.gz\n",
                             " ./usr/share/doc/qxstart/copyright\n"})
        EXPECT_NE(listing.output.find(file), std::string::npos) << file << listing.output;

    const fs::path root = build.path() / "root";
    ASSERT_EQ(run("dpkg-deb -x " + deb + " " + quoted(root.string())).status, 0);
    const std::string program = quoted((root / "usr/bin/qxstart").string());
    EXPECT_EQ(run(program + " --version").output, "qxstart " QX_VERSION "\n");
    Outcome needed = run("readelf -d " + program);
    EXPECT_NE(needed.output.find("Shared library: [libtinfo.so.6]"), std::string::npos)
        << needed.output;
    EXPECT_NE(run("dpkg-deb -f " + deb + " Depends").output.find("libtinfo6"), std::string::npos);
    EXPECT_EQ(run("zcat " + quoted((root / "usr/share/man/man1/qxstart.1.gz").string())).output,
              contentsOf(QX_SOURCE_DIR "/doc/qxstart.1"));
    EXPECT_EQ(licenceText(contentsOf(root / "usr/share/doc/qxstart/copyright")),
              contentsOf(QX_SOURCE_DIR "/LICENSE"));
}

} // namespace
} // namespace qx::testing
