// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QString>
#include <QVariantMap>

namespace lentara {

class AudioPlayerController;
class MprisService;

// org.mpris.MediaPlayer2.Player on the service's object, over the view model's player. Times on
// the bus are microseconds; Rate is the practice speed. Every change of a property other than
// Position is announced with PropertiesChanged; every seek, skip and jump with Seeked, and so is
// every pass of the A–B loop, which goes back to the loop's start without a seek. Stop pauses
// and returns to the beginning, keeping the file open; the status reads "Stopped" until playback
// starts again, the position moves elsewhere or another file opens. Main thread only.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(QString LoopStatus READ loopStatus WRITE setLoopStatus)
    Q_PROPERTY(double MinimumRate READ minimumRate)
    Q_PROPERTY(double MaximumRate READ maximumRate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPause)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)

public:
    // Object path of the track id while no track is open.
    static inline const QString noTrackPath =
        QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");

    explicit MprisPlayerAdaptor(MprisService& service);

    // "Playing", "Paused" or "Stopped" (also while no track is ready).
    QString playbackStatus() const;
    double rate() const;
    // 0 pauses, as the protocol asks; other values are clamped to the speed range; values that
    // are not finite are ignored.
    void setRate(double rate);
    // "Track" while the A–B loop is on, else "None". Setting "Track" turns the current loop on
    // and "None" turns it off; "Playlist" (there is no playlist) changes nothing.
    QString loopStatus() const;
    void setLoopStatus(const QString& status);
    double minimumRate() const;
    double maximumRate() const;
    // mpris:trackid, and for a ready track mpris:length (µs, when known), xesam:title,
    // xesam:artist (when known) and xesam:url.
    QVariantMap metadata() const;
    double volume() const { return 1.0; }
    // Microseconds, read from the player at the time of the call.
    qlonglong position() const;
    bool canGoNext() const { return false; }
    bool canGoPrevious() const { return false; }
    bool canPlay() const;
    bool canPause() const;
    bool canSeek() const;
    bool canControl() const { return true; }

    // The current track id; a new one for every open, also of the same file again.
    QDBusObjectPath trackId() const;

public slots:
    void Next() {}
    void Previous() {}
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    // `Offset` in microseconds, relative to the current position.
    void Seek(qlonglong Offset);
    // Ignored unless `TrackId` is the current track and `Position` (µs) lies within it.
    void SetPosition(const QDBusObjectPath& TrackId, qlonglong Position);
    // File URIs only; anything else is refused with InvalidArgs.
    void OpenUri(const QString& Uri);

signals:
    // The new position in microseconds, after every seek, skip and jump, and at the start of
    // every pass of the loop.
    void Seeked(qlonglong Position);

private:
    AudioPlayerController& player() const;
    // The announced properties with their current values.
    QVariantMap snapshot() const;
    // Announces the properties whose values differ from the last announcement.
    void announceChanges();
    void handleLoadStateChanged();
    void handlePositionJumped(double seconds);
    void handlePassBegun();

    MprisService& m_service;
    QVariantMap m_announced;
    quint64 m_trackNumber = 0;
    bool m_stopped = false;
    // Set while Stop() returns to the beginning, so that its own seek keeps the stopped state.
    bool m_stopping = false;
};

} // namespace lentara
