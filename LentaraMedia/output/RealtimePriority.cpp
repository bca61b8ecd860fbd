// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/RealtimePriority.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>

#include <sched.h>
#include <sys/resource.h>
#include <sys/time.h>

namespace lentara {

namespace {

// Low among real-time priorities: above every ordinary thread, below the sound server's own.
constexpr int kRealtimePriority = 5;
// A real-time thread that spins for this long without sleeping is stopped by the kernel rather
// than freezing the desktop; the audio thread sleeps every few milliseconds.
constexpr rlim_t kRealtimeBudgetMicroseconds = 200'000;
constexpr int kNiceLevel = -11;

void limitRealtimeBudget() {
    rlimit limit{};
    if (getrlimit(RLIMIT_RTTIME, &limit) != 0)
        return;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < kRealtimeBudgetMicroseconds)
        return;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > kRealtimeBudgetMicroseconds) {
        limit.rlim_cur = kRealtimeBudgetMicroseconds;
        setrlimit(RLIMIT_RTTIME, &limit);
    }
}

bool askRealtimeService(long threadId) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.RealtimeKit1"),
        QStringLiteral("/org/freedesktop/RealtimeKit1"),
        QStringLiteral("org.freedesktop.RealtimeKit1"), QStringLiteral("MakeThreadRealtime"));
    call << static_cast<qulonglong>(threadId) << static_cast<uint>(kRealtimePriority);
    // The answer does not matter: refused, the thread keeps its nice level.
    bus.asyncCall(call);
    return true;
}

} // namespace

QString RealtimePriority::raise(long threadId) {
    if (threadId <= 0)
        return QStringLiteral("none");
    limitRealtimeBudget();
    sched_param param{};
    param.sched_priority = kRealtimePriority;
    if (sched_setscheduler(static_cast<pid_t>(threadId), SCHED_RR | SCHED_RESET_ON_FORK, &param) ==
        0)
        return QStringLiteral("round-robin");
    const bool niced = setpriority(PRIO_PROCESS, static_cast<id_t>(threadId), kNiceLevel) == 0;
    if (askRealtimeService(threadId))
        return QStringLiteral("realtime-service");
    return niced ? QStringLiteral("nice") : QStringLiteral("none");
}

} // namespace lentara
