// SPDX-License-Identifier: GPL-3.0-or-later
// How often the room's shortcut applies: renders the room of every drum pattern at every tempo
// at a few sample rates and counts the loops whose second reverb pass never met the first within
// the first seconds (those are remixed and run in full; the samples are the same either way).
// Run: build/bench/bench/room_shortcut_sweep   (a few minutes)
#include "metronome/DrumVoiceBank.h"
#include "metronome/MetronomeRenderer.h"

#include <cstdio>

using namespace lentara;

int main() {
    int fallbacks = 0;
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        const DrumVoiceBank bank(rate);
        int loops = 0;
        int remixed = 0;
        for (const MetronomePattern& pattern : MetronomePattern::all()) {
            if (pattern.kind == MetronomePattern::Kind::click)
                continue;
            for (int bpm = MetronomeTempo::minimum; bpm <= MetronomeTempo::maximum; ++bpm) {
                std::vector<float> loop = MetronomeRenderer::mixBars(pattern, bpm, bank, 2);
                bool called = false;
                MetronomeRenderer::addRoom(loop, rate, [&] {
                    called = true;
                    return MetronomeRenderer::mixBars(pattern, bpm, bank, 2);
                });
                ++loops;
                if (called) {
                    ++remixed;
                    std::printf("remixed: %s at %d bpm, %.0f Hz\n", pattern.id.toUtf8().constData(),
                                bpm, rate);
                }
            }
        }
        std::printf("%.0f Hz: %d of %d loops remixed\n", rate, remixed, loops);
        fallbacks += remixed;
    }
    return fallbacks == 0 ? 0 : 1;
}
