// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Saves pictures of widgets for looking at them: only when LENTARA_SCREENSHOT_DIR names a
// folder, in a light and a dark palette. Tests check nothing through it.

#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QString>
#include <QStyle>
#include <QWidget>

#include <functional>

namespace lentara::testing_support {

inline QPalette darkPalette() {
    QPalette palette;
    const QColor window(40, 40, 43);
    const QColor text(236, 236, 238);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, QColor(30, 30, 32));
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(58, 58, 62));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::ToolTipBase, window);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Highlight, QColor(10, 132, 255));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Light, QColor(75, 75, 80));
    palette.setColor(QPalette::Midlight, QColor(66, 66, 70));
    palette.setColor(QPalette::Mid, QColor(50, 50, 54));
    palette.setColor(QPalette::Dark, QColor(25, 25, 27));
    palette.setColor(QPalette::Shadow, Qt::black);
    return palette;
}

inline QPalette lightPalette() {
    QPalette palette = QApplication::style()->standardPalette();
    palette.setColor(QPalette::Highlight, QColor(0, 110, 230));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    return palette;
}

inline bool wantsShots() {
    return !qEnvironmentVariableIsEmpty("LENTARA_SCREENSHOT_DIR");
}

// Builds the widget twice through `make` (once per palette), lets it settle and saves
// <name>-light.png and <name>-dark.png (QT_SCALE_FACTOR=2 gives sharper pictures).
inline void saveShots(const QString& name, const std::function<QWidget*()>& make) {
    if (!wantsShots()) {
        return;
    }
    const QDir folder(qEnvironmentVariable("LENTARA_SCREENSHOT_DIR"));
    folder.mkpath(QStringLiteral("."));
    const QPalette original = QApplication::palette();
    for (const auto& [suffix, palette] : {std::pair{QStringLiteral("light"), lightPalette()},
                                          std::pair{QStringLiteral("dark"), darkPalette()}}) {
        QApplication::setPalette(palette);
        QWidget* widget = make();
        widget->show();
        QApplication::processEvents();
        widget->grab().save(folder.filePath(QStringLiteral("%1-%2.png").arg(name, suffix)));
        delete widget;
    }
    QApplication::setPalette(original);
}

} // namespace lentara::testing_support
