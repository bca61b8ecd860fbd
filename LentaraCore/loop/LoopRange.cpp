// SPDX-License-Identifier: GPL-3.0-or-later
#include "loop/LoopRange.h"

#include <cmath>

namespace lentara {

// Decides which bounds make a loop; 1e-9 of slack absorbs rounding in the subtraction.
bool LoopRange::isValid() const {
    return std::isfinite(start) && std::isfinite(end) && start >= 0 &&
           end - start >= minimumLength - 1e-9;
}

} // namespace lentara
