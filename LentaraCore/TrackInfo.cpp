// SPDX-License-Identifier: GPL-3.0-or-later
#include "TrackInfo.h"

#include <QFileInfo>
#include <QMimeDatabase>

namespace lentara {

// Derives the labels shown for a track and the file types offered for opening. Both labels pass
// their tags through nonEmpty(), so a blank title or artist counts as missing. The name filter and
// looksSupported() share the extension list, while openPanelTypes() builds its own list of MIME
// names.
std::optional<QString> nonEmpty(const QString& text) {
    QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

std::optional<QString> nonEmpty(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    return nonEmpty(*text);
}

QString TrackInfo::primaryLabel() const {
    return nonEmpty(title).value_or(fileName);
}

std::optional<QString> TrackInfo::secondaryLabel() const {
    QStringList parts;
    if (auto a = nonEmpty(artist))
        parts << *a;
    // Without a usable title primaryLabel() already shows the file name, so it is not repeated
    // here.
    if (nonEmpty(title))
        parts << fileName;
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral(" \u2014 "));
}

namespace AudioFormats {

QStringList openPanelTypes() {
    // Fixed names first; FLAC only when the system's MIME database recognises the extension.
    QStringList names{QStringLiteral("audio/mpeg"), QStringLiteral("audio/mp4"),
                      QStringLiteral("audio/vnd.wave"), QStringLiteral("audio/x-aiff")};
    const QMimeDatabase database;
    // Matching by extension looks at the name alone; no such file has to exist.
    const QMimeType flac =
        database.mimeTypeForFile(QStringLiteral("x.flac"), QMimeDatabase::MatchExtension);
    // An unknown extension yields the default type, which must not be offered as FLAC.
    if (flac.isValid() && !flac.isDefault())
        names << flac.name();
    names << QStringLiteral("video/mp4");

    // Aliases of one type (audio/x-wav and audio/vnd.wave) count as the same type.
    QStringList result;
    QStringList seen;
    for (const QString& name : names) {
        const QMimeType type = database.mimeTypeForName(name);
        // A name the database does not know stands for itself, so it is still offered.
        const QString canonical = type.isValid() ? type.name() : name;
        if (seen.contains(canonical))
            continue;
        seen << canonical;
        // Keeps the name as listed above; the canonical one serves only for comparison.
        result << name;
    }
    return result;
}

QString openPanelNameFilter() {
    QStringList patterns;
    for (const char* extension : fileExtensions)
        patterns << QStringLiteral("*.") + QLatin1String(extension);
    return QStringLiteral("Audio files (%1)").arg(patterns.join(QLatin1Char(' ')));
}

bool looksSupported(const QUrl& url) {
    // Only the part after the last dot counts: "a.b.MP3" gives "mp3".
    const QString extension = QFileInfo(url.path()).suffix().toLower();
    if (extension.isEmpty())
        return false;
    for (const char* known : fileExtensions) {
        if (extension == QLatin1String(known))
            return true;
    }
    return false;
}

} // namespace AudioFormats

} // namespace lentara
