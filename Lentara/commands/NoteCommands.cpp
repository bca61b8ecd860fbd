// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/NoteCommands.h"

#include "PlayerViewModel.h"
#include "commands/PlayerCommands.h"
#include "notes/NoteNames.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

namespace lentara {

// Creates the note items of a menu and keeps their texts, marks and enabled states in step with
// the model. The constructor only connects signals; the items come with addItems, and refresh has
// nothing to do until then. Choosing an item changes the model, whose signals lead back to
// refresh, so the display follows the model rather than the click. The key menu has a refresh of
// its own, bound to the menu's lifetime, and needs no NoteCommands object.
NoteCommands::NoteCommands(PlayerViewModel& model, QObject* parent)
    : QObject(parent)
    , m_model(model) {
    connect(&m_model.notePreferences(), &NotePreferences::showsNotesChanged, this,
            &NoteCommands::refresh);
    connect(&m_model.notePreferences(), &NotePreferences::showsWrittenNotesChanged, this,
            &NoteCommands::refresh);
    connect(&m_model.trackKey(), &TrackKey::changed, this, &NoteCommands::refresh);
}

void NoteCommands::addItems(QMenu* menu) {
    m_toggle = PlayerCommands::addCommand(menu, QStringLiteral("toggleNotes"), QString(),
                                          {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)});
    connect(m_toggle, &QAction::triggered, this, [this] { m_model.toggleNotes(); });
    m_written = PlayerCommands::addCommand(menu, QStringLiteral("showWrittenNotes"),
                                           QStringLiteral("Show Written Notes"));
    m_written->setCheckable(true);
    connect(m_written, &QAction::triggered, this,
            [this](bool checked) { m_model.notePreferences().setShowsWrittenNotes(checked); });
    m_keyMenu = menu->addMenu(QStringLiteral("Key"));
    m_keyMenu->setObjectName(QStringLiteral("keyMenu"));
    buildKeyMenu(m_keyMenu, m_model);
    m_tune = PlayerCommands::addCommand(menu, QStringLiteral("tuneToConcertPitch"), tuneTitle);
    connect(m_tune, &QAction::triggered, &m_model.trackKey(), &TrackKey::tuneToConcertPitch);
    // Runs last because refresh tests only m_toggle and then uses m_written and m_tune unchecked.
    refresh();
}

QString NoteCommands::asFoundTitle(PlayerViewModel& model) {
    // Reads the detected key, not the corrected one, so the title still names the analysis's
    // result while another key is chosen.
    const std::optional<MusicalKey> found = model.trackKey().detected();
    return found ? QStringLiteral("As Found — ") + NoteNames::keyName(*found)
                 : QStringLiteral("As Found");
}

void NoteCommands::buildKeyMenu(QMenu* menu, PlayerViewModel& model) {
    // The group and the connections below belong to the menu and end with it. The model is
    // captured by reference and has to outlive the menu.
    auto* group = new QActionGroup(menu);
    auto* asFound = PlayerCommands::addCommand(menu, QStringLiteral("keyAsFound"), QString());
    asFound->setCheckable(true);
    group->addAction(asFound);
    QObject::connect(asFound, &QAction::triggered, menu,
                     [&model] { model.trackKey().setKey(std::nullopt); });
    for (const auto mode : {MusicalKey::Mode::major, MusicalKey::Mode::minor}) {
        menu->addSection(mode == MusicalKey::Mode::major ? QStringLiteral("Major")
                                                         : QStringLiteral("Minor"));
        for (int tonic = 0; tonic < 12; ++tonic) {
            const MusicalKey key{tonic, mode};
            auto* item = PlayerCommands::addCommand(
                menu, QStringLiteral("key ") + NoteNames::storedKeyName(key),
                NoteNames::keyName(key));
            item->setCheckable(true);
            // Mode and tonic share one number: 0 to 11 are the major keys, 12 to 23 the minor
            // ones. Tonic 9 in minor is stored as 21, and refresh reads it back as 21 % 12 = 9
            // with 21 >= 12 meaning minor.
            item->setData(QVariant::fromValue(tonic + (mode == MusicalKey::Mode::minor ? 12 : 0)));
            group->addAction(item);
            QObject::connect(item, &QAction::triggered, menu,
                             [&model, key] { model.trackKey().setKey(key); });
        }
    }
    // Setting a check mark here emits toggled but not triggered, so bringing the menu up to date
    // never sets the key again.
    const auto refresh = [menu, asFound, group, &model] {
        const TrackKey& trackKey = model.trackKey();
        menu->setEnabled(model.player().track().has_value());
        asFound->setText(asFoundTitle(model));
        asFound->setChecked(!trackKey.corrected());
        const std::optional<MusicalKey> corrected = trackKey.corrected();
        for (QAction* item : group->actions()) {
            if (item == asFound)
                continue;
            const int index = item->data().toInt();
            item->setChecked(corrected && corrected->tonic == index % 12 &&
                             (corrected->mode == MusicalKey::Mode::minor) == (index >= 12));
        }
    };
    QObject::connect(&model.trackKey(), &TrackKey::changed, menu, refresh);
    // The enabled state depends on the open track, which can change without the key changing.
    QObject::connect(&model.player(), &AudioPlayerController::trackChanged, menu, refresh);
    refresh();
}

void NoteCommands::refresh() {
    // The constructor's connections can call this before addItems has made the items.
    if (!m_toggle)
        return;
    const NotePreferences& preferences = m_model.notePreferences();
    m_toggle->setText(preferences.showsNotes() ? QStringLiteral("Hide Notes")
                                               : QStringLiteral("Show Notes"));
    m_written->setChecked(preferences.showsWrittenNotes());
    m_tune->setEnabled(m_model.trackKey().canTuneToConcertPitch());
    // Without a value the tooltip is emptied, so that no figure from an earlier recording stays
    // behind.
    const auto cents = m_model.trackKey().concertPitchCents();
    m_tune->setToolTip(cents ? tuneToolTip(*cents) : QString());
}

QString NoteCommands::tuneToolTip(int cents) {
    return QStringLiteral("Sets the pitch offset’s cents to %1, so that the recording sounds at "
                          "A = 440 Hz")
        .arg(NoteNames::centsText(cents));
}

} // namespace lentara
