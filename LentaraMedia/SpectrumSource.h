// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "notes/NoteSpectrum.h"

#include <QString>

#include <functional>
#include <memory>

namespace lentara {

// Note spectra of one open file, asked for one time at a time. Destroying it stops the work: its
// handler is never called again, and the work off the main thread ends soon after without anyone
// waiting for it.
class SpectrumTask {
public:
    virtual ~SpectrumTask() = default;

    // Asks for the spectrum around source time `seconds`. A request not yet begun is replaced by
    // a newer one, so that a caller asking at every frame gets the latest it can, never a queue.
    virtual void request(double seconds) = 0;
};

// Computes the note spectrum (NoteSpectrum) of a media file around chosen times, off the main
// thread, with a decoder of its own.
//
// Threads: open() and request() are called on the main thread; the handler runs on the main
// thread, never from inside them, once for each request that was not replaced, with the
// spectrum's `seconds` the time asked for. A file that cannot be read gives spectra without
// levels. The handler may destroy the task.
class SpectrumSource {
public:
    using Handler = std::function<void(const NoteSpectrum& spectrum)>;

    virtual ~SpectrumSource() = default;

    virtual std::unique_ptr<SpectrumTask> open(const QString& path, Handler handler) = 0;
};

} // namespace lentara
