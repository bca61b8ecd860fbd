// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// For the tests of the media services, which answer through queued calls on the main thread:
// an application object to run them, and a wait that runs the event loop.

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <functional>
#include <string>

namespace lentara::testing_support {

// The one QCoreApplication of the test executable, made on first use under `name`.
inline QCoreApplication& coreApp(const char* name) {
    static std::string storedName = name;
    static int argc = 1;
    static char* argv[] = {storedName.data(), nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

// Runs the event loop until `done` holds. The limit is a safety net only, so that a fault
// cannot hang the run; it is not a timing requirement.
inline bool waitFor(const std::function<bool()>& done,
                    std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

} // namespace lentara::testing_support
