// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "time/PlaybackSpeed.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace lentara {

// The speed trainer's plan: the loop starts at startSpeed, and after every passesPerStep passes
// the speed rises by step, never past targetSpeed, where it stays.
struct SpeedTrainer {
    double startSpeed = 0.6;
    double step = 0.05;
    int passesPerStep = 2;
    double targetSpeed = 1.0;

    static constexpr double minimumStep = 0.01;
    static constexpr double maximumStep = 0.25;
    static constexpr int minimumPassesPerStep = 1;
    static constexpr int maximumPassesPerStep = 20;

    // Every value within its limits (speeds as PlaybackSpeed::clamp makes them); a target below
    // the start becomes the start.
    SpeedTrainer normalized() const {
        SpeedTrainer plan;
        plan.startSpeed = PlaybackSpeed::clamp(std::isfinite(startSpeed) ? startSpeed : 1.0);
        plan.step = std::round(std::clamp(std::isfinite(step) ? step : minimumStep, minimumStep,
                                          maximumStep) *
                               100) /
                    100;
        plan.passesPerStep = std::clamp(passesPerStep, minimumPassesPerStep, maximumPassesPerStep);
        plan.targetSpeed = std::max(
            plan.startSpeed, PlaybackSpeed::clamp(std::isfinite(targetSpeed) ? targetSpeed : 1.0));
        return plan;
    }

    // The speed of pass `pass`, counted from 1.
    double speedForPass(uint64_t pass) const {
        const SpeedTrainer plan = normalized();
        const uint64_t steps =
            pass <= 1 ? 0 : (pass - 1) / static_cast<uint64_t>(plan.passesPerStep);
        const double speed = plan.startSpeed + plan.step * static_cast<double>(steps);
        return PlaybackSpeed::clamp(std::min(speed, plan.targetSpeed));
    }

    bool operator==(const SpeedTrainer&) const = default;
};

} // namespace lentara
