// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the loop of every built-in metronome pattern at one tempo to a WAV file, so that the
// renderer's output can be listened to and looked at. Not part of the program.
//
//   metronome_wav <bpm> <sample-rate> <folder> [repeats]
//
// Files are named after the pattern id (rock.wav, …), mono 32-bit float, the loop written
// `repeats` times end to end (default 1) to make the loop point audible.
#include "metronome/DrumVoiceBank.h"
#include "metronome/MetronomePattern.h"
#include "metronome/MetronomeRenderer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace lentara;

namespace {

void putU16(std::ofstream& out, std::uint16_t value) {
    const char bytes[2] = {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
    out.write(bytes, 2);
}

void putU32(std::ofstream& out, std::uint32_t value) {
    const char bytes[4] = {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF),
                           static_cast<char>((value >> 16) & 0xFF),
                           static_cast<char>((value >> 24) & 0xFF)};
    out.write(bytes, 4);
}

// RIFF WAVE, format 3 (IEEE float), one channel, little-endian.
bool writeWav(const std::filesystem::path& path, const std::vector<float>& samples,
              std::uint32_t sampleRate, int repeats) {
    const std::uint64_t frames =
        static_cast<std::uint64_t>(samples.size()) * static_cast<std::uint64_t>(repeats);
    const std::uint64_t dataBytes = frames * 4;
    if (dataBytes > 0xFFFFFF00u) {
        return false;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        return false;
    }
    out.write("RIFF", 4);
    putU32(out, static_cast<std::uint32_t>(4 + (8 + 18) + (8 + 4) + (8 + dataBytes)));
    out.write("WAVE", 4);
    out.write("fmt ", 4);
    putU32(out, 18);
    putU16(out, 3); // IEEE float
    putU16(out, 1); // mono
    putU32(out, sampleRate);
    putU32(out, sampleRate * 4);
    putU16(out, 4);  // block align
    putU16(out, 32); // bits per sample
    putU16(out, 0);  // no extension
    out.write("fact", 4);
    putU32(out, 4);
    putU32(out, static_cast<std::uint32_t>(frames));
    out.write("data", 4);
    putU32(out, static_cast<std::uint32_t>(dataBytes));
    for (int k = 0; k < repeats; ++k) {
        for (const float sample : samples) {
            std::uint32_t bits = 0;
            static_assert(sizeof bits == sizeof sample);
            std::memcpy(&bits, &sample, sizeof bits);
            putU32(out, bits);
        }
    }
    return static_cast<bool>(out.flush());
}

bool parseInt(const char* text, long minimum, long maximum, long& value) {
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && value >= minimum && value <= maximum;
}

} // namespace

int main(int argc, char** argv) {
    long bpm = 0;
    long sampleRate = 0;
    long repeats = 1;
    if (argc < 4 || argc > 5 ||
        !parseInt(argv[1], MetronomeTempo::minimum, MetronomeTempo::maximum, bpm) ||
        !parseInt(argv[2], 8000, 384000, sampleRate) ||
        (argc == 5 && !parseInt(argv[4], 1, 100, repeats))) {
        std::fprintf(stderr,
                     "usage: %s <bpm 40-240> <sample-rate 8000-384000> <folder> [repeats 1-100]\n",
                     argc > 0 ? argv[0] : "metronome_wav");
        return 2;
    }
    const std::filesystem::path folder(argv[3]);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "cannot create %s: %s\n", folder.c_str(), error.message().c_str());
        return 1;
    }

    const DrumVoiceBank bank(static_cast<double>(sampleRate));
    int failures = 0;
    for (const MetronomePattern& pattern : MetronomePattern::all()) {
        const std::vector<float> loop =
            MetronomeRenderer::renderBars(pattern, static_cast<int>(bpm), bank);
        const std::filesystem::path path = folder / (pattern.id.toStdString() + ".wav");
        if (!writeWav(path, loop, static_cast<std::uint32_t>(sampleRate),
                      static_cast<int>(repeats))) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            ++failures;
            continue;
        }
        std::printf("%s  %zu frames (%d bar%s)\n", path.c_str(), loop.size(),
                    MetronomeRenderer::barsInBuffer(pattern),
                    MetronomeRenderer::barsInBuffer(pattern) == 1 ? "" : "s");
    }
    return failures == 0 ? 0 : 1;
}
