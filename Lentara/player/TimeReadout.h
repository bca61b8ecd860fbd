// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

namespace lentara {

// The big clock: position, "/" and the total length or the time remaining. A click switches
// between total and remaining (the caller persists the choice).
class TimeReadout : public QWidget {
    Q_OBJECT

public:
    explicit TimeReadout(QWidget* parent = nullptr);

    void setTimes(double current, double duration);
    void setShowsRemaining(bool showsRemaining);
    bool showsRemaining() const { return m_showsRemaining; }

    QString currentText() const;
    QString rightText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    // The user asks to switch; the owner writes the preference, which comes back through
    // setShowsRemaining().
    void toggleRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void refreshTexts();

    double m_current = 0;
    double m_duration = 0;
    bool m_showsRemaining = false;
    bool m_pressed = false;
};

} // namespace lentara
