// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/SettingsView.h"

#include "ViewModelHarness.h"
#include "WidgetShots.h"
#include "settings/SettingsWindow.h"
#include "widgets/SwitchButton.h"

#include <QComboBox>
#include <QLabel>
#include <QTest>

using namespace lentara;
using namespace lentara::testing_support;

namespace {

// Drives the settings controls as a user would and checks that each choice reaches the preferences
// and their backing store, and in some cases the model or the loaded track. The opposite direction
// is covered too: preferences set directly must show up in an open view. Every test gets a new
// harness, which owns the model, preferences and store, and builds its own view or window on that
// model. itemTexts() reads a picker's entries in order, and choose() selects one by its visible
// text.
QStringList itemTexts(const QComboBox& picker) {
    QStringList texts;
    for (int i = 0; i < picker.count(); ++i) {
        texts << picker.itemText(i);
    }
    return texts;
}

// setCurrentIndex() from code emits currentIndexChanged but not activated, which QComboBox keeps
// for choices made by the user. Emitting it by hand lets code that listens for a user's choice run
// as well.
void choose(QComboBox* picker, const QString& text) {
    const int index = picker->findText(text);
    // findText() gives -1 when nothing matches. Returning here keeps that -1 from clearing the
    // picker's selection, and the failure message names the text that was not found.
    QVERIFY2(index >= 0, qPrintable(text));
    picker->setCurrentIndex(index);
    emit picker->activated(index);
}

} // namespace

class SettingsViewTest : public QObject {
    Q_OBJECT

private slots:
    // A new harness per test also brings back the default preferences, which several tests take as
    // their starting point.
    void init() { m_harness = std::make_unique<ViewModelHarness>(); }
    void cleanup() { m_harness.reset(); }

    void choicesAndCaptions() {
        SettingsView view(*m_harness->model);
        // The lists are compared element by element, so the order of the choices is checked along
        // with their wording.
        QCOMPARE(itemTexts(*view.skipIntervalPicker()),
                 (QStringList{QStringLiteral("5 seconds"), QStringLiteral("10 seconds"),
                              QStringLiteral("15 seconds"), QStringLiteral("30 seconds"),
                              QStringLiteral("60 seconds")}));
        QCOMPARE(itemTexts(*view.speedStepPicker()),
                 (QStringList{QStringLiteral("0.05×"), QStringLiteral("0.10×")}));
        QCOMPARE(itemTexts(*view.pitchAlgorithmPicker()),
                 (QStringList{QStringLiteral("Voice (recommended)"), QStringLiteral("Music")}));
        QStringList captions;
        for (const auto* caption : view.captions()) {
            captions << caption->text();
        }
        QCOMPARE(
            captions,
            (QStringList{
                QStringLiteral("Used by ← and → and the transport buttons. Shift+← and "
                               "Shift+→ always move 60 seconds."),
                QStringLiteral("How much [ and ] change the playback speed."),
                QStringLiteral("Voice is tuned for speech and costs less CPU. Music "
                               "preserves detail in dense material."),
                QStringLiteral("Remembers a position per file, for the 25 most recent files.")}));
        QCOMPARE(view.restorePositionSwitch()->accessibleName(),
                 QStringLiteral("Resume where I left off"));
        // The defaults.
        QCOMPARE(view.skipIntervalPicker()->currentText(), QStringLiteral("15 seconds"));
        QCOMPARE(view.speedStepPicker()->currentText(), QStringLiteral("0.05×"));
        QCOMPARE(view.pitchAlgorithmPicker()->currentText(), QStringLiteral("Voice (recommended)"));
        QVERIFY(view.restorePositionSwitch()->isChecked());
    }

    // The text "30 seconds" has to arrive as the number 30.0 in three places: the preferences
    // object, the store behind it and the model. As the default is 15, an ignored choice would
    // fail.
    void skipIntervalWritesThrough() {
        SettingsView view(*m_harness->model);
        choose(view.skipIntervalPicker(), QStringLiteral("30 seconds"));
        QCOMPARE(m_harness->preferences.skipInterval(), 30.0);
        QCOMPARE(m_harness->preferenceBacking.doubleValue(AppPreferences::Key::skipInterval), 30.0);
        QCOMPARE(m_harness->model->skipInterval(), 30.0);
    }

    void speedStepWritesThrough() {
        SettingsView view(*m_harness->model);
        choose(view.speedStepPicker(), QStringLiteral("0.10×"));
        // QCOMPARE compares doubles with a small relative tolerance, so 0.1 need not match to the
        // last bit.
        QCOMPARE(m_harness->preferences.speedStep(), 0.1);
        QCOMPARE(m_harness->preferenceBacking.doubleValue(AppPreferences::Key::speedStep), 0.1);
    }

    void qualityReachesTheLoadedTrackWithoutReloading() {
        m_harness->model->open(m_harness->makeFile(QStringLiteral("a.mp3")));
        QVERIFY(m_harness->finishLoad());
        // Counted after the first load has finished, so any later difference could only come from
        // changing the quality.
        const auto loads = m_harness->player->loads.size();
        // Voice, the default, corresponds to timeDomain; choosing Music below must move the player
        // to spectral.
        QCOMPARE(m_harness->player->timeStretchQuality(), TimeStretchQuality::timeDomain);
        SettingsView view(*m_harness->model);
        choose(view.pitchAlgorithmPicker(), QStringLiteral("Music"));
        QCOMPARE(m_harness->preferences.pitchAlgorithm(), PitchAlgorithmPreference::music);
        // The expected value is an optional holding "music", which an empty optional does not
        // equal, so a key that was never written fails too.
        QCOMPARE(m_harness->preferenceBacking.stringValue(AppPreferences::Key::pitchAlgorithm),
                 std::optional<QString>(QStringLiteral("music")));
        QCOMPARE(m_harness->player->timeStretchQuality(), TimeStretchQuality::spectral);
        QCOMPARE(m_harness->player->loads.size(), loads);
    }

    void resumeWritesThrough() {
        SettingsView view(*m_harness->model);
        // The switch starts out on, so the first click stores false and the second brings true
        // back.
        view.restorePositionSwitch()->click();
        QVERIFY(!m_harness->preferences.restorePlaybackPosition());
        QCOMPARE(
            m_harness->preferenceBacking.boolValue(AppPreferences::Key::restorePlaybackPosition),
            false);
        view.restorePositionSwitch()->click();
        QVERIFY(m_harness->preferences.restorePlaybackPosition());
    }

    // Each new value differs from its default (15 to 60, 0.05 to 0.10, Voice to Music, on to off),
    // so a control that did not follow would fail. No event loop runs between the setters and the
    // checks, so the view has to be up to date as soon as the setters return.
    void followsChangesMadeElsewhere() {
        SettingsView view(*m_harness->model);
        m_harness->preferences.setSkipInterval(60);
        m_harness->preferences.setSpeedStep(0.1);
        m_harness->preferences.setPitchAlgorithm(PitchAlgorithmPreference::music);
        m_harness->preferences.setRestorePlaybackPosition(false);
        QCOMPARE(view.skipIntervalPicker()->currentText(), QStringLiteral("60 seconds"));
        QCOMPARE(view.speedStepPicker()->currentText(), QStringLiteral("0.10×"));
        QCOMPARE(view.pitchAlgorithmPicker()->currentText(), QStringLiteral("Music"));
        QVERIFY(!view.restorePositionSwitch()->isChecked());
    }

    void settingsWindowShowsIt() {
        SettingsWindow window(*m_harness->model);
        // qobject_cast gives null for a missing widget as well as for one of another type, so this
        // covers both.
        QVERIFY(qobject_cast<SettingsView*>(window.contentWidget()));
        QCOMPARE(window.width(), SettingsWindow::kWidth);
    }

    void shots() {
        if (!wantsShots()) {
            // QSKIP leaves the function and reports the test as skipped, so an ordinary run does
            // not count it as passed.
            QSKIP("LENTARA_SCREENSHOT_DIR not set");
        }
        saveShots(QStringLiteral("settings"), [this] {
            auto* window = new SettingsWindow(*m_harness->model);
            // The window has not been shown yet, so its size is fitted to its contents explicitly
            // before it is handed over.
            window->adjustSize();
            return window;
        });
    }

private:
    // The views in the tests are locals built on this harness's model, so they are gone before
    // cleanup() releases it.
    std::unique_ptr<ViewModelHarness> m_harness;
};

QTEST_MAIN(SettingsViewTest)
#include "SettingsViewTest.moc"
