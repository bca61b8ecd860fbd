// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/FocusCommands.h"

#include "PlayerViewModel.h"
#include "commands/PlayerCommands.h"
#include "focus/FocusChoice.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

namespace lentara {

// The constructor only subscribes, since the items do not exist until addTo() makes them. Each of
// the three signals leads to refresh(), which reads the whole state from the player again and
// keeps no copy here.
FocusCommands::FocusCommands(PlayerViewModel& model, QObject* parent)
    : QObject(parent)
    , m_model(model) {
    auto& player = m_model.player();
    connect(&player, &AudioPlayerController::loadStateChanged, this, &FocusCommands::refresh);
    connect(&player, &AudioPlayerController::focusChanged, this, &FocusCommands::refresh);
    connect(&player, &AudioPlayerController::channelContentChanged, this, &FocusCommands::refresh);
}

void FocusCommands::addTo(QMenu* menu) {
    m_menu = menu->addMenu(QStringLiteral("Focus"));
    m_menu->setObjectName(QStringLiteral("focusMenu"));
    // The reason an item is off shows as its tooltip.
    m_menu->setToolTipsVisible(true);
    m_group = new QActionGroup(this);
    // With ExclusiveOptional, choosing the checked item unchecks it before triggered is emitted,
    // so the handler calls refresh() to put the mark back from player.focus().
    m_group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (const FocusMode mode : FocusChoice::kCycle) {
        QList<QKeySequence> keys;
        if (mode == FocusMode::fullMix)
            keys = {QKeySequence(Qt::SHIFT | Qt::Key_F)};
        auto* item = PlayerCommands::addCommand(
            m_menu, QStringLiteral("focus ") + FocusChoice::storedName(mode),
            FocusChoice::title(mode), keys);
        item->setCheckable(true);
        // refresh() reads the mode back from here, so the items need no separate table.
        item->setData(static_cast<int>(mode));
        m_group->addAction(item);
        connect(item, &QAction::triggered, this, [this, mode] {
            m_model.player().setFocus(mode);
            // A choice the controller refuses leaves the marks as they were.
            refresh();
        });
    }
    m_menu->addSeparator();
    m_next = PlayerCommands::addCommand(m_menu, QStringLiteral("nextFocus"),
                                        QStringLiteral("Next Focus"), {QKeySequence(Qt::Key_F)});
    // No refresh() is needed here: a change of focus comes back through focusChanged.
    connect(m_next, &QAction::triggered, this, [this] { m_model.player().cycleFocus(); });
    m_equaliser =
        PlayerCommands::addCommand(menu, QStringLiteral("equaliser"), QStringLiteral("Equaliser…"),
                                   {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E)});
    connect(m_equaliser, &QAction::triggered, this, [this] {
        PlayerCommands::closePopovers();
        emit equaliserRequested();
    });
    refresh();
}

void FocusCommands::refresh() {
    // The player's signals are connected from construction on and can arrive before addTo(), when
    // m_group, m_next and m_equaliser are still null.
    if (!m_menu)
        return;
    const auto& player = m_model.player();
    const bool ready = player.loadState().isReady();
    const ChannelContent content = player.channelContent();
    const QString reason = FocusChoice::unavailableReason(content);
    for (auto* item : m_group->actions()) {
        const auto mode = static_cast<FocusMode>(item->data().toInt());
        const bool available = FocusChoice::isAvailable(mode, content);
        item->setEnabled(ready && available);
        // setChecked() does not emit triggered, so marking an item here cannot call setFocus()
        // again.
        item->setChecked(mode == player.focus());
        // The tooltip depends on the channels alone. With no ready track an available mode is off
        // yet keeps its description; with a ready track and an unavailable mode the item is off
        // and gives the reason.
        item->setToolTip(available ? FocusChoice::description(mode) : reason);
    }
    m_next->setEnabled(ready);
    m_equaliser->setEnabled(ready);
}

} // namespace lentara
