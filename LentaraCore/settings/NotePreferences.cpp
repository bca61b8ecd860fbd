// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/NotePreferences.h"

#include "settings/PreferenceStore.h"

#include <algorithm>

namespace lentara {

namespace {

// Loads three settings from the store at construction and afterwards answers from memory. Each
// setter updates its member, emits its signal and only then writes to the store, so a directly
// connected slot sees the new member before the store has it.
int limitedHeight(qint64 pixels) {
    return int(std::clamp<qint64>(pixels, NotePreferences::kMinimumHeight,
                                  NotePreferences::kMaximumHeight));
}

} // namespace

NotePreferences::NotePreferences(PreferenceStore& store, QObject* parent)
    : QObject(parent)
    , m_store(store) {
    // Must precede the reads: without a fallback, an absent height would read as 0 and be limited
    // to 100 instead of giving 150.
    m_store.registerFallbacks({
        {Key::showsNotes, PreferenceValue(false)},
        {Key::notesHeight, PreferenceValue(qint64{kDefaultHeight})},
        {Key::showsWrittenNotes, PreferenceValue(false)},
    });
    m_showsNotes = m_store.boolValue(Key::showsNotes);
    m_notesHeight = limitedHeight(m_store.integerValue(Key::notesHeight));
    m_showsWrittenNotes = m_store.boolValue(Key::showsWrittenNotes);
}

void NotePreferences::setShowsNotes(bool shows) {
    m_showsNotes = shows;
    emit showsNotesChanged(m_showsNotes);
    m_store.store(PreferenceValue(m_showsNotes), Key::showsNotes);
}

void NotePreferences::setNotesHeight(int pixels) {
    m_notesHeight = limitedHeight(pixels);
    emit notesHeightChanged(m_notesHeight);
    // Writes the limited member, not the argument: setNotesHeight(1000) stores 480.
    m_store.store(PreferenceValue(qint64{m_notesHeight}), Key::notesHeight);
}

void NotePreferences::setShowsWrittenNotes(bool written) {
    m_showsWrittenNotes = written;
    emit showsWrittenNotesChanged(m_showsWrittenNotes);
    m_store.store(PreferenceValue(m_showsWrittenNotes), Key::showsWrittenNotes);
}

} // namespace lentara
