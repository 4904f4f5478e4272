#include "CgroupDetail.h"

namespace rtl::detail {

namespace {

// Whether the comma-separated `controllers` name `controller` itself.
bool Names(std::string_view controllers, std::string_view controller) {
    for (std::size_t at = 0; at <= controllers.size();) {
        std::size_t comma = controllers.find(',', at);
        if (comma == std::string_view::npos)
            comma = controllers.size();
        if (controllers.substr(at, comma - at) == controller)
            return true;
        at = comma + 1;
    }
    return false;
}

// Every folder from `path` up to `root` itself, the own group first.
void Walk(const std::string& root, std::string_view path, int version,
          std::vector<TGroupDir>& dirs) {
    for (;;) {
        while (!path.empty() && path.back() == '/')
            path.remove_suffix(1);
        dirs.push_back({root + std::string(path), version});
        if (path.empty())
            return;
        path = path.substr(0, path.rfind('/'));
    }
}

} // namespace

std::vector<TGroupDir> GroupDirs(std::string_view membership, const std::string& mountRoot,
                                 std::string_view controller) {
    std::vector<TGroupDir> dirs;
    for (std::size_t begin = 0; begin < membership.size();) {
        std::size_t end = membership.find('\n', begin);
        if (end == std::string_view::npos)
            end = membership.size();
        const std::string_view line = membership.substr(begin, end - begin);
        begin = end + 1;
        // "<id>:<controllers>:<path>"
        const std::size_t first = line.find(':');
        const std::size_t second =
            first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos)
            continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view path = line.substr(second + 1);
        // The kernel writes the path from the hierarchy's root; one without
        // the leading '/' has no way up to it, and walking it would never end.
        if (!path.empty() && path.front() != '/')
            continue;
        if (controllers.empty())
            Walk(mountRoot, path, 2, dirs);
        else if (Names(controllers, controller))
            Walk(mountRoot + "/" + std::string(controller), path, 1, dirs);
    }
    return dirs;
}

} // namespace rtl::detail
