/*
 * Answers questions about a path from file metadata alone, without opening or changing the file.
 * On POSIX the link check walks a chain hop by hop, while the replace check has the whole chain
 * resolved first; both then judge the folder that FolderOf cuts from the path. A failed lookup
 * gives the permissive answer or no figure.
 */
#include "FileRules.h"

#ifndef _WIN32
#include <climits>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace rtl {

#ifdef _WIN32

bool MayFollowLinks(const std::string&) {
    return true;
}

bool ReplacingIsRefused(const std::string&) {
    return false;
}

std::optional<long long> BytesHeld(const std::string&) {
    return std::nullopt;
}

#else

namespace {

// The folder that holds the entry `path` names: "." for a bare name, "/"
// for a name in the root.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The text of the link at `path`, or nothing.
std::optional<std::string> LinkText(const std::string& path, std::size_t size) {
    // The spare byte reveals a cut text, which readlink does not report: with size 5, a count of 6
    // means the link outgrew it.
    std::string text(size + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), text.data(), text.size());
    if (n < 0 || static_cast<std::size_t>(n) > size)
        return std::nullopt;
    text.resize(static_cast<std::size_t>(n));
    return text;
}

} // namespace

bool MayFollowLinks(const std::string& path) {
    const uid_t user = ::geteuid();
    std::string at = path;
    // The kernel gives up after 40 links; a longer chain fails when opened.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat link {};
        if (::lstat(at.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
            return true;
        const std::string folder = FolderOf(at);
        struct stat dir {};
        if (::stat(folder.c_str(), &dir) != 0)
            return true; // not reachable: the open fails on its own
        const bool shared = (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH);
        if (shared && link.st_uid != user && link.st_uid != dir.st_uid)
            return false;
        // Some links, such as those in /proc, report size 0.
        const std::optional<std::string> text =
            LinkText(at, link.st_size > 0 ? static_cast<std::size_t>(link.st_size) : PATH_MAX);
        if (!text || text->empty())
            return true;
        // Relative text counts from the link's own folder: "/tmp/a" holding "b" leads to "/tmp/b".
        at = (*text)[0] == '/' ? *text : folder + '/' + *text;
    }
    return true;
}

bool ReplacingIsRefused(const std::string& path) {
    const uid_t user = ::geteuid();
    if (user == 0)
        return false;
    // The folder of the final file decides, not that of a link to it. realpath allocates its
    // result with malloc, hence free.
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                           &std::free);
    if (!real)
        return false;
    struct stat file {};
    struct stat dir {};
    if (::stat(real.get(), &file) != 0 || ::stat(FolderOf(real.get()).c_str(), &dir) != 0)
        return false;
    // The sticky bit restricts renaming even where not everyone may write, so S_IWOTH is not
    // asked.
    return (dir.st_mode & S_ISVTX) && file.st_uid != user && dir.st_uid != user;
}

std::optional<long long> BytesHeld(const std::string& path) {
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0)
        return std::nullopt;
    // Linux counts st_blocks in 512-byte units whatever the file system's block size: 8 give 4096.
    return static_cast<long long>(file.st_blocks) * 512;
}

#endif

} // namespace rtl
