#pragma once

#include <QWidget>

namespace lentara {

class PlayerViewModel;

// The compact metronome control of the main window: symbol and tempo, accented while running,
// bouncing on every beat. A click opens the metronome popover below it; it never starts or stops
// the metronome itself. Main thread only.
class MetronomeControl : public QWidget {
    Q_OBJECT

public:
    explicit MetronomeControl(PlayerViewModel& model, QWidget* parent = nullptr);

private:
    PlayerViewModel& m_model;
};

} // namespace lentara
