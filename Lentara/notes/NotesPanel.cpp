// SPDX-License-Identifier: GPL-3.0-or-later
#include "notes/NotesPanel.h"

#include "PlayerViewModel.h"
#include "commands/NoteCommands.h"
#include "notes/NoteKeyboardView.h"
#include "notes/NoteNames.h"
#include "speed/PitchControl.h"
#include "widgets/ElidedLabel.h"
#include "widgets/PlateButton.h"
#include "widgets/Theme.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace lentara {

// Builds the strip once and afterwards copies model state into its widgets through two functions:
// refreshHeader for the key, tuning and written controls, refreshNotes for the line of notes and
// the keyboard. A change of track, key or written preference runs both, while a new spectrum runs
// refreshNotes alone and leaves the header untouched. Clicks go the other way, into the model, and
// the panel reads the state again when the model signals a change. Showing and hiding the panel
// switches the notes on and off.
NotesPanel::NotesPanel(PlayerViewModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model) {
    setObjectName(QStringLiteral("notesPanel"));
    setAccessibleName(QStringLiteral("Notes"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 6, 20, 10);
    column->setSpacing(6);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    m_notesLine = new ElidedLabel(Qt::ElideRight, this);
    m_notesLine->setObjectName(QStringLiteral("notesLine"));
    m_notesLine->setFont(Theme::font(13, QFont::DemiBold, true));
    header->addWidget(m_notesLine, 1);

    m_written = new PlateButton(QStringLiteral("Written"), this);
    m_written->setObjectName(QStringLiteral("writtenNotes"));
    m_written->setCheckable(true);
    m_written->setToolTip(
        QStringLiteral("Show the notes as the recording has them, before the transposition"));
    m_written->setAccessibleName(QStringLiteral("Show written notes"));
    // Toggled, not clicked: assistive technology toggles a check button without a click.
    connect(m_written, &QAbstractButton::toggled, this,
            [this](bool checked) { m_model.notePreferences().setShowsWrittenNotes(checked); });
    header->addWidget(m_written);

    m_keyButton = new PlateButton(QString(), this);
    m_keyButton->setObjectName(QStringLiteral("keyButton"));
    m_keyMenu = new QMenu(this);
    m_keyMenu->setObjectName(QStringLiteral("panelKeyMenu"));
    NoteCommands::buildKeyMenu(m_keyMenu, m_model);
    connect(m_keyButton, &QAbstractButton::clicked, this, [this] {
        // The key in use opens under the pointer's button, as a list of choices does.
        QAction* current = nullptr;
        for (QAction* item : m_keyMenu->actions())
            if (item->isChecked())
                current = item;
        // popup() puts the given action at the point, so the checked key lies over the button,
        // from its top-left corner. With none checked the action is null, and the menu starts at
        // the button's lower edge instead. The loop looks at the menu's own actions, not at those
        // of submenus.
        m_keyMenu->popup(m_keyButton->mapToGlobal(QPoint(0, current ? 0 : m_keyButton->height())),
                         current);
    });
    header->addWidget(m_keyButton);

    m_tuning = new QLabel(this);
    m_tuning->setObjectName(QStringLiteral("tuning"));
    m_tuning->setFont(Theme::caption());
    m_tuning->setToolTip(QStringLiteral("The recording’s tuning: the pitch of its A"));
    header->addWidget(m_tuning);

    m_tune = new PlateButton(NoteCommands::tuneTitle, this);
    m_tune->setObjectName(QStringLiteral("tuneButton"));
    connect(m_tune, &QAbstractButton::clicked, &m_model.trackKey(), &TrackKey::tuneToConcertPitch);
    header->addWidget(m_tune);
    column->addLayout(header);

    m_keyboard = new NoteKeyboardView(this);
    m_keyboard->setObjectName(QStringLiteral("noteKeyboard"));
    column->addWidget(m_keyboard, 1);

    connect(&m_model.notes(), &TrackNotes::spectrumChanged, this, &NotesPanel::refreshNotes);
    // The heard key and the written button also depend on the player's pitch, which has no
    // connection of its own here; they are read again when one of these signals arrives.
    connect(&m_model.trackKey(), &TrackKey::changed, this, [this] {
        refreshHeader();
        refreshNotes();
    });
    connect(&m_model.notePreferences(), &NotePreferences::showsWrittenNotesChanged, this, [this] {
        refreshHeader();
        refreshNotes();
    });
    connect(&m_model.player(), &AudioPlayerController::trackChanged, this, [this] {
        refreshHeader();
        refreshNotes();
    });
    // The signals report changes only, so the first state is read here, once the widgets these
    // calls write to exist.
    recolour();
    refreshHeader();
    refreshNotes();
}

// Works from its arguments alone. `heard` comes already transposed; `pitch` only labels the offset
// and moves nothing. `finding` counts only without a key: a known key is shown even while the
// search goes on.
QString NotesPanel::keyText(const std::optional<MusicalKey>& key,
                            const std::optional<MusicalKey>& heard, const PitchOffset& pitch,
                            bool finding) {
    if (!key)
        return finding ? QStringLiteral("Key: …") : QStringLiteral("Key: —");
    QString text = QStringLiteral("Key: ") + NoteNames::keyName(*key);
    if (heard && *heard != *key)
        text += QStringLiteral(" → ") + NoteNames::keyName(*heard) + QStringLiteral(" at ") +
                PitchControl::readoutText(pitch);
    return text;
}

// Without a track the key button stays in place, disabled, while the tuning, the tune button and
// the written button are hidden.
void NotesPanel::refreshHeader() {
    const TrackKey& key = m_model.trackKey();
    const bool hasTrack = m_model.player().track().has_value();
    m_keyButton->setEnabled(hasTrack);
    m_keyButton->setText(
        keyText(key.key(), key.heardKey(), m_model.player().pitch(), hasTrack && key.isFinding()));
    m_keyButton->setAccented(key.corrected().has_value());
    QString tip = QStringLiteral("The recording’s key — click to set it");
    // A key set by the user comes first and names the detected one if there is one, as in "(set by
    // you; found: D major)". The tip for no key waits until the search has ended, because before
    // that a missing key is not yet a result.
    if (key.corrected())
        tip += key.detected() ? QStringLiteral(" (set by you; found: %1)")
                                    .arg(NoteNames::keyName(*key.detected()))
                              : QStringLiteral(" (set by you)");
    else if (hasTrack && !key.isFinding() && !key.key())
        tip = QStringLiteral("No key stands out in this recording — click to set one");
    m_keyButton->setToolTip(tip);
    // Copied from the button's text, so it has to follow setText above.
    m_keyButton->setAccessibleName(m_keyButton->text());
    // Has the layout measure the button again, as the new text may need another width.
    m_keyButton->updateGeometry();

    const std::optional<double> tuning = key.tuningCents();
    m_tuning->setVisible(hasTrack && tuning.has_value());
    // With no tuning the label keeps its former text, unseen because the label was hidden just
    // above.
    if (tuning)
        m_tuning->setText(NoteNames::tuningText(*tuning));
    m_tune->setVisible(hasTrack && tuning.has_value());
    m_tune->setEnabled(key.canTuneToConcertPitch());
    if (const auto cents = key.concertPitchCents())
        m_tune->setToolTip(NoteCommands::tuneToolTip(*cents));

    const bool written = m_model.notePreferences().showsWrittenNotes();
    // Written and heard notes differ only under a transposition, so the button is hidden at zero
    // pitch. The preference is not reset and applies again at the next transposition.
    m_written->setVisible(hasTrack && !m_model.player().pitch().isZero());
    {
        // Unblocked, setChecked would emit toggled, and its handler would write the value just
        // read back into the preferences.
        const QSignalBlocker block(m_written);
        m_written->setChecked(written);
    }
    m_written->setAccented(written);
}

void NotesPanel::refreshNotes() {
    const TrackNotes& notes = m_model.notes();
    const TrackKey& key = m_model.trackKey();
    // Read from TrackNotes, which also supplies the notes and the shift used below, not from the
    // preference behind the button.
    const bool written = notes.showsWritten();
    // Notes are spelled in the key they sound in.
    const std::optional<MusicalKey> spelling = written ? key.key() : key.heardKey();
    const std::vector<SoundingNote> shown = notes.notes();
    QString line;
    if (!m_model.player().track())
        line = QStringLiteral("Open a file to see its notes");
    else
        line = NoteNames::notesText(shown, spelling);
    m_notesLine->setText(line);
    // Told to assistive technology only when it changes, not at every frame.
    const QString description = line.isEmpty() ? QStringLiteral("No notes sound here") : line;
    if (description != accessibleDescription())
        setAccessibleDescription(description);

    std::optional<std::pair<double, double>> range;
    // The range is in the recording's pitches and moves by the same shift as the spectrum: 40 to
    // 76 with a shift of 2 becomes 42 to 78. Without a range the keyboard gets an empty optional.
    if (const auto notesRange = key.noteRange())
        range = std::pair{notesRange->first + notes.shift(), notesRange->second + notes.shift()};
    m_keyboard->setFittedNotes(range);
    m_keyboard->setContent(notes.spectrum().levels, notes.shift(), shown, spelling);
}

// The colour is computed from the palette of the moment and would stay as it is after a palette
// change, so event() calls this again then.
void NotesPanel::recolour() {
    Theme::setTextColor(m_tuning, Theme::foreground(palette(), Theme::Foreground::secondary));
}

// Qt also sends this event when a hidden ancestor appears, and the hide event when an ancestor is
// hidden, so the notes follow the panel's real visibility and not just its own flag.
void NotesPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_model.notes().setActive(true);
}

void NotesPanel::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_model.notes().setActive(false);
}

bool NotesPanel::event(QEvent* event) {
    const bool result = QWidget::event(event);
    if (event->type() == QEvent::PaletteChange && m_tuning)
        recolour();
    return result;
}

} // namespace lentara
