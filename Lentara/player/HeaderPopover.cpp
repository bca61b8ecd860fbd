// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/HeaderPopover.h"

#include "widgets/Theme.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace lentara {

// Sets up the shared frame with the title first; subclasses then append to the same column, so
// rows appear in the order they are added. The arrow's height is part of the top margin, which
// puts the title 12 + 7 = 19 below the widget's top edge.
HeaderPopover::HeaderPopover(int width, const QString& title, QWidget* parent)
    : Popover(width, kArrowHeight, parent) {
    // Without this, the press that closes the popover could be replayed to the readout below and
    // open it again.
    setAttribute(Qt::WA_NoMouseReplay);

    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(kPadding, kPadding + kArrowHeight, kPadding, kPadding);
    m_column->setSpacing(8);

    auto* heading = new QLabel(title, this);
    heading->setFont(Theme::font(11, QFont::DemiBold));
    Theme::setTextColor(heading, Theme::foreground(palette(), Theme::Foreground::secondary));
    m_column->addWidget(heading);
}

void HeaderPopover::addDivider() {
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedHeight(1);
    // A plain line frame is drawn in the text colour.
    Theme::setTextColor(divider, Theme::foreground(palette(), Theme::Foreground::quaternary));
    m_column->addWidget(divider);
}

} // namespace lentara
