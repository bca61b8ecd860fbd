// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/IdlePriority.h"

#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace lentara {

void runWhenIdle() {
#ifdef __linux__
    sched_param param{};
    // SCHED_IDLE accepts no static priority other than 0.
    param.sched_priority = 0;
    ::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &param);
    // Defined here because glibc has no wrapper for ioprio_set. The class sits above the low 13
    // bits, which hold the level: 3 << 13 = 24576, level 0.
    constexpr int kWhoThread = 1;
    constexpr int kClassIdle = 3;
    constexpr int kClassShift = 13;
    ::syscall(SYS_ioprio_set, kWhoThread, static_cast<pid_t>(::syscall(SYS_gettid)),
              kClassIdle << kClassShift);
#endif
}

} // namespace lentara
