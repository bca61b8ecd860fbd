// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "loop/SpeedTrainer.h"

#include <QDialog>

class QDoubleSpinBox;
class QPushButton;
class QSpinBox;

namespace lentara {

// "Speed Trainer": the start speed, the step (0.01–0.25), the passes per step (1–20) and the
// target speed, with Start, Stop and Cancel. accepted() with result() Start or Stop. Main thread.
class SpeedTrainerDialog : public QDialog {
    Q_OBJECT

public:
    enum Choice { start = QDialog::Accepted, stop = 2 };

    SpeedTrainerDialog(const SpeedTrainer& plan, bool training, QWidget* parent = nullptr);

    SpeedTrainer plan() const;
    QDoubleSpinBox* startSpeedBox() const { return m_start; }
    QDoubleSpinBox* stepBox() const { return m_step; }
    QSpinBox* passesBox() const { return m_passes; }
    QDoubleSpinBox* targetSpeedBox() const { return m_target; }
    QPushButton* startButton() const { return m_startButton; }
    QPushButton* stopButton() const { return m_stopButton; }

private:
    QDoubleSpinBox* m_start;
    QDoubleSpinBox* m_step;
    QSpinBox* m_passes;
    QDoubleSpinBox* m_target;
    QPushButton* m_startButton;
    QPushButton* m_stopButton;
};

} // namespace lentara
