#pragma once

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace tolvik::test {

// Root gets past every permission, so a refusal that rests on one (a write-protected file,
// an unreadable one) cannot be seen as root, which is how CI runs the suite. There the
// check runs in a child process as the unprivileged user 65534 instead: `folder` (the
// test's own scratch folder) is handed to that user first, the child's failures are
// reported in its output and fail the test. Anyone else runs `check` in place.
//
// The child is forked, not started anew, so the build tree need not be reachable by that
// user; the test must not have started threads of its own.
inline void AsUnprivilegedUser(const std::filesystem::path& folder, const std::function<void()>& check) {
    if (::geteuid() != 0) {
        check();
        return;
    }
    constexpr uid_t kNobody = 65534;
    constexpr int kSetupFailed = 2;
    constexpr int kFolderUnreachable = 3;
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0) << "fork failed";
    if (child == 0) {
        std::error_code ignored;
        if (::chown(folder.c_str(), kNobody, kNobody) != 0) ::_exit(kSetupFailed);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ignored))
            if (::lchown(entry.path().c_str(), kNobody, kNobody) != 0) ::_exit(kSetupFailed);
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0 || ::geteuid() == 0)
            ::_exit(kSetupFailed);
        if (::access(folder.c_str(), R_OK | W_OK | X_OK) != 0) ::_exit(kFolderUnreachable);
        check();
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the unprivileged check did not end normally (status " << status << ")";
    switch (WEXITSTATUS(status)) {
        case 0: return;
        case kSetupFailed: FAIL() << "could not become user " << kNobody << " with " << folder << " as its own";
        case kFolderUnreachable:
            FAIL() << folder << " is not reachable by user " << kNobody << " (set TMPDIR to a folder it may enter)";
        default: FAIL() << "the check failed as user " << kNobody << " (its failures are above)";
    }
}

}  // namespace tolvik::test
