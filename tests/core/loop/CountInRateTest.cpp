// SPDX-License-Identifier: GPL-3.0-or-later
// The count-in's bar is made at the output's rate: when that rate changes (the output opened at
// another rate than it assumed, or a new device), the bar is made again and sent again.

#include "loop/LoopController.h"

#include "ControllerFixture.h"
#include "FakeBarPlayer.h"
#include "PlayerViewModel.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <memory>

using namespace lentara;
using namespace lentara::testing_support;

namespace {

struct RateCase {
    const char* name;
    LoopController::CountIn countIn;
    int newRate;
};

class CountInRateTest : public testing::TestWithParam<RateCase> {
protected:
    CountInRateTest() {
        auto fakePlayer = std::make_unique<FakeMediaPlayer>();
        auto fakeProbe = std::make_unique<FakeAssetProbe>();
        player = fakePlayer.get();
        probe = fakeProbe.get();
        model = std::make_unique<PlayerViewModel>(
            preferences, positions, std::move(fakePlayer), std::move(fakeProbe),
            std::make_unique<FakeBarPlayer>(), nullptr, nullptr, scheduler, grantor);
    }

    void openReady() {
        const auto path = folder.filePath(QStringLiteral("solo.mp3"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();
        model->open(QUrl::fromLocalFile(path));
        ASSERT_TRUE(probe->finishLast(playable(600)));
        ASSERT_TRUE(model->player().loadState().isReady());
    }

    // The first sound of `bar` from `from` on.
    static size_t onset(const std::vector<float>& bar, size_t from) {
        while (from < bar.size() && bar[from] == 0.0f)
            ++from;
        return from;
    }

    InMemoryPreferenceStore preferenceBacking;
    AppPreferences preferences{preferenceBacking};
    InMemoryPreferenceStore positionBacking;
    PlaybackPositionStore positions{positionBacking};
    FakeTaskScheduler scheduler;
    RecordingGrantor grantor;
    FakeMediaPlayer* player = nullptr;
    FakeAssetProbe* probe = nullptr;
    std::unique_ptr<PlayerViewModel> model;
    QTemporaryDir folder;
};

TEST_P(CountInRateTest, ANewOutputRateRebuildsAndResendsTheBar) {
    const RateCase& c = GetParam();
    openReady();
    model->loop().setCountIn(c.countIn);
    model->metronome().setTempo(100);
    model->setJumpText(QStringLiteral("10-20"));
    model->submitJump(false);
    ASSERT_FALSE(player->countInWrites.empty());
    // 4/4 at 100 bpm at the 48 kHz the output assumed: four beats of 0.6 s.
    ASSERT_EQ(player->countInWrites.back().bar.size(), 115'200u);
    const size_t writes = player->countInWrites.size();

    player->changeOutputRate(c.newRate);
    ASSERT_EQ(player->countInWrites.size(), writes + 1) << "the bar is sent again, once";
    const auto& resent = player->countInWrites.back();
    EXPECT_EQ(resent.everyPass, c.countIn == LoopController::CountIn::everyPass);
    EXPECT_FALSE(resent.arm) << "a pass already armed stays armed; none is armed anew";
    // The same bar at the new rate: as long in seconds, its clicks a beat of new frames apart.
    const auto beat = static_cast<size_t>(c.newRate) * 3 / 5;
    ASSERT_EQ(resent.bar.size(), 4 * beat);
    const size_t first = onset(resent.bar, 0);
    EXPECT_LT(first, 48u);
    for (size_t k = 1; k < 4; ++k)
        EXPECT_EQ(onset(resent.bar, k * beat - 10), k * beat + first) << "click " << k;
}

INSTANTIATE_TEST_SUITE_P(
    Rates, CountInRateTest,
    testing::Values(RateCase{"FirstPassTo44k", LoopController::CountIn::firstPass, 44100},
                    RateCase{"EveryPassTo44k", LoopController::CountIn::everyPass, 44100},
                    RateCase{"FirstPassTo96k", LoopController::CountIn::firstPass, 96000}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
