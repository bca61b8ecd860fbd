// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/EmptyStateView.h"

#include "widgets/SymbolView.h"
#include "widgets/Theme.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace lentara {

// Stacks the waveform, headline, open link and formats in a column, centred between two equal
// stretches. It handles no drops itself: its owner reports a drag through setDropTargeted, and the
// waveform's colour answers. A click on the link runs the callback given here. Colours are set in
// applyColours alone, which runs at the end of construction, when the drop state flips and when
// the palette changes.
EmptyStateView::EmptyStateView(std::function<void()> onOpen, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(10);
    column->addStretch(1);

    m_symbol = new SymbolView(QStringLiteral("waveform"), 34, 1.2, this);
    m_symbol->setWeight(0.8);
    column->addWidget(m_symbol, 0, Qt::AlignHCenter);

    m_headline = new QLabel(QStringLiteral("Drop an audio file here"), this);
    m_headline->setFont(Theme::headline());
    column->addWidget(m_headline, 0, Qt::AlignHCenter);

    m_open = new QPushButton(QStringLiteral("Open…"), this);
    m_open->setFlat(true);
    m_open->setCursor(Qt::PointingHandCursor);
    // The link never takes the focus, so it cannot catch keys meant for the window.
    m_open->setFocusPolicy(Qt::NoFocus);
    m_open->setFont(Theme::body());
    m_open->setToolTip(QStringLiteral("Open an audio file (Ctrl+O)"));
    // The callback moves into the closure and lives as long as the connection. An empty one makes
    // the click do nothing.
    connect(m_open, &QPushButton::clicked, this, [onOpen = std::move(onOpen)] {
        if (onOpen) {
            onOpen();
        }
    });
    column->addWidget(m_open, 0, Qt::AlignHCenter);

    m_formats = new QLabel(QStringLiteral("MP3 · M4A · WAV · AIFF · FLAC"), this);
    m_formats->setFont(Theme::caption2());
    column->addWidget(m_formats, 0, Qt::AlignHCenter);
    column->addStretch(1);

    setAccessibleName(QStringLiteral(
        "No audio file open. Drop an audio file here, or press Ctrl+O to open one."));
    applyColours();
}

void EmptyStateView::setDropTargeted(bool targeted) {
    // Repeated reports of the same state stop here and do not set the link's style sheet again.
    if (targeted == m_isDropTargeted) {
        return;
    }
    m_isDropTargeted = targeted;
    applyColours();
}

void EmptyStateView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The colours are fixed values computed earlier, the link's even written out as text, so they
    // would keep the old palette's look if not set again.
    if (event->type() == QEvent::PaletteChange) {
        applyColours();
    }
}

void EmptyStateView::applyColours() {
    m_symbol->setColor(m_isDropTargeted
                           ? Theme::accent(palette())
                           : Theme::foreground(palette(), Theme::Foreground::tertiary));
    // The link look: accent text without button chrome.
    m_open->setStyleSheet(
        QStringLiteral("QPushButton { border: none; padding: 2px 6px; color: %1; }"
                       "QPushButton:hover { text-decoration: underline; }")
            .arg(Theme::accent(palette()).name()));
    Theme::setTextColor(m_formats, Theme::foreground(palette(), Theme::Foreground::tertiary));
    Theme::setTextColor(m_headline, Theme::foreground(palette(), Theme::Foreground::primary));
}

} // namespace lentara
