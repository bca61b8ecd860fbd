// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// For the cases about file permissions, which do not hold back the superuser: CI runs the tests
// as root, where such a case would otherwise have to be skipped.

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>

#include <cstdio>
#include <functional>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lentara::testing_support {

// The user and group "nobody".
inline constexpr uid_t kOrdinaryUser = 65534;
inline constexpr gid_t kOrdinaryGroup = 65534;

// Runs `body` as an ordinary user. Run by root, that is a forked child that gives up root for
// "nobody" (after handing it the folders in `handedOver`, which root made) and reports its
// failures on the shared output; any failure there fails the case here. Otherwise `body` runs
// in this process. The child is a copy of this process on one thread: `body` must not wait for
// another thread of the test.
inline void asOrdinaryUser(const std::function<void()>& body, const QStringList& handedOver = {}) {
    if (::geteuid() != 0) {
        body();
        return;
    }
    for (const QString& folder : handedOver) {
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), kOrdinaryUser, kOrdinaryGroup), 0)
            << folder.toStdString();
    }
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kOrdinaryGroup) != 0 ||
            ::setuid(kOrdinaryUser) != 0) {
            std::perror("giving up root");
            ::_exit(2);
        }
        body();
        std::fflush(nullptr);
        // No exit handlers: the parent's objects are the parent's to clean up.
        ::_exit(testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the case ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the case failed as user " << kOrdinaryUser
                                      << " (see above)";
}

} // namespace lentara::testing_support
