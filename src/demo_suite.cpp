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
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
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
    void reset(int fd) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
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

// One file, created anew in the folder (never over an existing one, never
// through a link) with the mode given, less the user's umask; `created`
// says whether it was, whatever came after.
std::string copyFile(const std::string& from, int folder, const std::string& name, const std::string& shownAs,
                     mode_t mode, bool& created) {
    created = false;
    Descriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0)
        return failure("cannot read", from, errno);
    Descriptor out(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (out.get() < 0)
        return failure("cannot create", shownAs, errno);
    created = true;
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
                return failure("cannot write", shownAs, put < 0 ? errno : ENOSPC);
            done += put;
        }
    }
    if (!out.close())
        return failure("cannot write", shownAs, errno);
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

// The suite's own files, by DOS name in any case.
bool isSetupFile(std::string_view name) {
    return name.size() == SetupFileName.size() && ::strncasecmp(name.data(), SetupFileName.data(), name.size()) == 0;
}

bool isChapterFile(std::string_view name) {
    for (int row = 1; row < CatalogueRows; ++row) {
        const std::string_view chapter = fileName(row);
        if (name.size() == chapter.size() && ::strncasecmp(name.data(), chapter.data(), chapter.size()) == 0)
            return true;
    }
    return false;
}

// What a folder that is there already holds.
struct Contents {
    bool empty = true;
    bool setupFile = false;
    bool chapterFile = false;
    // A suite the program can start in: its setup file and a chapter.
    bool holdsSuite() const { return setupFile && chapterFile; }
};

// The entries of the open folder; false when it cannot be read.
bool readContents(int folder, Contents& contents, int& error) {
    const int own = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* directory = own >= 0 ? ::fdopendir(own) : nullptr;
    if (!directory) {
        error = errno;
        if (own >= 0)
            ::close(own);
        return false;
    }
    error = 0;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        contents.empty = false;
        contents.setupFile = contents.setupFile || isSetupFile(name);
        contents.chapterFile = contents.chapterFile || isChapterFile(name);
    }
    ::closedir(directory);
    return true;
}

// The folder the copy goes into, opened once: every file is made through
// this descriptor, so that no name swapped meanwhile (a link, another
// folder) can send the files elsewhere. The parent is the path as the user
// gave it, links and all; the folder itself is never a link.
struct TargetFolder {
    std::string path;      // as given, for the lines
    Descriptor parent{-1}; // where the folder's name is
    std::string name;      // the folder's name in it
    Descriptor folder{-1};
    bool made = false;     // made by this copy, so removed should it fail
    std::vector<std::string> created;

    // What was made, removed again: nothing half-copied is left to be started.
    void undo() {
        for (auto file = created.rbegin(); file != created.rend(); ++file)
            ::unlinkat(folder.get(), file->c_str(), 0);
        created.clear();
        struct stat ours {}, there {};
        // Only the folder this copy made and still holds, were its name taken meanwhile.
        if (made && ::fstat(folder.get(), &ours) == 0 &&
            ::fstatat(parent.get(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
            ours.st_dev == there.st_dev && ours.st_ino == there.st_ino)
            ::unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR);
        made = false;
    }
};

// The parent's path and the folder's name; trailing slashes say nothing
// more about a folder, and they would let a link be followed.
struct PathParts {
    std::string parent;
    std::string name;
};

PathParts splitPath(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    if (path == "/")
        return {std::string(path), std::string(1, '.')};
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {std::string(1, '.'), std::string(path)};
    return {std::string(path.substr(0, slash == 0 ? 1 : slash)), std::string(path.substr(slash + 1))};
}

enum class Taking { LookOnly, MakeIfMissing };

// Made anew, or there already, empty and the user's alone: a real folder
// (not a link), owned by this user and writable by nobody else. Anyone who
// could write into it could swap the Master Menu program that Enter starts.
// Looking only, a folder that is not there yet is fine.
std::string takeFolder(TargetFolder& target, Taking taking) {
    const std::string& folder = target.path;
    PathParts parts = splitPath(folder);
    target.name = std::move(parts.name);
    target.parent.reset(::open(parts.parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (target.parent.get() < 0)
        return failure("cannot make the folder", folder, errno);
    if (taking == Taking::MakeIfMissing) {
        target.made = ::mkdirat(target.parent.get(), target.name.c_str(), 0755) == 0;
        if (!target.made && errno != EEXIST)
            return failure("cannot make the folder", folder, errno);
    }
    // O_PATH: whose the folder is comes first, even for one this user may not read.
    target.folder.reset(
        ::openat(target.parent.get(), target.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (target.folder.get() < 0) {
        const int error = errno;
        target.made = false;
        if (taking == Taking::LookOnly && error == ENOENT)
            return {};
        struct stat status {};
        const bool there = ::fstatat(target.parent.get(), target.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
        if (there && S_ISLNK(status.st_mode))
            return folder + " is a link; nothing was copied (name the folder itself)";
        if (there && !S_ISDIR(status.st_mode))
            return folder + " exists and is not a folder; nothing was copied (name a new or empty folder)";
        return failure("cannot open the folder", folder, error);
    }
    struct stat status {};
    if (::fstat(target.folder.get(), &status) != 0)
        return failure("cannot open the folder", folder, errno);
    // Not ours: whatever took the name of a folder made here is not removed either.
    if (status.st_uid != ::geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        target.made = false;
    if (status.st_uid != ::geteuid())
        return folder + " belongs to another user; nothing was copied (name a folder of your own)";
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return folder + " can be written by other users; nothing was copied (chmod go-w it, or name another folder)";
    if (target.made)
        return {};
    Contents contents;
    if (int error = 0; !readContents(target.folder.get(), contents, error))
        return failure("cannot read the folder", folder, error);
    // A demo copied there before is started where it is; anything else is the user's.
    if (!contents.empty)
        return folder + " is not empty; nothing was copied " +
               (contents.holdsSuite() ? "(to start the demo found there: " + restartCommand(folder) + ")"
                                      : std::string("(name a new or empty folder)"));
    return {};
}

// The suite's files into the taken folder; on the first failure everything
// made so far is removed.
std::string copyFiles(TargetFolder& target, const Installed& installed, const std::vector<std::string>& names) {
    struct File {
        std::string from;
        std::string name;
        mode_t mode;
    };
    std::vector<File> files;
    for (const std::string& name : names)
        files.push_back({installed.files + "/" + name, name, 0644});
    files.push_back({installed.masterMenu, std::string(MasterMenuName), 0755});
    for (const File& file : files) {
        bool created = false;
        std::string failed = copyFile(file.from, target.folder.get(), file.name, target.path + "/" + file.name,
                                      file.mode, created);
        if (created) // cut short or whole, it goes with the rest
            target.created.push_back(file.name);
        if (!failed.empty())
            return failed;
    }
    return {};
}

// What refuses any copy before the folder is looked at: no name, no demo.
std::string refusalBeforeTheFolder(const std::string& folder, Installed& installed) {
    if (folder.empty())
        return "an empty folder name is refused; name one: qxstart --demo FOLDER";
    if (!findInstalled(installed))
        return "the demo suite is not installed; install it, or in a checkout: make run";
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

std::string refusalOf(const std::string& folder) {
    Installed installed;
    if (std::string refused = refusalBeforeTheFolder(folder, installed); !refused.empty())
        return refused;
    TargetFolder target;
    target.path = folder;
    return takeFolder(target, Taking::LookOnly);
}

std::string copyAndEnter(const std::string& folder) {
    Installed installed;
    if (std::string refused = refusalBeforeTheFolder(folder, installed); !refused.empty())
        return refused;
    std::vector<std::string> names;
    if (!filesOf(installed.files, names))
        return failure("cannot read", installed.files, errno);
    TargetFolder target;
    target.path = folder;
    std::string failed = takeFolder(target, Taking::MakeIfMissing);
    if (failed.empty())
        failed = copyFiles(target, installed, names);
    if (failed.empty() && ::fchdir(target.folder.get()) != 0)
        failed = failure("cannot enter", folder, errno);
    if (!failed.empty())
        target.undo();
    return failed;
}

bool suiteFilesHere() {
    DIR* directory = ::opendir(".");
    if (!directory)
        return true;
    bool found = false;
    while (const dirent* entry = ::readdir(directory))
        found = found || isSetupFile(entry->d_name) || isChapterFile(entry->d_name);
    ::closedir(directory);
    return found;
}

std::string missingSuiteNote() {
    std::array<char, 4096> here{};
    const char* folder = ::getcwd(here.data(), here.size()) ? here.data() : "this folder";
    return std::string("neither QXSETUP3.CTL nor a chapter file (*.HLP) in ") + folder +
           "; for the demo suite: qxstart --demo";
}

std::string restartCommand(const std::string& folder) {
    // Only the characters no shell gives a meaning go bare; anything else is
    // quoted, a quote inside as '\'' (end, escaped quote, begin again).
    const bool bare = !folder.empty() && folder.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                                                                  "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                                  "0123456789/._-+,:@%") == std::string::npos;
    std::string word;
    if (bare) {
        word = folder;
    } else {
        word = "'";
        for (char c : folder)
            word += c == '\'' ? std::string("'\\''") : std::string(1, c);
        word += "'";
    }
    return "cd " + (!folder.empty() && folder.front() == '-' ? "-- " + word : word) + " && qxstart";
}

} // namespace qx::demo
