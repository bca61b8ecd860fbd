// SPDX-License-Identifier: GPL-3.0-or-later
#include "beats/BeatCorrections.h"

#include <QJsonArray>
#include <QLatin1String>

#include <algorithm>
#include <cmath>

namespace lentara {

namespace {

namespace Member {
const QLatin1String tempoFactor("tempoFactor");
const QLatin1String barStart("barStart");
const QLatin1String meter("meter");
const QLatin1String anchors("anchors");
const QLatin1String from("from");
const QLatin1String beat("beat");
const QLatin1String bpm("bpm");
} // namespace Member

// Tapped tempos outside this are not a beat anyone tapped.
constexpr double kLowestAnchorBpm = 20;
constexpr double kHighestAnchorBpm = 480;

// An explicit null counts as left out, so it does not make fromJson reject the record.
bool isMissing(const QJsonValue& value) {
    return value.isUndefined() || value.isNull();
}

// Zero passes; negative numbers, strings and other non-numbers give absent.
std::optional<double> nonNegative(const QJsonValue& value) {
    if (!value.isDouble() || !std::isfinite(value.toDouble()) || value.toDouble() < 0)
        return std::nullopt;
    return value.toDouble();
}

// Beats at 0, 0.5, 1 and 2 have spans 0.5, 0.5 and 1, so the median is 0.5 and the result 120: one
// long gap does not shift it. Fewer than two beats give 0.
double medianBpm(const std::vector<double>& beats) {
    if (beats.size() < 2)
        return 0;
    std::vector<double> spans;
    spans.reserve(beats.size() - 1);
    for (size_t i = 0; i + 1 < beats.size(); ++i)
        spans.push_back(beats[i + 1] - beats[i]);
    const size_t middle = spans.size() / 2;
    std::nth_element(spans.begin(), spans.begin() + std::ptrdiff_t(middle), spans.end());
    double median = spans[middle];
    // nth_element leaves nothing larger before the middle, so the maximum of that part is the
    // other middle value. Spans 0.5 and 0.6 average to 0.55.
    if (spans.size() % 2 == 0)
        median =
            (median + *std::max_element(spans.begin(), spans.begin() + std::ptrdiff_t(middle))) / 2;
    return median > 0 ? 60.0 / median : 0;
}

// Copies the beats into a temporary grid to reuse BeatGrid's own search.
std::optional<int64_t> nearest(const std::vector<double>& beats, double seconds) {
    BeatGrid probe;
    probe.beats = beats;
    return probe.nearestBeat(seconds);
}

// Every other beat, those of the parity of the beat nearest `reference`: a bar start there stays
// one.
std::vector<double> halved(const std::vector<double>& beats, double reference) {
    // For beats 0, 1, 2, 3 and a reference near the last, the index 3 is odd, so beats 1 and 3
    // stay.
    const int64_t keep = nearest(beats, reference).value_or(0) % 2;
    std::vector<double> result;
    result.reserve(beats.size() / 2 + 1);
    for (size_t i = size_t(keep); i < beats.size(); i += 2)
        result.push_back(beats[i]);
    return result;
}

// Nothing is added after the last beat, so n beats become 2n − 1: three give five.
std::vector<double> doubled(const std::vector<double>& beats) {
    std::vector<double> result;
    result.reserve(beats.size() * 2);
    for (size_t i = 0; i < beats.size(); ++i) {
        result.push_back(beats[i]);
        if (i + 1 < beats.size())
            result.push_back((beats[i] + beats[i + 1]) / 2);
    }
    return result;
}

// The anchor's beats from the one nearest its start up to `end` replace what was there; beats
// more than half a period before that one stay.
void anchor(std::vector<double>& beats, const BeatCorrections::Anchor& a, double end) {
    const double period = 60.0 / a.bpm;
    // Picks the beat of the tapped series nearest `from`, the earlier one on a tie. With bpm 120,
    // beat 10.2 and from 8.0, the offset is −4.4 periods, ceil(−4.9) is −4, and first is 8.2.
    const double first = a.beat + std::ceil((a.from - a.beat) / period - 0.5) * period;
    // The binary search needs ascending beats. Cutting half a period before first, at 7.95 in that
    // example, keeps the list ascending and leaves no old beat crowding the new ones.
    const auto kept = std::lower_bound(beats.begin(), beats.end(), first - period / 2);
    beats.erase(kept, beats.end());
    // Each time is computed from k, so rounding errors do not add up. The first beat is tried even
    // when it lies past the end, and beats before 0 are skipped: first can be slightly negative
    // when `from` is near the start.
    for (int64_t k = 0;; ++k) {
        const double t = first + double(k) * period;
        if (t > end + period / 2 && k > 0)
            break;
        if (t >= 0)
            beats.push_back(t);
    }
}

} // namespace

QString meterName(BeatGrid::Meter meter) {
    switch (meter) {
    case BeatGrid::Meter::fourFour:
        return QStringLiteral("4/4");
    case BeatGrid::Meter::threeFour:
        return QStringLiteral("3/4");
    case BeatGrid::Meter::sixEight:
        return QStringLiteral("6/8");
    }
    return {};
}

// Compares with what meterName returns, so the two directions cannot disagree. A new meter has to
// join this list, or its stored name will be refused.
std::optional<BeatGrid::Meter> meterFromName(const QString& name) {
    for (const auto meter :
         {BeatGrid::Meter::fourFour, BeatGrid::Meter::threeFour, BeatGrid::Meter::sixEight}) {
        if (meterName(meter) == name)
            return meter;
    }
    return std::nullopt;
}

// The bpm limits keep an anchor's period between 0.125 and 3 seconds, which anchor() relies on to
// divide and to finish its loop.
bool BeatCorrections::Anchor::isValid() const {
    return std::isfinite(from) && from >= 0 && std::isfinite(beat) && beat >= 0 &&
           std::isfinite(bpm) && bpm >= kLowestAnchorBpm && bpm <= kHighestAnchorBpm;
}

bool BeatCorrections::isEmpty() const {
    return tempoExponent == 0 && !barStart && !meter && anchors.empty();
}

double BeatCorrections::tempoFactor() const {
    return std::ldexp(1.0, tempoExponent);
}

// The bar start is held as a time, not an index, because halving, doubling and anchors all
// renumber the beats.
BeatGrid BeatCorrections::applied(const BeatGrid& detected) const {
    BeatGrid grid = detected;
    if (grid.beats.empty())
        return grid;
    // The time of a beat that starts a bar: it starts one in the result too.
    const double reference = barStart.value_or(detected.beats[size_t(
        std::clamp<int64_t>(detected.firstBarBeat, 0, int64_t(detected.beats.size()) - 1))]);
    // Taken from the detected beats, since halving may drop the last one; anchors still fill up to
    // the original end.
    const double end = detected.beats.back();

    // An exponent of 5 acts as 2. Halving also stops once fewer than two beats remain.
    const int exponent = std::clamp(tempoExponent, -kMaximumExponent, kMaximumExponent);
    for (int i = 0; i > exponent && grid.beats.size() >= 2; --i)
        grid.beats = halved(grid.beats, reference);
    for (int i = 0; i < exponent; ++i)
        grid.beats = doubled(grid.beats);
    // Each anchor rewrites everything from its start to the end, so a later one with an earlier
    // start wipes out those before it.
    for (const Anchor& a : anchors) {
        if (a.isValid())
            anchor(grid.beats, a, end);
    }
    // Must precede the bar start, whose remainder depends on the new beats per bar.
    if (meter) {
        grid.meter = *meter;
        grid.beatsPerBar = BeatGrid::beatsPerBarOf(*meter);
    }
    const int64_t per = std::max(1, grid.beatsPerBar);
    // If beat 14 is nearest the reference in 4/4, the result is 2, and beats 2, 6, 10 and 14 start
    // bars.
    grid.firstBarBeat = int(nearest(grid.beats, reference).value_or(0) % per);
    grid.bpm = medianBpm(grid.beats);
    return grid;
}

QJsonObject BeatCorrections::toJson() const {
    QJsonObject object;
    // The factor itself is stored, not the exponent: −1 is written as 0.5.
    if (tempoExponent != 0)
        object.insert(Member::tempoFactor, tempoFactor());
    if (barStart && std::isfinite(*barStart))
        object.insert(Member::barStart, *barStart);
    if (meter)
        object.insert(Member::meter, meterName(*meter));
    if (!anchors.empty()) {
        QJsonArray list;
        for (const Anchor& a : anchors) {
            if (a.isValid())
                list.append(QJsonObject{
                    {Member::from, a.from}, {Member::beat, a.beat}, {Member::bpm, a.bpm}});
        }
        object.insert(Member::anchors, list);
    }
    return object;
}

std::optional<BeatCorrections> BeatCorrections::fromJson(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    BeatCorrections corrections;
    if (const QJsonValue factor = object.value(Member::tempoFactor); !isMissing(factor)) {
        // A value that is not a number becomes 0 and fails the test for being positive.
        const double f = factor.isDouble() ? factor.toDouble() : 0;
        int exponent = 0;
        // frexp returns exactly 0.5 only for powers of two, with an exponent one above the power:
        // 2 is 0.5 · 2², giving 1, and 0.25 gives −2. 3 yields 0.75 and is refused, as is 8, whose
        // exponent 3 is too large.
        if (!(f > 0) || !std::isfinite(f) || std::frexp(f, &exponent) != 0.5 ||
            std::abs(exponent - 1) > kMaximumExponent)
            return std::nullopt;
        corrections.tempoExponent = exponent - 1;
    }
    if (const QJsonValue start = object.value(Member::barStart); !isMissing(start)) {
        corrections.barStart = nonNegative(start);
        if (!corrections.barStart)
            return std::nullopt;
    }
    if (const QJsonValue meter = object.value(Member::meter); !isMissing(meter)) {
        corrections.meter = meterFromName(meter.toString());
        if (!meter.isString() || !corrections.meter)
            return std::nullopt;
    }
    if (const QJsonValue anchors = object.value(Member::anchors); !isMissing(anchors)) {
        if (!anchors.isArray())
            return std::nullopt;
        // From a list of 40, reading starts at index 8; the skipped ones are not even validated.
        const QJsonArray list = anchors.toArray();
        // The latest ones win where anchors overlap: those are kept.
        for (qsizetype i = std::max<qsizetype>(0, list.size() - kMaximumAnchors); i < list.size();
             ++i) {
            const QJsonObject element = list.at(i).toObject();
            const auto from = nonNegative(element.value(Member::from));
            const auto beat = nonNegative(element.value(Member::beat));
            const auto bpm = nonNegative(element.value(Member::bpm));
            if (!list.at(i).isObject() || !from || !beat || !bpm)
                return std::nullopt;
            const Anchor a{*from, *beat, *bpm};
            if (!a.isValid())
                return std::nullopt;
            corrections.anchors.push_back(a);
        }
    }
    // Also true for a record that only says tempoFactor 1, which corrects nothing.
    if (corrections.isEmpty())
        return std::nullopt;
    return corrections;
}

} // namespace lentara
