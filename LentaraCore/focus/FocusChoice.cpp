// SPDX-License-Identifier: GPL-3.0-or-later
#include "focus/FocusChoice.h"

#include <algorithm>

namespace lentara {

// Gives each focus mode its texts and its stored name, and decides from a file's channels which
// modes can be chosen. storedName is the one table of names: fromStoredName searches it, so
// reading and writing cannot disagree. next walks kCycle and asks isAvailable, so a mode missing
// from kCycle could be neither reached nor read back.
QString FocusChoice::title(FocusMode mode) {
    switch (mode) {
    case FocusMode::fullMix:
        return QStringLiteral("Full Mix");
    case FocusMode::bass:
        return QStringLiteral("Bass");
    case FocusMode::centre:
        return QStringLiteral("Centre");
    case FocusMode::withoutCentre:
        return QStringLiteral("Without Centre");
    case FocusMode::sides:
        return QStringLiteral("Sides");
    }
    // Reached only by a value outside the enumerators. With no default case, compilers can warn
    // when a new mode is left out.
    return {};
}

QString FocusChoice::description(FocusMode mode) {
    switch (mode) {
    case FocusMode::fullMix:
        return QStringLiteral("The whole recording");
    case FocusMode::bass:
        return QStringLiteral("Only the bass, below about 250 Hz");
    case FocusMode::centre:
        return QStringLiteral("Only what is in the middle, usually the vocal and the lead");
    case FocusMode::withoutCentre:
        return QStringLiteral("Everything but the middle: the vocal taken out");
    case FocusMode::sides:
        return QStringLiteral("Only what is panned to the sides");
    }
    return {};
}

// Records hold these names, so after a renaming fromStoredName no longer recognises what was saved
// before.
QString FocusChoice::storedName(FocusMode mode) {
    switch (mode) {
    case FocusMode::fullMix:
        return QStringLiteral("fullMix");
    case FocusMode::bass:
        return QStringLiteral("bass");
    case FocusMode::centre:
        return QStringLiteral("centre");
    case FocusMode::withoutCentre:
        return QStringLiteral("withoutCentre");
    case FocusMode::sides:
        return QStringLiteral("sides");
    }
    return {};
}

std::optional<FocusMode> FocusChoice::fromStoredName(const QString& name) {
    // The match is exact, including case: "Bass" is a title and finds nothing, "bass" finds the
    // mode.
    for (const FocusMode mode : kCycle)
        if (storedName(mode) == name)
            return mode;
    return std::nullopt;
}

bool FocusChoice::isAvailable(FocusMode mode, ChannelContent content) {
    return !needsStereoImage(mode) ||
           (content != ChannelContent::mono && content != ChannelContent::identical);
}

FocusMode FocusChoice::next(FocusMode mode, ChannelContent content) {
    const auto at = std::find(kCycle.begin(), kCycle.end(), mode);
    // The iterator moves before it is first compared, which skips the current mode and relies on
    // that mode being in kCycle. If all the modes after bass need a stereo image, a mono file goes
    // from bass straight to fullMix.
    for (auto it = at; ++it != kCycle.end();)
        if (isAvailable(*it, content))
            return *it;
    // The wrap is not checked against the content: fullMix is the answer for every file.
    return FocusMode::fullMix;
}

QString FocusChoice::unavailableReason(ChannelContent content) {
    switch (content) {
    case ChannelContent::mono:
        return QStringLiteral("This file is mono: it has no centre or sides to pick out.");
    case ChannelContent::identical:
        return QStringLiteral(
            "This file’s two channels are the same: it has no centre or sides to pick out.");
    // Unknown content gets no reason, in step with isAvailable, which lets it through.
    case ChannelContent::unknown:
    case ChannelContent::distinct:
        break;
    }
    return {};
}

} // namespace lentara
