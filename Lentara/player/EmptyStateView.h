// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace lentara {

class SymbolView;

// The face shown while no track is set: the waveform, the drop invitation, the open link and the
// accepted formats. The waveform turns to the accent colour while a drag hovers over the window.
class EmptyStateView : public QWidget {
    Q_OBJECT

public:
    EmptyStateView(std::function<void()> onOpen, QWidget* parent = nullptr);

    void setDropTargeted(bool targeted);
    bool isDropTargeted() const { return m_isDropTargeted; }

    SymbolView* symbol() const { return m_symbol; }
    QPushButton* openButton() const { return m_open; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColours();

    bool m_isDropTargeted = false;
    SymbolView* m_symbol;
    QLabel* m_headline;
    QPushButton* m_open;
    QLabel* m_formats;
};

} // namespace lentara
