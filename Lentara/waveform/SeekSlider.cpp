// SPDX-License-Identifier: GPL-3.0-or-later
#include "waveform/SeekSlider.h"

#include "AudioPlayerController.h"
#include "beats/TrackGrid.h"
#include "loop/LoopController.h"
#include "loop/LoopRangeParser.h"
#include "markers/TrackMarkers.h"
#include "time/SeekMath.h"
#include "time/TimeFormatting.h"
#include "waveform/TrackWaveform.h"
#include "waveform/WaveformSlider.h"
#include "widgets/Theme.h"

#include <QAccessible>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProxyStyle>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace lentara {
namespace {

// A click on the groove moves the thumb there and starts a drag, instead of paging.
class JumpToClickStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    // The hint's value is a mask of the mouse buttons that set the position directly. Other hints
    // go to the application's style unchanged.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_Slider_AbsoluteSetButtons) {
            return Qt::LeftButton;
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// Rounds to the nearest step, so 2.3456 s becomes 2346.
int toSteps(double seconds) {
    return static_cast<int>(std::lround(seconds * SeekSlider::kStepsPerSecond));
}

} // namespace

// Builds the slider and labels first, since applyColours() and refresh() use them through their
// pointers; the closing refresh() shows the player's present state without waiting for a signal.
SeekSlider::SeekSlider(AudioPlayerController& player, QWidget* parent)
    : QWidget(parent)
    , m_player(player) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);

    m_slider = new WaveformSlider(kStepsPerSecond, this);
    // Without a base style argument: the proxy follows the application style and owns none.
    auto* style = new JumpToClickStyle;
    // QWidget::setStyle() takes no ownership, so the slider is made the parent and deletes the
    // style with itself.
    style->setParent(m_slider);
    m_slider->setStyle(style);
    // Arrow keys skip through the window's commands; the slider never takes the focus.
    m_slider->setFocusPolicy(Qt::NoFocus);
    // Before the name: naming a widget may already create and cache its accessible element.
    Theme::setAccessibleValue(m_slider, QAccessible::Slider, TimeFormatting::clock(0, false));
    m_slider->setAccessibleName(QStringLiteral("Playback position"));
    column->addWidget(m_slider);

    auto* texts = new QHBoxLayout;
    texts->setContentsMargins(2, 0, 2, 0);
    m_positionLabel = new QLabel(this);
    m_remainingLabel = new QLabel(this);
    for (auto* label : {m_positionLabel, m_remainingLabel}) {
        label->setFont(Theme::caption2());
        // The slider carries the value for assistive technology.
        label->setAccessibleName(QString());
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    texts->addWidget(m_positionLabel);
    texts->addStretch(1);
    texts->addWidget(m_remainingLabel);
    column->addLayout(texts);
    applyColours();

    connect(m_slider, &QSlider::sliderPressed, this, [this] { handleEditingChanged(true); });
    connect(m_slider, &QSlider::sliderReleased, this, [this] { handleEditingChanged(false); });
    // The cast comes before the division to keep the fraction: 1234 steps are 1.234 s, not 1 s.
    connect(m_slider, &QSlider::sliderMoved, this,
            [this](int steps) { setScrubValue(static_cast<double>(steps) / kStepsPerSecond); });

    connect(&m_player, &AudioPlayerController::currentTimeChanged, this, &SeekSlider::refresh);
    connect(&m_player, &AudioPlayerController::durationChanged, this, &SeekSlider::refresh);
    // refreshLoop() hands the duration to the slider along with the loop, so it has to run again
    // when the duration changes.
    connect(&m_player, &AudioPlayerController::durationChanged, this, &SeekSlider::refreshLoop);
    connect(&m_player, &AudioPlayerController::loadStateChanged, this, &SeekSlider::refresh);
    refresh();
}

QSlider* SeekSlider::slider() const {
    return m_slider;
}

void SeekSlider::setWaveform(TrackWaveform& waveform) {
    // The lambda refers to the waveform by reference. That holds because the connection ends with
    // its sender.
    auto show = [this, &waveform] { m_slider->setPeaks(&waveform.peaks(), waveform.revision()); };
    connect(&waveform, &TrackWaveform::changed, m_slider, show);
    // QObject emits this from its own destructor, when the TrackWaveform part is already gone, so
    // the handler only clears the slider and reads nothing from the waveform.
    connect(&waveform, &QObject::destroyed, m_slider, [this] { m_slider->setPeaks(nullptr, 0); });
    show();
}

// Follows the same pattern as setWaveform(): push the current grid at once, again on each change,
// and clear it when the source is destroyed.
void SeekSlider::setGrid(TrackGrid& grid) {
    auto show = [this, &grid] { m_slider->setBeatGrid(grid.grid()); };
    connect(&grid, &TrackGrid::gridChanged, m_slider, show);
    connect(&grid, &QObject::destroyed, m_slider, [this] { m_slider->setBeatGrid(std::nullopt); });
    show();
}

// Call once: each call adds connections and removes none, so a second one would apply drags and
// open menus twice.
void SeekSlider::setLoop(LoopController& loop) {
    m_loop = &loop;
    connect(&loop, &LoopController::loopChanged, this, &SeekSlider::refreshLoop);
    // Dragged brackets land on the beats of the loop's grid.
    connect(&loop, &LoopController::beatGridChanged, m_slider,
            [this, &loop] { m_slider->setSnapGrid(loop.beatGrid()); });
    // The signal reports only later changes, so the present grid is passed on here.
    m_slider->setSnapGrid(loop.beatGrid());
    // The pointer is cleared before refreshLoop(), which would otherwise read through it; with
    // null it shows no loop.
    connect(&loop, &QObject::destroyed, this, [this] {
        m_loop = nullptr;
        refreshLoop();
    });
    // The slider only reports the dragged range. The controller applies it, and its loopChanged
    // signal leads back to refreshLoop().
    connect(m_slider, &WaveformSlider::loopDragged, this, [this](const LoopRange& range) {
        if (m_loop)
            m_loop->setRange(range);
    });
    connect(m_slider, &WaveformSlider::loopPreviewChanged, this, &SeekSlider::loopPreviewChanged);
    m_slider->setContextMenuPolicy(Qt::CustomContextMenu);
    // exec() waits until the menu closes, and the unique_ptr deletes it afterwards. This
    // connection also opens the marker menu, as menuAt() chooses between the two. Without a menu
    // to show nothing happens.
    connect(m_slider, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (auto menu = menuAt(pos))
            menu->exec(m_slider->mapToGlobal(pos));
    });
    refreshLoop();
}

// Builds a new menu on each call and leaves opening it to the caller. The time is worked out once
// and copied into the actions, so playback or a change of view while the menu is open does not
// move the chosen point.
std::unique_ptr<QMenu> SeekSlider::loopMenu(QPoint pos) {
    if (!m_loop)
        return nullptr;
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("seekSliderLoopMenu"));
    const bool ready = m_player.loadState().isReady();
    // The time at the middle of the pointer's pixel, on a step the pixel tells apart.
    const double here = m_slider->snapped(m_slider->secondsAt(pos.x() + 0.5));
    LoopController* loop = m_loop;
    auto* start = menu->addAction(QStringLiteral("Set Loop Start Here"));
    // The controller is the connection's context, so the action does nothing if the controller is
    // destroyed while the menu is open.
    connect(start, &QAction::triggered, loop, [loop, here] { loop->setStartAt(here); });
    auto* end = menu->addAction(QStringLiteral("Set Loop End Here"));
    connect(end, &QAction::triggered, loop, [loop, here] { loop->setEndAt(here); });
    menu->addSeparator();
    auto* clear = menu->addAction(QStringLiteral("Clear Loop"));
    connect(clear, &QAction::triggered, loop, &LoopController::clear);
    start->setEnabled(ready);
    end->setEnabled(ready);
    // Clearing needs an existing range, whether or not the loop is switched on.
    clear->setEnabled(ready && loop->loop().has_value());
    return menu;
}

// Like setLoop(), adds connections without removing earlier ones, so call it once.
void SeekSlider::setMarkers(TrackMarkers& markers) {
    m_markers = &markers;
    connect(&markers, &TrackMarkers::changed, this, &SeekSlider::refreshMarkers);
    connect(&markers, &QObject::destroyed, this, [this] {
        m_markers = nullptr;
        refreshMarkers();
    });
    // The index needs no translation: refreshMarkers() passes the flags in list order, so the
    // slider and TrackMarkers count alike.
    connect(m_slider, &WaveformSlider::markerDragged, this, [this](int index, double seconds) {
        if (m_markers)
            m_markers->move(index, seconds);
    });
    connect(m_slider, &WaveformSlider::markerRenamed, this, [this](int index, const QString& name) {
        if (m_markers)
            m_markers->rename(index, name);
    });
    connect(&markers, &TrackMarkers::renameRequested, m_slider, &WaveformSlider::beginRename);
    refreshMarkers();
}

// Rebuilds all flags from the list. Without markers the empty vector removes those on show.
void SeekSlider::refreshMarkers() {
    std::vector<MarkerFlagPainter::Flag> flags;
    if (m_markers) {
        const MarkerList& list = m_markers->list();
        for (int i = 0; i < list.size(); ++i)
            flags.push_back({list.at(i).seconds, list.displayName(i)});
    }
    m_slider->setMarkers(std::move(flags));
}

// A flag under the pointer wins over the groove. Elsewhere the loop menu is extended, so without a
// loop controller there is no "Add Marker Here" either and the result is null.
std::unique_ptr<QMenu> SeekSlider::menuAt(QPoint pos) {
    if (m_markers) {
        if (const auto marker = m_slider->markerAt(QPointF(pos))) {
            auto menu = std::make_unique<QMenu>();
            menu->setObjectName(QStringLiteral("markerMenu"));
            const int index = *marker;
            auto* rename = menu->addAction(QStringLiteral("Rename Marker\u2026"));
            // Only opens the in-place editor; the new name comes back through markerRenamed.
            connect(rename, &QAction::triggered, m_slider,
                    [this, index] { m_slider->beginRename(index); });
            TrackMarkers* markers = m_markers;
            auto* remove = menu->addAction(QStringLiteral("Delete Marker"));
            connect(remove, &QAction::triggered, markers,
                    [markers, index] { markers->remove(index); });
            return menu;
        }
    }
    auto menu = loopMenu(pos);
    if (menu && m_markers) {
        // Computed the same way as in loopMenu(), so a marker and a loop bound set from the same
        // point get the same time.
        const double here = m_slider->snapped(m_slider->secondsAt(pos.x() + 0.5));
        TrackMarkers* markers = m_markers;
        menu->addSeparator();
        auto* add = menu->addAction(QStringLiteral("Add Marker Here"));
        // Greyed out rather than left out when the list is full, so the menu keeps its shape.
        add->setEnabled(m_player.loadState().isReady() && !markers->list().isFull());
        connect(add, &QAction::triggered, markers, [markers, here] { markers->addAt(here); });
    }
    return menu;
}

// Also runs after the controller is gone: a null m_loop gives no range and "off", which clears
// both the groove and the description.
void SeekSlider::refreshLoop() {
    const std::optional<LoopRange> range = m_loop ? m_loop->loop() : std::nullopt;
    const bool on = m_loop && m_loop->isEnabled();
    m_slider->setLoop(range, on, m_player.duration());
    // Assistive technology hears the loop with the position.
    m_slider->setAccessibleDescription(
        range ? QStringLiteral("Loop %1, %2")
                    .arg(LoopRangeParser::name(*range),
                         on ? QStringLiteral("on") : QStringLiteral("off"))
              : QString());
}

double SeekSlider::upperBound() const {
    const double duration = m_player.duration();
    return SeekMath::isKnownDuration(duration) ? duration : 1.0;
}

double SeekSlider::displayedValue() const {
    double value = m_isScrubbing ? m_scrubValue : m_player.currentTime();
    // Must come before the limits. std::max(NaN, 0.0) returns NaN and std::min(upper, NaN) then
    // returns the upper bound, so the thumb would jump to the end.
    if (std::isnan(value)) {
        value = 0;
    }
    // With a duration of 180, a value of 200 gives 180 and -3 gives 0.
    return std::min(upperBound(), std::max(value, 0.0));
}

void SeekSlider::handleEditingChanged(bool editing) {
    if (editing) {
        // A repeated begin must not get through: the player is paused by now, so
        // m_wasPlayingBeforeScrub would be overwritten with false and playback would not resume.
        if (m_isScrubbing) {
            return;
        }
        // Read before the pause below, which changes the answer.
        m_wasPlayingBeforeScrub = m_player.isPlaying();
        m_scrubValue = m_player.currentTime();
        m_isScrubbing = true;
        m_player.beginScrubbing();
        if (m_wasPlayingBeforeScrub) {
            m_player.pause();
        }
        // A click on the groove has already moved the thumb before the press is reported.
        if (m_slider->isSliderDown()) {
            // Replaces the player's time taken above: a thumb at 42500 steps scrubs to 42.5 s at
            // once. When no button holds the slider, the player's time stands.
            setScrubValue(static_cast<double>(m_slider->sliderPosition()) / kStepsPerSecond);
        }
    } else {
        // A release without a matching begin must not seek to an old scrub value.
        if (!m_isScrubbing) {
            return;
        }
        // Cleared before the player is told, so any refresh during endScrubbing() already follows
        // the player instead of the scrub value.
        m_isScrubbing = false;
        m_player.endScrubbing(m_scrubValue, m_wasPlayingBeforeScrub);
    }
    refresh();
}

// Outside a drag the value is stored and previewed, but displayedValue() keeps following the
// player.
void SeekSlider::setScrubValue(double seconds) {
    m_scrubValue = seconds;
    m_player.previewScrub(seconds);
    refresh();
}

// Brings the slider, both texts and the accessible value in line with the player. Safe to call
// repeatedly, as it only reads the player's state.
void SeekSlider::refresh() {
    const double duration = m_player.duration();
    const double value = displayedValue();
    {
        // Otherwise setRange() and setValue() would announce changes the user did not make.
        const QSignalBlocker blocker(m_slider);
        // Set before the value, which QSlider limits to the current range: with an old range of 60
        // s, a position of 90 s would stop at 60000 steps.
        m_slider->setRange(0, toSteps(upperBound()));
        // During a drag the thumb belongs to the pointer and must not be pulled back.
        if (!m_slider->isSliderDown()) {
            m_slider->setValue(toSteps(value));
        }
    }
    m_slider->setEnabled(m_player.loadState().isReady());
    // The clock rather than the slider's millisecond steps.
    Theme::setAccessibleValue(m_slider, QAccessible::Slider,
                              TimeFormatting::clock(value, duration >= 3600));
    // Hours depend on the duration, not the position, so the format does not change midway through
    // a long track.
    m_positionLabel->setText(TimeFormatting::clock(value, TimeFormatting::needsHours(duration)));
    m_remainingLabel->setText(TimeFormatting::remaining(value, duration));
}

void SeekSlider::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The label colours are computed from this widget's palette and set explicitly, so they have
    // to be worked out again when it changes.
    if (event->type() == QEvent::PaletteChange) {
        applyColours();
    }
}

void SeekSlider::applyColours() {
    for (auto* label : {m_positionLabel, m_remainingLabel}) {
        Theme::setTextColor(label, Theme::foreground(palette(), Theme::Foreground::tertiary));
    }
}

} // namespace lentara
