// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "focus/FocusSettings.h"

#include <QString>

#include <array>
#include <optional>

namespace lentara {

// The focus as the user chooses it: the modes in the order of the menu and of F's cycle, their
// titles and their names in the per-file record, and why the centre and the sides cannot be
// picked out of a file. Pure functions; any thread.
struct FocusChoice {
    // The menu's order, which F cycles through.
    static constexpr std::array<FocusMode, 5> kCycle{FocusMode::fullMix, FocusMode::bass,
                                                     FocusMode::centre, FocusMode::withoutCentre,
                                                     FocusMode::sides};

    // "Full Mix", "Bass", "Centre", "Without Centre", "Sides".
    static QString title(FocusMode mode);
    // What the mode lets through, in words: "Only the bass, below about 250 Hz".
    static QString description(FocusMode mode);
    // The name in the per-file record: "fullMix", "bass", "centre", "withoutCentre", "sides".
    static QString storedName(FocusMode mode);
    // None for a name that is not one of them.
    static std::optional<FocusMode> fromStoredName(const QString& name);

    // Whether `mode` can be chosen for a file whose channels hold `content` (the stereo image's
    // parts need two channels that differ; unknown counts as differing).
    static bool isAvailable(FocusMode mode, ChannelContent content);
    // The mode after `mode` in the cycle that is available, back to the whole mix after the last.
    static FocusMode next(FocusMode mode, ChannelContent content);
    // Why the centre and the sides cannot be chosen: a full sentence, blank when they can.
    static QString unavailableReason(ChannelContent content);
};

} // namespace lentara
