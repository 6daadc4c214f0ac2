// The demo suite: where the installation keeps it, and its copy into a
// folder of the user's. The installation is found from the program's own
// place (the demo lies as far from the program's folder as the data folder
// from the program folder when it was built), so that a staged or unpacked
// installation finds its own demo; the folders it was built for come next.
#include "demo_suite.h"

#include "manual/manual.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qx::demo {
namespace {

constexpr std::string_view SetupFileName = "QXSETUP3.CTL";
constexpr std::string_view MasterMenuName = "QXMMENU3.EXE";
constexpr std::string_view FolderName = "quorvex-demo";

// A file descriptor that is closed when it goes.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now, so that a failed close (a full disk over NFS) is seen.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

  private:
    int fd_;
};

std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

bool isDirectory(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool isRegularFile(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The folder of this program's own file, when the system tells it.
std::string programFolder() {
    std::array<char, 4096> path{};
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0)
        return {};
    return parentOf(std::string(path.data(), static_cast<std::size_t>(length)));
}

struct Installed {
    std::string files;      // the setup file and the chapters
    std::string masterMenu; // the stand-in, copied as QXMMENU3.EXE
};

// The first of the places that holds both the files and the stand-in.
bool findInstalled(Installed& found) {
    std::vector<Installed> places;
    if (std::string folder = programFolder(); !folder.empty())
        places.push_back({folder + "/" QX_DEMO_FILES_FROM_PROGRAM, folder + "/" QX_DEMO_MENU_FROM_PROGRAM});
    places.push_back({QX_DEMO_FILES, QX_DEMO_MENU});
    for (const Installed& place : places)
        if (isRegularFile(place.files + "/" + std::string(SetupFileName)) && isRegularFile(place.masterMenu)) {
            found = place;
            return true;
        }
    return false;
}

std::string failure(std::string_view what, const std::string& path, int error) {
    return std::string(what) + " " + path + ": " + std::strerror(error);
}

// One file, created anew (never over an existing one) with the mode given,
// less the user's umask.
std::string copyFile(const std::string& from, const std::string& to, mode_t mode) {
    Descriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0)
        return failure("cannot read", from, errno);
    Descriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (out.get() < 0)
        return failure("cannot create", to, errno);
    std::array<char, 16384> buffer{};
    for (;;) {
        const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return failure("cannot read", from, errno);
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out.get(), buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return failure("cannot write", to, put < 0 ? errno : ENOSPC);
            done += put;
        }
    }
    if (!out.close())
        return failure("cannot write", to, errno);
    return {};
}

// The regular files of a folder, by name.
bool filesOf(const std::string& folder, std::vector<std::string>& names) {
    DIR* directory = ::opendir(folder.c_str());
    if (!directory)
        return false;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (isRegularFile(folder + "/" + name))
            names.push_back(name);
    }
    ::closedir(directory);
    return true;
}

// Made anew, or there already and empty.
std::string takeFolder(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0777) == 0)
        return {};
    const int error = errno;
    if (error != EEXIST)
        return failure("cannot make the folder", folder, error);
    if (!isDirectory(folder))
        return folder + " exists and is not a folder; nothing was copied";
    DIR* directory = ::opendir(folder.c_str());
    if (!directory)
        return failure("cannot read the folder", folder, errno);
    bool empty = true;
    while (const dirent* entry = ::readdir(directory))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            empty = false;
    ::closedir(directory);
    if (!empty)
        return folder + " is not empty; nothing was copied (to start the demo found there: cd " +
               folder + " && qxstart)";
    return {};
}

} // namespace

std::string defaultFolder() {
    const char* home = std::getenv("HOME");
    std::string folder = home && *home ? home : "";
    if (folder.empty())
        if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir && *user->pw_dir)
            folder = user->pw_dir;
    if (folder.empty())
        return {};
    if (folder.back() != '/')
        folder += '/';
    return folder + std::string(FolderName);
}

std::string copyInto(const std::string& folder) {
    Installed installed;
    if (!findInstalled(installed))
        return "the demo suite is not installed (looked for " QX_DEMO_FILES " and " QX_DEMO_MENU ")";
    std::vector<std::string> names;
    if (!filesOf(installed.files, names))
        return failure("cannot read", installed.files, errno);
    if (std::string refused = takeFolder(folder); !refused.empty())
        return refused;
    for (const std::string& name : names)
        if (std::string failed = copyFile(installed.files + "/" + name, folder + "/" + name, 0666); !failed.empty())
            return failed;
    return copyFile(installed.masterMenu, folder + "/" + std::string(MasterMenuName), 0777);
}

bool suiteFilesHere() {
    DIR* directory = ::opendir(".");
    if (!directory)
        return true;
    bool found = false;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string_view name = entry->d_name;
        found = found || ::strcasecmp(entry->d_name, std::string(SetupFileName).c_str()) == 0;
        for (int row = 1; row < CatalogueRows && !found; ++row) {
            const std::string_view chapter = fileName(row);
            found = name.size() == chapter.size() &&
                    ::strncasecmp(name.data(), chapter.data(), chapter.size()) == 0;
        }
    }
    ::closedir(directory);
    return found;
}

std::string missingSuiteNote() {
    std::array<char, 4096> here{};
    const char* folder = ::getcwd(here.data(), here.size()) ? here.data() : "this folder";
    return std::string("neither QXSETUP3.CTL nor a chapter file (*.HLP) in ") + folder +
           "; for the demo suite: qxstart --demo";
}

} // namespace qx::demo
