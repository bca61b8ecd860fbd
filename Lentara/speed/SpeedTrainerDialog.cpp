// SPDX-License-Identifier: GPL-3.0-or-later
#include "speed/SpeedTrainerDialog.h"

#include "time/PlaybackSpeed.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace lentara {

namespace {

// Shows a form for editing a speed ramp and hands the edited plan back to the caller. The
// constructor fills four inputs from a normalized copy of the given plan, then links the start and
// target boxes so that moving one past the other drags the other along. The buttons close the
// dialog with different result codes. The edits live in the boxes themselves, and plan() reads
// them from there on each call.
QDoubleSpinBox* speedBox(double value, QWidget* parent) {
    auto* box = new QDoubleSpinBox(parent);
    box->setRange(PlaybackSpeed::minimum, PlaybackSpeed::maximum);
    box->setSingleStep(0.05);
    box->setDecimals(2);
    box->setSuffix(QStringLiteral("\u00D7"));
    box->setValue(value);
    return box;
}

} // namespace

SpeedTrainerDialog::SpeedTrainerDialog(const SpeedTrainer& plan, bool training, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Speed Trainer"));
    const SpeedTrainer p = plan.normalized();
    auto* column = new QVBoxLayout(this);
    auto* intro = new QLabel(
        QStringLiteral("The loop starts slow and speeds up as you play it: after every few "
                       "passes the speed rises by the step, up to the target."),
        this);
    intro->setWordWrap(true);
    column->addWidget(intro);

    auto* form = new QFormLayout;
    m_start = speedBox(p.startSpeed, this);
    m_start->setAccessibleName(QStringLiteral("Start speed"));
    form->addRow(QStringLiteral("Start at:"), m_start);
    m_step = new QDoubleSpinBox(this);
    m_step->setRange(SpeedTrainer::minimumStep, SpeedTrainer::maximumStep);
    m_step->setSingleStep(0.01);
    m_step->setDecimals(2);
    m_step->setPrefix(QStringLiteral("+"));
    m_step->setSuffix(QStringLiteral("\u00D7"));
    m_step->setValue(p.step);
    m_step->setAccessibleName(QStringLiteral("Step"));
    form->addRow(QStringLiteral("Raise by:"), m_step);
    m_passes = new QSpinBox(this);
    m_passes->setRange(SpeedTrainer::minimumPassesPerStep, SpeedTrainer::maximumPassesPerStep);
    m_passes->setValue(p.passesPerStep);
    m_passes->setSuffix(QStringLiteral(" passes"));
    m_passes->setAccessibleName(QStringLiteral("Passes per step"));
    form->addRow(QStringLiteral("After every:"), m_passes);
    m_target = speedBox(p.targetSpeed, this);
    m_target->setAccessibleName(QStringLiteral("Target speed"));
    form->addRow(QStringLiteral("Up to:"), m_target);
    column->addLayout(form);
    // The target never below the start.
    connect(m_start, &QDoubleSpinBox::valueChanged, this, [this](double value) {
        // Raising the start to 1.20 over a target of 1.00 pulls the target up to 1.20. That runs
        // the target's own handler, which finds the start equal rather than greater and does
        // nothing, so the two handlers cannot chase each other.
        if (m_target->value() < value)
            m_target->setValue(value);
    });
    // Both links are made after the boxes have been filled, so setting the initial values does not
    // set them off.
    connect(m_target, &QDoubleSpinBox::valueChanged, this, [this](double value) {
        if (m_start->value() > value)
            m_start->setValue(value);
    });

    auto* buttons = new QDialogButtonBox(this);
    m_startButton = buttons->addButton(QStringLiteral("Start"), QDialogButtonBox::AcceptRole);
    m_stopButton = buttons->addButton(QStringLiteral("Stop Trainer"), QDialogButtonBox::ActionRole);
    m_stopButton->setEnabled(training);
    buttons->addButton(QDialogButtonBox::Cancel);
    m_startButton->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // An ActionRole button triggers neither accepted() nor rejected() of the button box, so Stop
    // closes the dialog itself, with a code apart from Accepted (1) and Rejected (0).
    connect(m_stopButton, &QPushButton::clicked, this, [this] { done(stop); });
    column->addWidget(buttons);
}

// The values are passed by position, and the first and last are both speeds, so a swap of the two
// would still compile.
SpeedTrainer SpeedTrainerDialog::plan() const {
    return SpeedTrainer{m_start->value(), m_step->value(), m_passes->value(), m_target->value()}
        .normalized();
}

} // namespace lentara
