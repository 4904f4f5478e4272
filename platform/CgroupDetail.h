// The control groups whose limits hold for the process, as the memory check
// and the count of usable CPUs both read them: apart so that tests can hand
// them a made-up membership.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rtl::detail {

// A control group's folder and the version of its hierarchy (1 or 2).
struct TGroupDir {
    std::string Path;
    int Version = 2;
    bool operator==(const TGroupDir&) const = default;
};

// The folders of every group whose `controller` limits (e.g. "memory",
// "cpu") hold for the process, each from its own group up to the root of
// its hierarchy: `membership` is the text of /proc/self/cgroup, lines
// "<id>:<controllers>:<path>"; `mountRoot` is where the hierarchies are
// mounted (/sys/fs/cgroup): v2 there, the v1 hierarchy that carries
// `controller` (alone or beside others) in the folder of that name. Inside
// a container the own group may show as a path that does not exist there;
// the walk passes through it to the mount's root. A line of another shape,
// or whose path does not start with '/', is passed over. Raises only
// std::bad_alloc. Cost: linear in the membership's length and the depth of
// the groups.
std::vector<TGroupDir> GroupDirs(std::string_view membership, const std::string& mountRoot,
                                 std::string_view controller);

} // namespace rtl::detail
