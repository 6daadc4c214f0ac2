// What the printer tests share: a temporary directory of their own, the
// time-outs, a sample printout, and ways to print to a route or a target and
// see the fault met.
#pragma once

#include "platform/posix/printer_target.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace qx::printer_tests {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

struct TempDir {
    fs::path path;
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "qxprint-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(path); }
    std::string file(std::string_view name) const { return (path / name).string(); }
    std::string read(std::string_view name) const {
        std::ifstream in(path / name, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    // An executable shell script in the directory.
    std::string script(std::string_view name, std::string_view body) const {
        std::string where = file(name);
        std::ofstream(where) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(where, fs::perms::owner_all);
        return where;
    }
};

constexpr milliseconds Patient{5000};
constexpr milliseconds Short{200};

inline const std::string Sample = "CHAPTER  1.\r\n\r\n\x01\x1b[1m\xb3\xdb text\r\n\f";

// A printout whose bytes go out as they are, whatever the target.
inline PrintoutSetup asPcBytes(milliseconds timeout) {
    PrintoutSetup setup;
    setup.writeTimeout = timeout;
    setup.characters = PrintCharacters::PcBytes;
    return setup;
}

inline std::optional<ErrorCode> faultOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Failure& failure) {
        return failure.code;
    }
    return std::nullopt;
}

// Sends the bytes and closes; the first fault met, if any.
inline std::optional<ErrorCode> printTo(PrinterRoute route, std::string_view bytes, milliseconds timeout = Patient) {
    auto channel = openPrinterRoute(std::move(route), asPcBytes(timeout));
    auto atWrite = faultOf([&] { channel->write(bytes, {}, 1); });
    auto atClose = faultOf([&] { channel->close(2); });
    return atWrite ? atWrite : atClose;
}

inline PrinterRoute path(std::string target) { return {PrinterRoute::Kind::Path, std::move(target)}; }
inline PrinterRoute command(std::string target) { return {PrinterRoute::Kind::Command, std::move(target)}; }

// An environment variable set for the scope, put back after it.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVariable() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// Prints the lines through the target as the program's printouts do (each
// line's text, then its line end; a form feed at the end) and closes.
inline void printLines(PrinterTarget& target, const std::vector<std::string>& lines) {
    auto channel = target.open("QUORVEX 3.00 user manual - chapter 7", 1);
    for (const std::string& line : lines)
        channel->write(line, "\r\n", 2);
    channel->write({}, "\f", 3);
    channel->close(4);
}

} // namespace qx::printer_tests
