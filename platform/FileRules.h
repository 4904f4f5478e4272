// What the system's own rules say about writing a file at a path, asked
// before a save opens anything: whether a symbolic link there may be
// followed, whether the file may be replaced by renaming another over it,
// and how much room the file really holds on its disk. POSIX only; on other
// systems every answer lets the save go on as it would without it.
#pragma once

#include <optional>
#include <string>

namespace rtl {

// False when `path` is a symbolic link, or leads through a chain of them,
// one of which lies in a sticky folder that everyone may write to and
// belongs neither to this process's user nor to the folder's owner: a link
// another user may have planted there, which the kernel's protected-symlinks
// rule would not follow either. True for any other path, also one that does
// not exist. Takes the path in the system's encoding; raises nothing; costs
// one lstat and one stat for each link of the chain.
bool MayFollowLinks(const std::string& path);

// True when the existing file that `path` names (after its links) lies in a
// sticky folder and belongs neither to this process's user nor to the
// folder's owner, and the user is not root: the kernel then refuses to
// rename another file over it, although the file itself may be writable.
// False otherwise, also when the file does not exist. Raises nothing; costs
// a realpath and two stats.
bool ReplacingIsRefused(const std::string& path);

// The bytes of disk the existing file at `path` really holds (its allocated
// blocks, fewer than its size for a sparse file), or nothing where the system
// does not tell. Raises nothing; costs one stat.
std::optional<long long> BytesHeld(const std::string& path);

} // namespace rtl
