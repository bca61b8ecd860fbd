// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QVariantAnimation;

namespace lentara {

class JumpToField;
class LoopReadout;
class PlayerViewModel;
class SeekSlider;
class PitchControl;
class SpeedControl;
class TransportControls;

// A one-line text that elides in the given place instead of growing.
class ElidedLabel : public QWidget {
    Q_OBJECT

public:
    explicit ElidedLabel(Qt::TextElideMode mode, QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    void setText(const QString& text);
    void setColor(const QColor& color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::TextElideMode m_mode;
    QString m_text;
    QColor m_color;
};

// A symbol of Theme at a fixed size in one colour.
class SymbolView : public QWidget {
    Q_OBJECT

public:
    SymbolView(const QString& name, qreal size, QWidget* parent = nullptr);

    void setColor(const QColor& color);
    const QColor& color() const { return m_color; }
    // Line weight relative to the regular symbol.
    void setWeight(qreal weight);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    qreal m_size;
    qreal m_weight = 1;
    QColor m_color;
};

// The face shown while no track is set: the waveform, the drop invitation, the open link and the
// accepted formats. The waveform turns to the accent colour while a drag hovers over the window.
class EmptyStateView : public QWidget {
    Q_OBJECT

public:
    EmptyStateView(std::function<void()> onOpen, QWidget* parent = nullptr);

    void setDropTargeted(bool targeted);
    bool isDropTargeted() const { return m_isDropTargeted; }

    SymbolView* symbol() const { return m_symbol; }
    QPushButton* openButton() const { return m_open; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColours();

    bool m_isDropTargeted = false;
    SymbolView* m_symbol;
    QLabel* m_headline;
    QPushButton* m_open;
    QLabel* m_formats;
};

// The big clock: position, "/" and the total length or the time remaining. A click switches
// between total and remaining (the caller persists the choice).
class TimeReadout : public QWidget {
    Q_OBJECT

public:
    explicit TimeReadout(QWidget* parent = nullptr);

    void setTimes(double current, double duration);
    void setShowsRemaining(bool showsRemaining);
    bool showsRemaining() const { return m_showsRemaining; }

    QString currentText() const;
    QString rightText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    // The user asks to switch; the owner writes the preference, which comes back through
    // setShowsRemaining().
    void toggleRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void refreshTexts();

    double m_current = 0;
    double m_duration = 0;
    bool m_showsRemaining = false;
    bool m_pressed = false;
};

// The small button at the window's top corner that shows or hides the track list.
class TrackListToggle : public QAbstractButton {
    Q_OBJECT

public:
    explicit TrackListToggle(QWidget* parent = nullptr);

    void setShowing(bool showing);
    bool isShowing() const { return m_isShowing; }
    bool isHovering() const { return m_isHovering; }

    QSize sizeHint() const override { return {22, 20}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_isShowing = false;
    bool m_isHovering = false;
};

// The one-line status under the controls: a failed load, else a jump error, else a transient
// notice, else nothing (the line keeps its height).
class StatusLine : public QWidget {
    Q_OBJECT

public:
    enum class Kind { none, failure, jumpError, notice };

    explicit StatusLine(QWidget* parent = nullptr);

    void setContent(Kind kind, const QString& text);
    Kind kind() const { return m_kind; }
    const QString& text() const { return m_text; }
    QString symbol() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind m_kind = Kind::none;
    QString m_text;
    qreal m_opacity = 1;
    QVariantAnimation* m_fade;
};

// The dashed accent outline shown while a drag of files hovers over the window; fades in and out
// and lets every event through.
class DropHighlight : public QWidget {
    Q_OBJECT

public:
    explicit DropHighlight(QWidget* parent = nullptr);

    void setShown(bool shown);
    bool isShown() const { return m_shown; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_shown = false;
    qreal m_opacity = 0;
    QVariantAnimation* m_fade;
};

// The whole content of the main window: the empty state or the loaded player, the track list on
// the trailing side while it is shown, the corner control, the drop target and its highlight.
// Keeps the window title and the window's file in step with the track. Main thread only.
class MainPlayerView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMinimumPlayerWidth = 560;
    static constexpr int kIdealPlayerWidth = 600;
    static constexpr int kMinimumHeight = 240;
    static constexpr int kIdealHeight = 260;
    static constexpr int kMaximumHeight = 400;
    // Trailing padding of the corner control while the track list is shown.
    static constexpr int kCornerInsetWithList = 246;
    static constexpr int kCornerInset = 10;

    explicit MainPlayerView(PlayerViewModel& model, QWidget* parent = nullptr);

    bool isDropTargeted() const { return m_isDropTargeted; }
    // The title the window should show: the track's file name, else "Lentara".
    QString windowTitleText() const;
    // Whether the loaded player (not the empty state) is the face shown.
    bool showsLoadedPlayer() const;

    EmptyStateView* emptyState() const { return m_emptyState; }
    ElidedLabel* titleLabel() const { return m_title; }
    ElidedLabel* subtitleLabel() const { return m_subtitle; }
    SpeedControl* speedControl() const { return m_speed; }
    PitchControl* pitchControl() const { return m_pitch; }
    TimeReadout* timeReadout() const { return m_timeReadout; }
    SeekSlider* seekSlider() const { return m_seekSlider; }
    TransportControls* transportControls() const { return m_transport; }
    JumpToField* jumpToField() const { return m_jumpField; }
    LoopReadout* loopReadout() const { return m_loopReadout; }
    StatusLine* statusLine() const { return m_status; }
    TrackListToggle* trackListToggle() const { return m_toggle; }
    // The metronome control in the corner (no track) or in the header (a track).
    QWidget* cornerMetronome() const { return m_cornerMetronome; }
    QWidget* headerMetronome() const { return m_headerMetronome; }
    // The divider and the track list panel; hidden while the list is off.
    QWidget* trackListArea() const { return m_trackListArea; }
    DropHighlight* dropHighlight() const { return m_dropHighlight; }

    // Opens the popover of the metronome control on screen (corner or header) for the keyboard.
    void showMetronomeControls();

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool event(QEvent* event) override;

private:
    QWidget* buildLoadedPlayer();
    void setDropTargeted(bool targeted);
    void updateTrack();
    void updateWindowTitle();
    void updateStatus();
    void updateTrackList(bool animated);
    void placeOverlays();
    void openWithPanel();

    PlayerViewModel& m_model;
    bool m_isDropTargeted = false;

    QStackedWidget* m_playerArea;
    EmptyStateView* m_emptyState;
    QWidget* m_loadedPlayer = nullptr;
    ElidedLabel* m_title = nullptr;
    ElidedLabel* m_subtitle = nullptr;
    SpeedControl* m_speed = nullptr;
    PitchControl* m_pitch = nullptr;
    QWidget* m_headerMetronome = nullptr;
    TimeReadout* m_timeReadout = nullptr;
    SeekSlider* m_seekSlider = nullptr;
    TransportControls* m_transport = nullptr;
    JumpToField* m_jumpField = nullptr;
    LoopReadout* m_loopReadout = nullptr;
    StatusLine* m_status = nullptr;

    QWidget* m_trackListArea = nullptr;
    QVariantAnimation* m_trackListAnimation;
    QWidget* m_cornerMetronome;
    TrackListToggle* m_toggle;
    DropHighlight* m_dropHighlight;
};

} // namespace lentara
