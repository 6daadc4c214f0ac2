// A CUPS scheduler of the test's own: its configuration, spool, state and
// socket in a temporary folder, one PDF queue, and the shell commands that
// talk to it.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qx::e2e {

namespace fs = std::filesystem;

inline constexpr std::string_view GenericPdf = "Generic-PDF_Printer-PDF.ppd";
inline constexpr std::string_view Queue = "qxpdf";

inline std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

inline std::string shellQuoted(const std::string& text) { return "'" + text + "'"; }

// What a shell command wrote, and its status.
struct CommandResult {
    int status = -1;
    std::string output;
};

inline CommandResult runCommand(const std::string& command) {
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
inline bool pollUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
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
        emptyOutput();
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

    // Prints the text as a job of the test's own, at once, with lp's
    // options if any; its PDF.
    fs::path printReference(const std::string& text, const std::string& copyName,
                            std::string_view options = {}) const {
        const fs::path file = root_ / (copyName + ".txt");
        std::ofstream(file, std::ios::binary) << text;
        emptyOutput();
        CommandResult submitted = run("lp -d " + std::string(Queue) + " -H immediate -t reference " +
                                      std::string(options) + " " + shellQuoted(file.string()));
        const std::size_t at = submitted.output.find(std::string(Queue) + "-");
        if (submitted.status != 0 || at == std::string::npos)
            return {};
        return awaitCompleted(std::atoi(submitted.output.c_str() + at + Queue.size() + 1), copyName);
    }

    // The paper of the queue's jobs from now on: a page size of its PPD
    // (A4, Letter).
    bool usePageSize(std::string_view size) const {
        return run("lpadmin -p " + std::string(Queue) + " -o PageSize=" + std::string(size)).status == 0;
    }

  private:
    fs::path output() const { return root_ / "out" / "job.pdf"; }
    // CUPS 2.4.20 opens a file: device only if it is there, and neither
    // creates nor truncates it (older ones did both): each job gets it
    // there and empty, or it stops at once or leaves the end of the last
    // job's PDF behind its own.
    void emptyOutput() const { std::ofstream(output(), std::ios::binary | std::ios::trunc); }
    std::string printerUri() const {
        std::string uri = "ipp://";
        for (char c : socket_)
            uri += c == '/' ? std::string("%2F") : std::string(1, c);
        return uri + "/printers/" + std::string(Queue);
    }

    // The scheduler's folders and configuration, and ipptool's request for
    // the jobs, all under the root.
    void writeConfiguration() {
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
    }

    void start() {
        writeConfiguration();
        const std::string r = root_.string();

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

} // namespace qx::e2e
