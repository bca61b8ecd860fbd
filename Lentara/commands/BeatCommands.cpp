// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/BeatCommands.h"

#include "PlayerViewModel.h"
#include "beats/BeatCorrections.h"
#include "commands/PlayerCommands.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

namespace lentara {

// The model is kept by reference and must outlive this object. The signals are connected before
// any menu item exists, so refresh() has to cope with missing items.
BeatCommands::BeatCommands(PlayerViewModel& model, QObject* parent)
    : QObject(parent)
    , m_model(model) {
    connect(&m_model.grid(), &TrackGrid::gridChanged, this, &BeatCommands::refresh);
    connect(&m_model, &PlayerViewModel::followsTrackChanged, this, &BeatCommands::refresh);
}

void BeatCommands::addFollowTrack(QMenu* menu) {
    // The reason an item is off shows as its tooltip.
    menu->setToolTipsVisible(true);
    m_follow = PlayerCommands::addCommand(menu, QStringLiteral("followTrack"),
                                          QStringLiteral("Follow Track"),
                                          {QKeySequence(Qt::SHIFT | Qt::Key_M)});
    m_follow->setCheckable(true);
    // triggered comes from activating the item, not from setChecked(), so refresh() can set the
    // check without calling back into the model.
    connect(m_follow, &QAction::triggered, this, [this](bool checked) {
        m_model.setFollowsTrack(checked);
        // A change the model refuses leaves the check as it was.
        refresh();
    });
    refresh();
}

void BeatCommands::addTapTempo(QMenu* menu) {
    auto* tap = PlayerCommands::addCommand(menu, QStringLiteral("tapTempo"),
                                           QStringLiteral("Tap Tempo"), {QKeySequence(Qt::Key_T)});
    // Goes straight to the grid, and the action is not stored, so refresh() never disables it.
    connect(tap, &QAction::triggered, &m_model.grid(), &TrackGrid::tap);
}

void BeatCommands::addCorrections(QMenu* menu) {
    menu->setToolTipsVisible(true);
    auto& grid = m_model.grid();
    // The member pointer lets one loop create and connect all three items; a command added here
    // must be a TrackGrid method without arguments or result.
    struct Item {
        const char* name;
        const char* title;
        void (TrackGrid::*command)();
    };
    const Item items[] = {
        {"halfTempo", "Half Tempo", &TrackGrid::halfTempo},
        {"doubleTempo", "Double Tempo", &TrackGrid::doubleTempo},
        {"barStartsHere", "Bar Starts Here", &TrackGrid::barStartsHere},
    };
    for (const Item& item : items) {
        auto* action = PlayerCommands::addCommand(menu, QString::fromLatin1(item.name),
                                                  QString::fromLatin1(item.title));
        connect(action, &QAction::triggered, &grid, item.command);
        m_corrections << action;
    }
    m_meterMenu = menu->addMenu(QStringLiteral("Time Signature"));
    m_meterMenu->setObjectName(QStringLiteral("timeSignatureMenu"));
    m_meterMenu->setToolTipsVisible(true);
    // The entry that opens the submenu joins the corrections, so it is switched on and off
    // together with the items inside.
    m_corrections << m_meterMenu->menuAction();
    // An action group is exclusive by default: checking one meter unchecks the others.
    m_meterGroup = new QActionGroup(this);
    for (const auto meter :
         {BeatGrid::Meter::fourFour, BeatGrid::Meter::threeFour, BeatGrid::Meter::sixEight}) {
        auto* item = PlayerCommands::addCommand(
            m_meterMenu, QStringLiteral("timeSignature ") + meterName(meter), meterName(meter));
        item->setCheckable(true);
        // refresh() compares this number with the grid's meter to find the item to check.
        item->setData(static_cast<int>(meter));
        m_meterGroup->addAction(item);
        connect(item, &QAction::triggered, this, [this, meter] {
            m_model.grid().setMeter(meter);
            // Qt has already checked the clicked item; this sets the check from the grid's actual
            // meter.
            refresh();
        });
        m_corrections << item;
    }
    refresh();
}

// Copies state from the model to the actions, never back. It may run before any add method: null
// pointers are skipped and an empty list does nothing.
void BeatCommands::refresh() {
    const TrackGrid& grid = m_model.grid();
    const bool unsteady = grid.noSteadyBeat();
    // With an empty reason Qt falls back to a tooltip made from the action's text.
    const QString reason = unsteady ? noSteadyBeatReason : QString();
    if (m_follow) {
        m_follow->setChecked(m_model.followsTrack());
        m_follow->setEnabled(!unsteady);
        m_follow->setToolTip(reason);
    }
    // Separate from the steadiness test: a track that has no grid but is not reported as unsteady
    // keeps Follow Track enabled while the corrections are off.
    const bool hasGrid = grid.grid().has_value();
    for (auto* item : m_corrections) {
        item->setEnabled(hasGrid);
        item->setToolTip(reason);
    }
    if (m_meterGroup) {
        const int meter = static_cast<int>(grid.meter());
        for (auto* item : m_meterGroup->actions())
            item->setChecked(item->data().toInt() == meter);
    }
}

} // namespace lentara
