// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "widgets/Popover.h"

class QVBoxLayout;

namespace lentara {

// The frame shared by the popovers of the header readouts: a small title in the secondary style,
// then the content in one column. A click outside, also on the readout itself, only closes it.
class HeaderPopover : public Popover {
    Q_OBJECT

public:
    // Height of the arrow above the content, pointing at the readout.
    static constexpr int kArrowHeight = 7;
    // Between the frame and the content.
    static constexpr int kPadding = 12;

protected:
    HeaderPopover(int width, const QString& title, QWidget* parent);

    // The column below the title, for the subclass's content.
    QVBoxLayout* column() const { return m_column; }
    // A thin line across the column.
    void addDivider();

private:
    QVBoxLayout* m_column;
};

} // namespace lentara
