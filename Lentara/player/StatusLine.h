// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QWidget>

class QVariantAnimation;

namespace lentara {

// The one-line status under the controls: a failed load, else a jump error, else a transient
// notice, else nothing (the line keeps its height).
class StatusLine : public QWidget {
    Q_OBJECT

public:
    enum class Kind { none, failure, jumpError, notice };

    explicit StatusLine(QWidget* parent = nullptr);

    void setContent(Kind kind, const QString& text);
    Kind kind() const { return m_kind; }
    const QString& text() const { return m_text; }
    QString symbol() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind m_kind = Kind::none;
    QString m_text;
    qreal m_opacity = 1;
    QVariantAnimation* m_fade;
};

} // namespace lentara
