// How many CPUs the process may use: the work is shared among as many
// threads, no more, since more threads than CPUs only take turns.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rtl {

// The CPUs that the calling thread, and every thread it starts, may run on
// now, at least 1: those of its affinity (Linux sched_getaffinity; Windows
// the process's affinity mask), fewer where a control group's CPU quota
// grants less time than that (cgroup v2 cpu.max, v1 cpu.cfs_quota_us over
// cpu.cfs_period_us; the least of the process's group and the groups above
// it), rounded up to whole CPUs. std::thread::hardware_concurrency() where
// the system tells nothing. Raises nothing. Cost: a system call and the
// reading of a few small files, some ten microseconds.
int UsableCpus();

namespace detail {

// The CPUs that a quota of `quota` microseconds of CPU time per `period`
// grants, rounded up, at least 1; std::nullopt for a period of 0.
std::optional<std::uint64_t> CpusOfQuota(std::uint64_t quota, std::uint64_t period);

// The CPUs that a cgroup v2 cpu.max text grants ("<quota> <period>", the
// period 100000 when it is missing); std::nullopt for "max", no limit, and
// for a text of another shape.
std::optional<std::uint64_t> CpusOfCpuMax(std::string_view cpuMax);

// The CPUs that the texts of cgroup v1 cpu.cfs_quota_us and
// cpu.cfs_period_us grant; std::nullopt for the quota -1, no limit, and for
// texts of another shape.
std::optional<std::uint64_t> CpusOfCfs(std::string_view quota, std::string_view period);

// Reads the file at a path: its text, or std::nullopt when it cannot be read.
using TReadFile = std::function<std::optional<std::string>(const std::string&)>;

// The least CPUs that the quotas of the process's groups grant, its own
// group's and those of every group above it up to the root: `membership`
// is the text of /proc/self/cgroup, `mountRoot` where the hierarchies are
// mounted (/sys/fs/cgroup; v2 there, the v1 cpu hierarchy in its "cpu"
// folder), `read` reads the groups' files. Inside a container the own
// group may show as a path that does not exist there; the walk passes
// through it to the mount's root. std::nullopt when no quota applies.
std::optional<std::uint64_t> CgroupCpus(std::string_view membership, const std::string& mountRoot,
                                        const TReadFile& read);

} // namespace detail

} // namespace rtl
