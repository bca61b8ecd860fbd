// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace lentara {

// The calling thread only: moves it to the idle scheduling class with idle disk priority, so
// that it gets a core only when playback and everything else leave one free. Does nothing where
// the system has no such class.
void runWhenIdle();

} // namespace lentara
