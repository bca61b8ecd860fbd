// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

namespace lentara {

class PreferenceStore;

// The note view's settings, kept in the same store as the others: whether it is shown, how tall
// the user made it, and whether it shows the notes as written. Typed and observable like
// AppPreferences: read once, corrected in memory, every assignment notifies and writes through.
// Main thread only.
class NotePreferences : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showsNotes READ showsNotes WRITE setShowsNotes NOTIFY showsNotesChanged)
    Q_PROPERTY(int notesHeight READ notesHeight WRITE setNotesHeight NOTIFY notesHeightChanged)
    Q_PROPERTY(bool showsWrittenNotes READ showsWrittenNotes WRITE setShowsWrittenNotes NOTIFY
                   showsWrittenNotesChanged)

public:
    struct Key {
        static inline const QString showsNotes = QStringLiteral("showsNotes");
        static inline const QString notesHeight = QStringLiteral("notesHeight");
        static inline const QString showsWrittenNotes = QStringLiteral("showsWrittenNotes");
    };

    // Pixels of the strip.
    static constexpr int kDefaultHeight = 150;
    static constexpr int kMinimumHeight = 100;
    static constexpr int kMaximumHeight = 480;

    explicit NotePreferences(PreferenceStore& store, QObject* parent = nullptr);

    bool showsNotes() const { return m_showsNotes; }
    void setShowsNotes(bool shows);
    // Limited to kMinimumHeight…kMaximumHeight.
    int notesHeight() const { return m_notesHeight; }
    void setNotesHeight(int pixels);
    bool showsWrittenNotes() const { return m_showsWrittenNotes; }
    void setShowsWrittenNotes(bool written);

signals:
    void showsNotesChanged(bool shows);
    void notesHeightChanged(int pixels);
    void showsWrittenNotesChanged(bool written);

private:
    PreferenceStore& m_store;
    bool m_showsNotes = false;
    int m_notesHeight = kDefaultHeight;
    bool m_showsWrittenNotes = false;
};

} // namespace lentara
