// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace lentara {

// Raises the audio thread above ordinary work so that a busy machine does not hold it up.
// In order of preference, as far as the system grants it without asking the user: real-time
// round-robin scheduling directly (root, or a real-time limit such as the audio group's), then
// through the desktop's real-time service (RealtimeKit on the system bus), then a higher nice
// level. Never fails loudly: a thread left at normal priority still plays.
//
// Threads: main thread. The service is asked asynchronously; nothing here blocks.
namespace RealtimePriority {

// How the thread was raised, for diagnostics: "round-robin", "realtime-service", "nice", or
// "none"; the service's answer arrives later and is not reflected here.
QString raise(long threadId);

} // namespace RealtimePriority

} // namespace lentara
