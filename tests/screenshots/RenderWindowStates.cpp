// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the main window in its states to PNG files, over fake media services, so that the look
// can be checked without a display or audio: empty, a file dragged over it, loaded and playing,
// its waveform still being computed, failed load, jump error, speed presets open, track list
// hidden, the metronome and speed popovers worked from the keyboard (a control focused), a
// transposed track with its pitch popover open (the cents slider focused), a loop on, off and
// being dragged, the recording's beat grid and tempo (also at the narrowest width), a focus with
// the equaliser open from its command (and at the narrowest width), the note view on a chord,
// transposed, on one tone and with its key menu open; each on a light and on a dark palette.
// Usage: render_window_states OUTPUT_FOLDER

#include "MainWindow.h"
#include "ViewModelHarness.h"
#include "commands/PlayerCommands.h"
#include "focus/FocusControl.h"
#include "loop/LoopController.h"
#include "metronome/MetronomeControl.h"
#include "notes/NotesPanel.h"
#include "notes/SpectrumAnalyser.h"
#include "player/MainPlayerView.h"
#include "speed/PitchControl.h"
#include "speed/SpeedControl.h"
#include "waveform/SeekSlider.h"
#include "waveform/WaveformSlider.h"
#include "widgets/PlateButton.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

using namespace lentara;
using namespace lentara::testing_support;

namespace {

// Each picture comes from one pass of the same path: main() sets a palette, builds a fresh Scene,
// runs one setup function on it, then captures the window and writes it out. A Scene joins a real
// window to a harness of fake services, so the setups reach a state by calling the model and by
// feeding those fakes results in the order a real load would give them. A setup returns the
// popover, menu or tip to be drawn over the window, or null when the window alone is the picture.
// Event-loop waits before and after the setup matter, because geometry and animations must be
// finished before they are used or grabbed.
QPalette darkPalette() {
    QPalette p;
    const QColor window(40, 40, 42);
    const QColor base(30, 30, 32);
    const QColor text(236, 236, 238);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(58, 58, 62));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(140, 140, 146));
    p.setColor(QPalette::Highlight, QColor(64, 156, 255));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(64, 156, 255));
    // setColor() without a group writes the role for all colour groups, so the disabled greys must
    // come after the general colours above; set earlier, they would be overwritten.
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(120, 120, 124));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(120, 120, 124));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(120, 120, 124));
    return p;
}

struct Scene {
    // Members are destroyed in reverse order, so the window goes first, while the model that its
    // view and commands were given by reference still exists. Keep the harness declared before the
    // window.
    std::unique_ptr<ViewModelHarness> h = std::make_unique<ViewModelHarness>();
    std::unique_ptr<MainWindow> window = std::make_unique<MainWindow>();
    MainPlayerView* view = nullptr;

    Scene() {
        for (const auto* name : {"Bach - Cello Suite No. 1.mp3", "Scales in thirds.m4a",
                                 "Lesson 12 - Rhythm.wav", "Autumn Leaves (backing).flac"}) {
            h->positions.touch(h->makeFile(QString::fromUtf8(name)), 100);
        }
        new PlayerCommands(*h->model, *window->menuBar(), window.get(), window.get());
        view = new MainPlayerView(*h->model);
        window->setContentWidget(view);
        window->resize(MainWindow::kDefaultSize);
        window->show();
        // The result is deliberately dropped: if the window is not exposed before the timeout, the
        // scene carries on and is still rendered.
        [[maybe_unused]] const bool exposed = QTest::qWaitForWindowExposed(window.get());
    }

    // `exactShare` of the waveform is exact, the rest coarse.
    void load(bool play, double exactShare = 1.0) {
        constexpr double kDuration = 2537;
        // The probe result further down answers this open() and so must come after it. The same
        // holds for the waveform deliveries: the coarse points go in first, as the rough picture
        // that the exact bins then refine.
        h->model->open(h->makeFile(QStringLiteral("Bach - Cello Suite No. 1.mp3")));
        auto result = ViewModelHarness::playable(kDuration);
        result.title = QStringLiteral("Cello Suite No. 1 in G major: Prélude");
        result.artist = QStringLiteral("Johann Sebastian Bach");
        h->probe->finishLast(result);
        auto bins = FakeWaveformSource::musicBins(kDuration);
        std::vector<CoarsePoint> coarse;
        // Thins the bins to 400 points or somewhat more: 1000 bins give a step of 2 and 500
        // points. The step is an integer quotient, so there must be at least 400 bins for it to
        // advance. Each point is drawn at 0.8 of its bin's level, which lets the coarse part be
        // told from the exact part by eye.
        for (size_t i = 0; i < bins.size(); i += bins.size() / 400)
            coarse.push_back({static_cast<double>(i) * FakeWaveformSource::kGrid.binSeconds(),
                              static_cast<PeakLevel>(bins[i] * 0.8)});
        h->waveform->deliverLast(FakeWaveformSource::coarse(coarse));
        // Cuts the list only after the coarse points were taken from all of it, so those still
        // span the whole recording. The product is truncated: a share of 0.55 keeps the first 550
        // of 1000 bins.
        bins.resize(static_cast<size_t>(static_cast<double>(bins.size()) * exactShare));
        h->waveform->deliverLast(FakeWaveformSource::exact(0, bins));
        h->model->player().setSpeed(0.85);
        if (play) {
            h->model->player().play();
            // Moves the fake player to a position well inside the recording, about 42 % of 2537 s.
            // The loop and marker scenes choose their times around it.
            h->player->tick(1062.4);
        }
    }
};

// The beats the analysis would find in the open recording: 96 bpm in 4/4.
void findBeats(Scene& s) {
    BeatGrid grid;
    // The step is 60 / 96 = 0.625 s, so it has to change together with the bpm below. The beats
    // run from 0.4 s to about 2535.4 s, inside the 2537 s that load() gives the recording.
    for (double t = 0.4; t < 2536; t += 0.625)
        grid.beats.push_back(t);
    grid.bpm = 96;
    grid.confidence = 0.9;
    s.h->model->grid().setDetected(grid, false);
}

// A chord as a recording would hold it: each note with decaying harmonics, a little stretched, in
// a recording tuned to A = 432 Hz; its spectrum as the note view's analysis finds it.
NoteSpectrum chordSpectrum(const std::vector<double>& pitches) {
    // Synthesises three seconds at the analyser's own sample rate.
    const int rate = SpectrumAnalyser::kSampleRate;
    std::vector<float> samples(size_t(rate) * 3);
    for (size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / rate;
        double v = 0;
        for (const double pitch : pitches) {
            // Pitches are MIDI note numbers, where 69 is the A above middle C, and fractions are
            // allowed. 62 gives 432 × 2^(-7/12), about 288.3 Hz.
            const double f = 432 * std::exp2((pitch - 69) / 12);
            // Up to eight harmonics, kept below half the sample rate so that they do not fold back
            // as false tones. Their levels fall from 0.08 for the first to about 0.029 for the
            // second, and the stretch grows with the square of h: 0.04 % at the first, 2.56 % at
            // the eighth. One note peaks at no more than about 0.144, so a chord of three stays
            // well under full scale.
            for (int h = 1; h <= 8 && h * f < rate / 2; ++h)
                v += 0.08 / (h * h * 0.6 + 0.4) *
                     std::sin(2 * M_PI * f * h * (1 + 0.0004 * h * h) * t);
        }
        // The decay leaves about 30 % of the level at the end of the three seconds.
        samples[i] = float(v * std::exp(-t * 0.4));
    }
    SpectrumAnalyser analyser;
    NoteSpectrum spectrum;
    // Both inputs are the same buffer, so the analysis sees two identical signals.
    analyser.analyse(samples, samples, rate, spectrum);
    return spectrum;
}

// The open recording in D major at A = 432 Hz, the note view shown, paused on a D major chord.
void showNotes(Scene& s, const std::vector<double>& pitches = {62, 66, 69}) {
    // Loaded without playing, so the player is not ticked forward and the picture shows the paused
    // view.
    s.load(false);
    Tonality tonality;
    tonality.key = MusicalKey{2, MusicalKey::Mode::major};
    // 1200 × log2(432 / 440) is about -31.77 cents, which matches the 432 Hz that chordSpectrum()
    // tunes its notes to. Change the two together, or the notes will look out of tune with the
    // recording.
    tonality.tuningCents = -31.77;
    tonality.lowestNote = 43;
    tonality.highestNote = 81;
    BeatGrid grid;
    for (double t = 0.4; t < 2536; t += 0.625)
        grid.beats.push_back(t);
    grid.bpm = 96;
    grid.confidence = 0.9;
    s.h->beatSource->deliverLast(FakeBeatSource::finished(grid, tonality));
    s.h->model->notePreferences().setShowsNotes(true);
    // Runs the event loop after the note view is switched on, so that work it has queued happens
    // before the fake spectrum source gives its answer.
    QTest::qWait(50);
    s.h->spectra->answer(chordSpectrum(pitches));
}

// qWait() keeps processing events, which a plain sleep would not, so timers, layouts and repaints
// really do advance.
void settle() {
    // Lets layouts and the short animations finish.
    QTest::qWait(400);
}

// Written paths go to standard output and failures to standard error. The result only reports the
// failure; the caller decides whether to go on.
bool save(const QImage& image, const QString& path) {
    if (!image.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// The window, with any open popover drawn where it would appear.
QImage capture(Scene& scene, QWidget* popup = nullptr) {
    // A popover is a window of its own and is missing from this grab, so it is painted on top. Its
    // place is the difference of the two top-left corners: a popover at (300, 200) over a window
    // at (100, 50) is drawn at (200, 150). Parts beyond the window's edge are cut off, as the
    // image has the window's size.
    QImage image = scene.window->grab().toImage();
    if (popup && popup->isVisible()) {
        QPainter painter(&image);
        const QPoint at = popup->geometry().topLeft() - scene.window->geometry().topLeft();
        popup->render(&painter, at, QRegion(),
                      QWidget::DrawChildren | QWidget::DrawWindowBackground);
    }
    return image;
}

} // namespace

int main(int argc, char** argv) {
    // Must be set before the QApplication is constructed, since that is when Qt picks its platform
    // plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Checked after QApplication has been constructed, which removes the options Qt itself
    // understands from argc and argv, so the folder is the first argument left.
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.path());
    // A fixed style keeps the pictures independent of the desktop's own. The light palette is read
    // only after this, so it is Fusion's.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QPalette light = QApplication::style()->standardPalette();

    using Setup = std::function<QWidget*(Scene&)>;
    // The name becomes part of the file name, so it must be unique or a later state overwrites an
    // earlier picture. A setup that returns a widget on some path spells out its return type;
    // those that only return nullptr leave it to std::function to convert.
    const std::vector<std::pair<QString, Setup>> states{
        {QStringLiteral("empty"), [](Scene&) { return nullptr; }},
        {QStringLiteral("drop-target"),
         [](Scene& s) {
             // A drag of one file hovering over the window; the event outlives the render.
             static QMimeData data;
             data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/Lesson.mp3"))});
             QDragEnterEvent enter(s.view->rect().center(), Qt::CopyAction, &data, Qt::LeftButton,
                                   Qt::NoModifier);
             // No leave or drop event follows, so the view is still in the middle of the drag when
             // it is captured.
             QApplication::sendEvent(s.view, &enter);
             return nullptr;
         }},
        {QStringLiteral("playing"),
         [](Scene& s) {
             s.load(true);
             return nullptr;
         }},
        {QStringLiteral("waveform-computing"),
         [](Scene& s) {
             // The exact part ends at roughly 1395 of 2537 s, to the right of the playhead at
             // 1062.4 s, so both kinds of waveform are in the picture.
             s.load(true, 0.55);
             return nullptr;
         }},
        {QStringLiteral("failed"),
         [](Scene& s) {
             // Opens its own file instead of using load(), which would finish the probe with a
             // playable result and leave nothing to fail.
             s.h->model->open(s.h->makeFile(QStringLiteral("Broken recording.mp3")));
             s.h->failLoad();
             return nullptr;
         }},
        {QStringLiteral("jump-error"),
         [](Scene& s) {
             s.load(false);
             s.h->model->requestJumpFieldFocus();
             // The x makes this no valid time, so submitting it leads to the error rather than a
             // jump.
             s.h->model->setJumpText(QStringLiteral("17:4x"));
             s.h->model->submitJump(true);
             return nullptr;
         }},
        {QStringLiteral("speed-presets"),
         [](Scene& s) -> QWidget* {
             s.load(true);
             s.view->speedControl()->setShowingPresets(true);
             return s.view->speedControl()->popover();
         }},
        {QStringLiteral("metronome-keyboard"),
         [](Scene& s) -> QWidget* {
             s.load(true);
             s.view->showMetronomeControls();
             // The cast is unchecked: it relies on the header metronome being a MetronomeControl.
             // Tab as the focus reason below presents the focus as coming from the keyboard.
             auto* control = static_cast<MetronomeControl*>(s.view->headerMetronome());
             auto* popover = control->popover();
             popover->nudgeButtons().at(2)->setFocus(Qt::TabFocusReason);
             return popover;
         }},
        {QStringLiteral("speed-presets-keyboard"),
         [](Scene& s) -> QWidget* {
             s.load(true);
             s.view->speedControl()->setShowingPresets(true);
             auto* popover = s.view->speedControl()->popover();
             // The selected preset (0.85×) and, on the next row, a plain one.
             popover->presetButtons().at(6)->setFocus(Qt::TabFocusReason);
             return popover;
         }},
        {QStringLiteral("pitch-popover"),
         [](Scene& s) -> QWidget* {
             s.load(true);
             s.h->model->player().setPitch(PitchOffset{-1, 15});
             s.view->pitchControl()->setShowingPopover(true);
             auto* popover = s.view->pitchControl()->popover();
             popover->centsSlider()->setFocus(Qt::TabFocusReason);
             return popover;
         }},
        {QStringLiteral("transposed-narrowest"),
         [](Scene& s) {
             s.load(true);
             s.h->model->player().setPitch(PitchOffset{-12, -50});
             s.h->model->toggleTrackList();
             // The track list has to finish closing before the resize, because a window cannot
             // shrink below what its contents need and this width is meant for the player alone.
             // The toggle hides the list because every scene starts afresh with it shown.
             QTest::qWait(400);
             s.window->resize(MainPlayerView::kMinimumPlayerWidth, s.window->height());
             return nullptr;
         }},
        {QStringLiteral("loop"),
         [](Scene& s) {
             s.load(true);
             // The range surrounds the playhead at 1062.4 s, so the picture shows playback inside
             // the loop.
             s.h->model->loop().setRange(LoopRange{980, 1190});
             s.h->model->loop().setEnabled(true);
             return nullptr;
         }},
        {QStringLiteral("markers"),
         [](Scene& s) {
             // Named sections, one looped with S; close flags lose their names for room.
             s.load(true);
             auto& markers = s.h->model->markers();
             const std::pair<double, const char*> placed[] = {{60, "Intro"}, {420, "Verse 1"},
                                                              {980, "Solo"}, {1190, "Verse 2"},
                                                              {1230, ""},    {1600, "Outro"}};
             for (const auto& [seconds, name] : placed) {
                 markers.addAt(seconds);
                 // The marker is found again by its time, not by the order of adding. If none is
                 // found near that time, the rename is skipped. The closest pair, 1190 and 1230 s,
                 // is 40 s apart, which leaves little room for a name between them.
                 if (const auto index = markers.list().indexNear(seconds))
                     markers.rename(*index, QString::fromUtf8(name));
             }
             // Puts the position between the markers at 980 and 1190 s, so the section to loop is
             // "Solo". It must come before loopThisSection().
             s.h->player->tick(1050);
             s.h->model->loopThisSection();
             return nullptr;
         }},
        {QStringLiteral("loop-off"),
         [](Scene& s) {
             s.load(true);
             s.h->model->loop().setRange(LoopRange{980, 1190});
             return nullptr;
         }},
        {QStringLiteral("loop-dragging"),
         [](Scene& s) -> QWidget* {
             // The end bracket held and pulled later; the readout and a tip show the new end.
             s.load(true);
             s.h->model->loop().setRange(LoopRange{980, 1190});
             s.h->model->loop().setEnabled(true);
             auto* groove = s.view->seekSlider()->waveformSlider();
             const int y = groove->height() / 2;
             const QPoint from(qRound(groove->xAt(1190)), y);
             const QPoint to = from + QPoint(60, 0);
             // Pressed exactly where the loop's end is drawn, and not released, so the drag is
             // still under way at capture time.
             QTest::mousePress(groove, Qt::LeftButton, {}, from);
             // A move is caused by no button, hence NoButton, while the held left button is passed
             // as the current state; that is what makes it a drag and not a hover.
             QMouseEvent move(QEvent::MouseMove, to, groove->mapToGlobal(to), Qt::NoButton,
                              Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(groove, &move);
             // Qt shows a tooltip in a top-level label of its own, which is found here by its
             // object name. Without one, the picture is of the window alone.
             for (auto* widget : QApplication::topLevelWidgets()) {
                 if (widget->objectName() == QLatin1String("qtooltip_label"))
                     return widget;
             }
             return nullptr;
         }},
        {QStringLiteral("beat-grid"),
         [](Scene& s) {
             s.load(true);
             findBeats(s);
             return nullptr;
         }},
        {QStringLiteral("beat-grid-narrowest"),
         [](Scene& s) {
             s.load(true);
             findBeats(s);
             s.h->model->player().setPitch(PitchOffset{-12, -50});
             s.h->model->toggleTrackList();
             QTest::qWait(400);
             s.window->resize(MainPlayerView::kMinimumPlayerWidth, s.window->height());
             return nullptr;
         }},
        {QStringLiteral("notes-chord"),
         [](Scene& s) {
             showNotes(s);
             return nullptr;
         }},
        {QStringLiteral("notes-transposed"),
         [](Scene& s) {
             showNotes(s);
             s.h->model->player().setPitch(PitchOffset{2, 0});
             return nullptr;
         }},
        {QStringLiteral("notes-tone"),
         [](Scene& s) {
             // 35 cents above the recording's own A: 432 × 2^(0.35/12) is about 440.8 Hz, so the
             // tone lies clearly off the note's centre.
             showNotes(s, {69.35});
             return nullptr;
         }},
        {QStringLiteral("notes-key-menu"),
         [](Scene& s) -> QWidget* {
             showNotes(s);
             // B minor, the relative minor of the detected D major, is chosen by hand here, so the
             // menu opens on a key other than the detected one.
             s.h->model->trackKey().setKey(MusicalKey{11, MusicalKey::Mode::minor});
             auto* panel = s.view->notesPanel();
             // popup() returns at once, where exec() would wait for a choice and the picture would
             // never be taken. It expects global coordinates; the menu opens 2 pixels below the
             // button.
             panel->keyMenu()->popup(
                 panel->keyButton()->mapToGlobal(QPoint(0, panel->keyButton()->height() + 2)));
             return panel->keyMenu();
         }},
        {QStringLiteral("track-list-hidden"),
         [](Scene& s) {
             s.load(true);
             s.h->model->toggleTrackList();
             return nullptr;
         }},
        {QStringLiteral("focus-equaliser"),
         [](Scene& s) -> QWidget* {
             // "Equaliser…" on a track heard without its centre: the switch focused.
             s.load(true);
             s.h->model->player().setFocus(FocusMode::withoutCentre);
             s.h->model->player().setEqualiserGain(2, 4.5);
             s.view->showEqualiser();
             return s.view->focusControl()->popover();
         }},
        {QStringLiteral("focus-narrowest"),
         [](Scene& s) {
             s.load(true);
             // Focus, equaliser gain and a long pitch offset are all set, to test the narrowest
             // width with these readouts changed from their defaults.
             s.h->model->player().setFocus(FocusMode::withoutCentre);
             s.h->model->player().setEqualiserGain(0, -6);
             s.h->model->player().setPitch(PitchOffset{-12, -50});
             s.h->model->toggleTrackList();
             QTest::qWait(400);
             s.window->resize(MainPlayerView::kMinimumPlayerWidth, s.window->height());
             return nullptr;
         }},
    };

    bool ok = true;
    for (const auto& [paletteName, palette] : {std::pair{QStringLiteral("light"), light},
                                               std::pair{QStringLiteral("dark"), darkPalette()}}) {
        // Set before any Scene exists, so the widgets are built with this palette from the start.
        QApplication::setPalette(palette);
        for (const auto& [name, setup] : states) {
            Scene scene;
            // The first wait gives the setup a finished layout, which scenes that compute mouse
            // positions need; the second lets the setup's own changes finish.
            settle();
            QWidget* popup = setup(scene);
            settle();
            // save() runs even after an earlier failure, so one unwritable picture does not stop
            // the others; it only turns the exit code into 1.
            ok &= save(capture(scene, popup),
                       out.filePath(QStringLiteral("%1-%2.png").arg(name, paletteName)));
        }
    }
    return ok ? 0 : 1;
}
