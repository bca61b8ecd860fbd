// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QComboBox;
class QLabel;

namespace lentara {

class PlayerViewModel;
class SwitchButton;

// The content of the settings window: skip interval, speed step, slow-down quality and resume,
// each written through to the preferences at once, with no OK or Cancel. Takes the model rather
// than the preferences alone because a quality change is applied to the loaded track through the
// player. Follows changes made elsewhere. Main thread only.
class SettingsView : public QWidget {
    Q_OBJECT

public:
    // Points.
    static constexpr int kWidth = 420;

    explicit SettingsView(PlayerViewModel& model, QWidget* parent = nullptr);

    QComboBox* skipIntervalPicker() const { return m_skipInterval; }
    QComboBox* speedStepPicker() const { return m_speedStep; }
    QComboBox* pitchAlgorithmPicker() const { return m_pitchAlgorithm; }
    SwitchButton* restorePositionSwitch() const { return m_restorePosition; }
    // The four explanatory lines, in section order.
    QList<QLabel*> captions() const { return m_captions; }

    // "Used by ← and → and the transport buttons. Shift+← and Shift+→ always move 60 seconds."
    static QString skipIntervalCaption();
    // "Remembers a position per file, for the 25 most recent files."
    static QString restorePositionCaption();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void applyColors();
    QWidget* addSection(const QString& label, QWidget* control, const QString& caption);

    PlayerViewModel& m_model;
    QComboBox* m_skipInterval;
    QComboBox* m_speedStep;
    QComboBox* m_pitchAlgorithm;
    SwitchButton* m_restorePosition;
    QList<QLabel*> m_captions;
    QList<QLabel*> m_labels;
    QList<QWidget*> m_sections;
};

} // namespace lentara
