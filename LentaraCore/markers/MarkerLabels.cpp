// SPDX-License-Identifier: GPL-3.0-or-later
#include "markers/MarkerLabels.h"

#include <QList>
#include <QStringDecoder>

#include <cmath>

namespace lentara::MarkerLabels {

namespace {

// A time field: digits with a point (or the comma some locales write), nothing else.
std::optional<double> seconds(QStringView field) {
    QString text = field.trimmed().toString();
    if (!text.contains(QLatin1Char('.')))
        text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString timeText(double seconds) {
    return QString::number(seconds, 'f', 6);
}

} // namespace

QByteArray write(const MarkerList& markers) {
    QString text;
    for (int i = 0; i < markers.size(); ++i) {
        // Unnamed markers are written as "Marker N", so reading the text back gives them that as a
        // real name. Names hold no tabs or line breaks, so each marker stays on one line.
        const QString at = timeText(markers.at(i).seconds);
        text += at + QLatin1Char('\t') + at + QLatin1Char('\t') + markers.displayName(i) +
                QLatin1Char('\n');
    }
    return text.toUtf8();
}

std::optional<Parsed> parse(const QByteArray& bytes, double duration) {
    // A NUL is valid UTF-8, so the decoder would let it through.
    if (bytes.contains('\0'))
        return std::nullopt;
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The bytes are decoded when the result becomes a QString, so hasError() has to be asked after
    // this line.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    // A byte order mark left in place would make the first line's start unreadable as a number.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    Parsed parsed;
    const auto skip = [&parsed](int line, const QString& reason) {
        if (parsed.skipped++ == 0) {
            parsed.firstSkippedLine = line;
            parsed.firstSkippedReason = reason;
        }
    };
    // The lines and fields are views into `text`, which must stay unchanged while they are in use.
    const QList<QStringView> lines = QStringView(text).split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QStringView line = lines[i];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Taken before the blank and backslash lines are passed over, so it matches the line
        // number in a text editor.
        const int number = static_cast<int>(i + 1);
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('\\')))
            continue;
        const QList<QStringView> fields = line.split(QLatin1Char('\t'));
        if (fields.size() < 2) {
            skip(number, QStringLiteral("it has no tab-separated start and end"));
            continue;
        }
        const auto start = seconds(fields[0]);
        const auto end = seconds(fields[1]);
        if (!start || !end) {
            skip(number, QStringLiteral("its start or end is not a number of seconds"));
            continue;
        }
        if (*start < 0) {
            skip(number, QStringLiteral("it starts before the start of the file"));
            continue;
        }
        if (*end < *start) {
            skip(number, QStringLiteral("its end comes before its start"));
            continue;
        }
        if (duration > 0 && *start > duration) {
            skip(number, QStringLiteral("it starts after the end of the file"));
            continue;
        }
        // Fields past the second make up the label: "A", tab, "B" becomes "A B". A line with just
        // two fields gives an unnamed marker.
        QStringList label;
        for (qsizetype f = 2; f < fields.size(); ++f)
            label << fields[f].toString();
        parsed.markers.push_back(
            Marker{*start, MarkerList::cleanName(label.join(QLatin1Char(' ')))});
    }
    return parsed;
}

} // namespace lentara::MarkerLabels
