// What the tests inside real control groups share: the groups they make
// below the process's own in a cgroup v1 hierarchy (as root), the child
// process that enters them, and how that child reports.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace testing_support {

// The text of the file at `path`; empty when it cannot be read.
inline std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes `text` to the file at `path` in one go, as the kernel's control
// files want it; false when the file or the kernel refuses it.
inline bool WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    out.flush();
    return static_cast<bool>(out);
}

// The folder of the process's own group in the v1 hierarchy that carries
// `controller`, alone or beside others; empty where there is none (cgroup
// v2 alone).
inline std::string OwnV1Group(const std::string& controller) {
    std::istringstream lines(ReadText("/proc/self/cgroup"));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        std::istringstream controllers(line.substr(first + 1, second - first - 1));
        for (std::string name; std::getline(controllers, name, ',');)
            if (name == controller)
                return "/sys/fs/cgroup/" + controller + line.substr(second + 1);
    }
    return {};
}

// Ends the child: status 0 when `ok`, else 1 after telling why.
[[noreturn]] inline void Finish(bool ok, const std::string& why) {
    if (!ok)
        std::fprintf(stderr, "%s\n", why.c_str());
    std::fflush(stderr);
    std::_Exit(ok ? 0 : 1);
}

// A group below the process's own with a group inside it, for a child to
// enter, both removed when the test ends; each test sets their limits.
class ChildGroups : public testing::Test {
  protected:
    // Makes the groups in the v1 hierarchy of `controller`, the outer one
    // named `prefix` and the process's id; skips the test, with the reason,
    // where no group can be made there.
    void MakeGroups(const std::string& controller, const std::string& prefix) {
        const std::string own = OwnV1Group(controller);
        if (own.empty())
            GTEST_SKIP() << "no cgroup v1 " << controller
                         << " hierarchy (cgroup v2 lets a process make groups only where its "
                            "manager delegated them)";
        outer_ = own + "/" + prefix + std::to_string(::getpid());
        if (::mkdir(outer_.c_str(), 0755) != 0) {
            const std::string reason = std::strerror(errno);
            outer_.clear();
            GTEST_SKIP() << "cannot make a " << controller << " group below " << own << ": "
                         << reason;
        }
        inner_ = outer_ + "/inner";
        ASSERT_EQ(::mkdir(inner_.c_str(), 0755), 0) << std::strerror(errno);
    }

    void TearDown() override {
        if (!inner_.empty())
            ::rmdir(inner_.c_str());
        if (!outer_.empty())
            ::rmdir(outer_.c_str());
    }

    // Called in the child: moves the process into the inner group, or ends
    // it with status 1.
    void Enter() const {
        if (!WriteText(inner_ + "/cgroup.procs", std::to_string(::getpid())))
            Finish(false, "cannot enter " + inner_);
    }

    std::string outer_;
    std::string inner_;
};

} // namespace testing_support
