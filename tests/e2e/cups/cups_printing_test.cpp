// Printing through a real CUPS: a cupsd of the test's own, its configuration,
// spool, state and socket in a temporary folder, with one queue whose device
// is a file, made into PDF by the generic PDF driver of cups-filters. Never
// the machine's own cupsd or printers: lp, lpstat and lpadmin are pointed at
// the private socket (CUPS_SERVER). The program prints with its default route,
// lp on the search path. Each job must complete under its title, with the
// pages of the printout and its text.
//
// The text of a PDF made by texttopdf reads back through pdftotext as the
// font's glyph numbers, not as characters (the font is embedded without a
// map back to Unicode). So the PDF of each of the program's jobs is compared
// with the PDF of a job of the test's own, made from the printout the
// program meant (its PC characters turned into UTF-8 by the glyph table),
// page by page and character by character.
#include "long_printout.h"
#include "pty_session.h"

#include "../manual/manual_fixtures.h"
#include "../printing/printing_fixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace qx::e2e {
namespace {

namespace fs = std::filesystem;
using Files = ChapterFiles;

constexpr std::string_view GenericPdf = "Generic-PDF_Printer-PDF.ppd";
constexpr std::string_view Queue = "qxpdf";

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

std::string shellQuoted(const std::string& text) { return "'" + text + "'"; }

// What a shell command wrote, and its status.
struct CommandResult {
    int status = -1;
    std::string output;
};

CommandResult runCommand(const std::string& command) {
    CommandResult result;
    FILE* pipe = ::popen(("{ " + command + "; } 2>&1").c_str(), "r");
    if (!pipe)
        return result;
    std::array<char, 4096> buffer{};
    std::size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.output.append(buffer.data(), got);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Polls until the condition holds, for at most the limit.
bool pollUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// A job as the scheduler lists it.
struct Job {
    int id = 0;
    std::string name;
    std::string state;
};

// The private scheduler, its queue and the tools that talk to it. When
// something it needs is missing, `missing` says what, and nothing runs.
class PrivateCups {
  public:
    PrivateCups() {
        for (const char* tool : {"/usr/sbin/cupsd", "/usr/bin/lp", "/usr/bin/lpstat", "/usr/sbin/lpadmin",
                                 "/usr/sbin/lpinfo", "/usr/bin/ipptool", "/usr/bin/pdftotext", "/usr/bin/pdfinfo",
                                 "/usr/lib/cups/filter/texttopdf"})
            if (::access(tool, X_OK) != 0) {
                missing = std::string(tool) + " is not installed (packages cups, cups-filters, "
                                              "cups-ipp-utils, poppler-utils)";
                return;
            }
        std::string pattern = (fs::temp_directory_path() / "qxcups-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            missing = "no temporary folder";
            return;
        }
        root_ = pattern;
        start();
    }
    ~PrivateCups() {
        if (daemon_ > 0) {
            ::kill(daemon_, SIGTERM);
            int status = 0;
            ::waitpid(daemon_, &status, 0);
        }
        std::error_code ignored;
        if (!root_.empty())
            fs::remove_all(root_, ignored);
    }
    PrivateCups(const PrivateCups&) = delete;
    PrivateCups& operator=(const PrivateCups&) = delete;

    std::string missing; // what is not installed, if anything: then nothing runs
    std::string broken;  // what went wrong on the way up, if anything
    const std::string& socket() const { return socket_; }
    const fs::path& root() const { return root_; }

    CommandResult run(const std::string& command) const {
        return runCommand("export CUPS_SERVER=" + shellQuoted(socket_) + "; " + command);
    }

    std::vector<Job> jobs(const char* which) const {
        CommandResult listed = run("ipptool -c -d which=" + std::string(which) + " " +
                                   shellQuoted(printerUri()) + " " + shellQuoted((root_ / "jobs.test").string()));
        std::vector<Job> jobs;
        std::istringstream lines(listed.output);
        std::string line;
        std::getline(lines, line); // the heading
        while (std::getline(lines, line)) {
            Job job;
            std::istringstream fields(line);
            std::string id;
            if (!std::getline(fields, id, ',') || !std::getline(fields, job.name, ',') ||
                !std::getline(fields, job.state, ','))
                continue;
            job.id = std::atoi(id.c_str());
            if (job.name.size() >= 2 && job.name.front() == '"')
                job.name = job.name.substr(1, job.name.size() - 2);
            jobs.push_back(job);
        }
        return jobs;
    }

    // Lets one held job print and waits until it has; its PDF, copied, or
    // empty when it did not complete in time.
    fs::path releaseAndWait(int id, const std::string& copyName) const {
        run("lp -i " + std::to_string(id) + " -H resume");
        return awaitCompleted(id, copyName);
    }

    fs::path awaitCompleted(int id, const std::string& copyName) const {
        auto done = [&] {
            for (const Job& job : jobs("completed"))
                if (job.id == id)
                    return true;
            return false;
        };
        if (!pollUntil(done, std::chrono::seconds(60)))
            return {};
        const fs::path copy = root_ / copyName;
        fs::copy_file(output(), copy, fs::copy_options::overwrite_existing);
        return copy;
    }

    // Prints the text as a job of the test's own, at once; its PDF.
    fs::path printReference(const std::string& text, const std::string& copyName) const {
        const fs::path file = root_ / (copyName + ".txt");
        std::ofstream(file, std::ios::binary) << text;
        CommandResult submitted =
            run("lp -d " + std::string(Queue) + " -H immediate -t reference " + shellQuoted(file.string()));
        const std::size_t at = submitted.output.find(std::string(Queue) + "-");
        if (submitted.status != 0 || at == std::string::npos)
            return {};
        return awaitCompleted(std::atoi(submitted.output.c_str() + at + Queue.size() + 1), copyName);
    }

  private:
    fs::path output() const { return root_ / "out" / "job.pdf"; }
    std::string printerUri() const {
        std::string uri = "ipp://";
        for (char c : socket_)
            uri += c == '/' ? std::string("%2F") : std::string(1, c);
        return uri + "/printers/" + std::string(Queue);
    }

    void start() {
        for (const char* folder : {"conf", "spool", "tmp", "cache", "state", "log", "out"})
            fs::create_directories(root_ / folder);
        // As root the filters run as the lp user: they must reach the spool
        // and write their temporary files.
        fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
        fs::permissions(root_ / "tmp", fs::perms::all | fs::perms::sticky_bit);
        socket_ = (root_ / "cups.sock").string();
        const std::string r = root_.string();
        std::ofstream(root_ / "conf" / "cupsd.conf")
            << "Listen " << socket_ << "\nLogLevel info\nWebInterface No\nBrowsing No\n"
            << "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
            << "<Policy default>\n  JobPrivateAccess all\n  JobPrivateValues none\n"
            << "  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
        std::ofstream(root_ / "conf" / "cups-files.conf")
            << "ServerRoot " << r << "/conf\nRequestRoot " << r << "/spool\nTempDir " << r << "/tmp\n"
            << "CacheDir " << r << "/cache\nStateDir " << r << "/state\nPrintcap " << r << "/state/printcap\n"
            << "ErrorLog " << r << "/log/error_log\nAccessLog " << r << "/log/access_log\n"
            << "PageLog " << r << "/log/page_log\nFileDevice Yes\n";
        std::ofstream(root_ / "jobs.test")
            << "{\n  OPERATION Get-Jobs\n  GROUP operation-attributes-tag\n"
            << "  ATTR charset attributes-charset utf-8\n  ATTR naturalLanguage attributes-natural-language en\n"
            << "  ATTR uri printer-uri $uri\n  ATTR keyword which-jobs $which\n"
            << "  ATTR keyword requested-attributes job-id,job-name,job-state\n"
            << "  STATUS successful-ok\n  DISPLAY job-id\n  DISPLAY job-name\n  DISPLAY job-state\n}\n";

        daemon_ = ::fork();
        if (daemon_ == 0) {
            const std::string log = (root_ / "log" / "cupsd.out").string();
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (out >= 0) {
                ::dup2(out, STDOUT_FILENO);
                ::dup2(out, STDERR_FILENO);
            }
            ::execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", (r + "/conf/cupsd.conf").c_str(), "-s",
                    (r + "/conf/cups-files.conf").c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (daemon_ < 0 ||
            !pollUntil([&] { return run("lpstat -r").output.find("is running") != std::string::npos; },
                       std::chrono::seconds(20))) {
            broken = "the private cupsd did not start: " + readAll(root_ / "log" / "cupsd.out") +
                      readAll(root_ / "log" / "error_log");
            return;
        }
        // The generic PDF driver, as this scheduler names it.
        std::string model;
        std::istringstream models(run("lpinfo -m").output);
        for (std::string line; std::getline(models, line);)
            if (line.find(GenericPdf) != std::string::npos)
                model = line.substr(0, line.find(' '));
        if (model.empty()) {
            missing = "cups-filters' generic PDF driver is not installed";
            return;
        }
        // Every job is held until the test lets it print: the one device
        // file then holds one job at a time.
        CommandResult added = run("lpadmin -p " + std::string(Queue) + " -E -v " +
                                  shellQuoted("file://" + output().string()) + " -m " + shellQuoted(model) +
                                  " -o job-hold-until-default=indefinite && lpadmin -d " + std::string(Queue));
        if (added.status != 0)
            broken = "the private queue could not be made: " + added.output;
    }

    fs::path root_;
    std::string socket_;
    pid_t daemon_ = -1;
};

// The number of pages of a PDF, and its title.
struct PdfInfo {
    int pages = -1;
    std::string title;
};

PdfInfo infoOf(const fs::path& pdf) {
    PdfInfo info;
    std::istringstream lines(runCommand("pdfinfo " + shellQuoted(pdf.string())).output);
    for (std::string line; std::getline(lines, line);) {
        auto value = [&] {
            std::size_t at = line.find_first_not_of(' ', line.find(':') + 1);
            return at == std::string::npos ? std::string() : line.substr(at);
        };
        if (line.starts_with("Pages:"))
            info.pages = std::atoi(value().c_str());
        if (line.starts_with("Title:"))
            info.title = value();
    }
    return info;
}

// The pages of a PDF's text as pdftotext reads it.
std::vector<std::string> pagesOf(const fs::path& pdf) {
    std::string text = runCommand("pdftotext -layout " + shellQuoted(pdf.string()) + " -").output;
    std::vector<std::string> pages;
    for (std::size_t at; (at = text.find('\f')) != std::string::npos; text.erase(0, at + 1))
        pages.push_back(text.substr(0, at));
    return pages;
}

int formFeeds(std::string_view printout) {
    int count = 0;
    for (char c : printout)
        count += c == '\f';
    return count;
}

// Frames of double and single rules around runs of every PC character from
// 128 to 255, and text with the accents and signs of a real manual: 70
// lines, two pages.
std::vector<std::string> framedChapter() {
    // A line of 72: the corners or sides, and what lies between them.
    auto framed = [](char left, std::string between, char right) {
        between.resize(70, ' ');
        between.insert(between.begin(), left);
        between.push_back(right);
        return between;
    };
    std::vector<std::string> lines;
    for (int block = 0; block < 10; ++block) {
        std::string run(" ");
        for (int byte = 128 + block * 13; byte < 128 + block * 13 + 13 && byte < 256; ++byte)
            run.push_back(static_cast<char>(byte));
        lines.push_back(framed('\xc9', std::string(70, '\xcd'), '\xbb'));
        lines.push_back(framed('\xba', run, '\xba'));
        lines.push_back(framed('\xba', " Caf\x82 \x9c" "12 \xab  \xb0\xb1\xb2\xdb\xdc\xdd\xde\xdf  \xe0\xe1\xe2\xe3 \xf8\xfd",
                               '\xba'));
        lines.push_back(framed('\xc8', std::string(70, '\xcd'), '\xbc'));
        lines.push_back(framed('\xda', std::string(70, '\xc4'), '\xbf'));
        lines.push_back(framed('\xc0', std::string(70, '\xc4'), '\xd9'));
        lines.emplace_back();
    }
    return lines;
}

// The printouts, titles and keys of a run on the fake platform.
struct Meant {
    std::vector<std::string> printouts;
    std::vector<std::string> titles;
};

Meant meantBy(const std::vector<KeyCode>& keys, const Files& files) {
    testing::ProgramHarness h;
    for (const auto& [name, bytes] : files)
        h.fake.files.writeFile(name, bytes);
    for (KeyCode key : keys)
        h.fake.keyboard.press(key);
    h.runProgram();
    return {h.fake.printer.printouts, h.fake.printer.titles};
}

// Prints with the action on the real program, which tells no fault.
void printWithoutFault(PtySession& s, std::string_view action) {
    printWith(s, action);
    EXPECT_EQ(s.rowTrimmed(25), "") << s.dump();
}

TEST(CupsPrinting, ChaptersAndTheContentsPrintWholeUnderTheirTitles) {
    PrivateCups cups;
    if (!cups.missing.empty())
        GTEST_SKIP() << cups.missing;
    ASSERT_EQ(cups.broken, "");

    // Chapter 7 (the one selected when the manual opens) framed, appendices C and D short.
    const Files files = {
        {std::string(testing::FirstSelectedFile), testing::chapterFile(framedChapter())},
        {std::string(fileName(24)), testing::chapterFile({"Appendix C: \x9c" "12 \xab, caf\x82.", "", "\xb0\xb1\xb2"})},
        {std::string(fileName(25)), testing::chapterFile({"Appendix D \xc9\xcd\xbb \xc8\xcd\xbc"})},
    };
    const KeyCode pageDown = extendedKey(keys::PageDown), up = extendedKey(keys::Up);
    Meant meant = meantBy({plainKey('M'), plainKey('P'), plainKey('N'), plainKey('T'), plainKey('N'), pageDown, up,
                           plainKey('A'), plainKey('N')},
                          files);
    ASSERT_EQ(meant.printouts.size(), 4u);

    SessionOptions options;
    options.environment = {{"QX_PRINTER", ""}, {"CUPS_SERVER", cups.socket()}};
    PtySession s(options);
    openManual(s, files);
    printWithoutFault(s, "p");
    printWithoutFault(s, "t");
    // Keypad PgDn to appendix D, then up to appendix C; one key at a time.
    for (auto [key, row] : {std::pair{"3", 19}, {"8", 18}}) {
        s.send(key);
        ASSERT_TRUE(s.waitUntil([&, row = row] { return pcBackground(s.cell(row, 13)) == 7; })) << s.dump();
    }
    printWithoutFault(s, "a");

    std::vector<Job> held = cups.jobs("not-completed");
    ASSERT_EQ(held.size(), meant.printouts.size()) << cups.run("lpstat -o").output;
    std::size_t compared = 0;
    int pages = 0;
    for (std::size_t n = 0; n < held.size(); ++n) {
        SCOPED_TRACE(meant.titles[n]);
        EXPECT_EQ(held[n].name, meant.titles[n]);
        const fs::path job = cups.releaseAndWait(held[n].id, "job-" + std::to_string(n) + ".pdf");
        ASSERT_FALSE(job.empty()) << "the job did not complete\n" << readAll(cups.root() / "log" / "error_log");
        const std::string text = asUtf8(meant.printouts[n]);
        const fs::path reference = cups.printReference(text, "reference-" + std::to_string(n) + ".pdf");
        ASSERT_FALSE(reference.empty()) << "the test's own job did not complete";

        const PdfInfo info = infoOf(job);
        EXPECT_EQ(info.title, meant.titles[n]);
        EXPECT_EQ(info.pages, formFeeds(meant.printouts[n]));
        EXPECT_EQ(infoOf(reference).pages, info.pages);
        const std::vector<std::string> got = pagesOf(job), wanted = pagesOf(reference);
        EXPECT_EQ(got.size(), static_cast<std::size_t>(info.pages));
        ASSERT_EQ(got.size(), wanted.size());
        for (std::size_t page = 0; page < got.size(); ++page) {
            EXPECT_EQ(got[page], wanted[page]) << "page " << page + 1;
            for (char c : wanted[page])
                compared += c != ' ' && c != '\n';
        }
        pages += info.pages;
    }
    // Every job of the program is listed as completed (the scheduler drops
    // the names of completed jobs from what it lists; they were checked
    // while the jobs were held, and in the PDFs).
    const std::string list = cups.run("lpstat -W completed -o").output;
    for (const Job& job : held)
        EXPECT_NE(list.find(std::string(Queue) + "-" + std::to_string(job.id) + " "), std::string::npos) << list;
    std::printf("cups: %zu jobs, %d pages, %zu characters compared\n", held.size(), pages, compared);
}

} // namespace
} // namespace qx::e2e
