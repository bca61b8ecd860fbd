// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/JumpToField.h"

#include "PlayerViewModel.h"
#include "widgets/Theme.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

namespace lentara {
namespace {

// The red outline over the field while the typed text is invalid; lets clicks through.
class ErrorBorder final : public QWidget {
public:
    explicit ErrorBorder(QWidget* field)
        : QWidget(field) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        field->installEventFilter(this);
        setGeometry(field->rect());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
        }
        return false;
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor red = Theme::red(palette());
        red.setAlphaF(0.8);
        constexpr qreal kWidth = 1.5;
        painter.setPen(QPen(red, kWidth));
        painter.setBrush(Qt::NoBrush);
        // Stroked inside the bounds.
        const QRectF inner =
            QRectF(rect()).adjusted(kWidth / 2, kWidth / 2, -kWidth / 2, -kWidth / 2);
        painter.drawRoundedRect(inner, 5, 5);
    }
};

} // namespace

void JumpLineEdit::keyPressEvent(QKeyEvent* event) {
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (isReturn) {
        if (event->modifiers() & Qt::AltModifier) {
            // Alt+Return is the menu's "Jump Without Playing"; it reaches here only when the
            // shortcut did not take it.
            event->ignore();
            return;
        }
        event->accept();
        emit submitted();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        emit cancelled();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void JumpLineEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    emit focusChanged(true);
}

void JumpLineEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    emit focusChanged(false);
}

JumpToField::JumpToField(PlayerViewModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);

    m_caption = new QLabel(QStringLiteral("Jump to:"), this);
    m_caption->setFont(Theme::callout());
    m_caption->setForegroundRole(QPalette::PlaceholderText);
    Theme::setTextColor(m_caption, Theme::foreground(palette(), Theme::Foreground::secondary));
    m_caption->setForegroundRole(QPalette::WindowText);

    m_field = new JumpLineEdit(this);
    m_field->setPlaceholderText(QStringLiteral("17:42"));
    m_field->setFont(Theme::callout());
    m_field->setFixedWidth(kFieldWidth);
    // Files dropped on the field open in the player like anywhere else in the window.
    m_field->setAcceptDrops(false);
    m_field->setAccessibleName(QStringLiteral("Jump to timestamp"));
    m_field->setAccessibleDescription(
        QStringLiteral("Accepts 17:42, 90, 1h2m30s, a loop such as 1:10-1:25 or bars 17-24, and "
                       "a bar such as bar 17. Return seeks and plays; Alt+Return seeks and stays "
                       "paused."));
    m_field->setToolTip(
        QStringLiteral("Type a timestamp: 17:42 · 90 · 1:02:30 · 1h2m30s\n"
                       "A loop: 1:10-1:25 · bars 17-24 · A bar: bar 17\n"
                       "Return jump and play · Alt+Return jump, stay paused · Esc cancel"));
    m_field->setText(m_model.jumpText());
    m_errorBorder = new ErrorBorder(m_field);

    // A compact push button: a tool button with its frame, as wide as its title.
    m_go = new QToolButton(this);
    m_go->setText(QStringLiteral("Go"));
    m_go->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_go->setMinimumWidth(34);
    m_go->setToolTip(QStringLiteral("Jump to the entered timestamp (Return)"));
    // Space is the window's play/pause key; the button never takes the focus.
    m_go->setFocusPolicy(Qt::NoFocus);
    m_go->setFont(Theme::callout());

    row->addWidget(m_caption, 0, Qt::AlignVCenter);
    row->addWidget(m_field, 0, Qt::AlignVCenter);
    row->addWidget(m_go, 0, Qt::AlignVCenter);

    connect(m_field, &JumpLineEdit::submitted, this, [this] { m_model.submitJump(true); });
    connect(m_go, &QToolButton::clicked, this, [this] { m_model.submitJump(true); });
    connect(m_field, &JumpLineEdit::cancelled, this, [this] {
        m_model.cancelJumpEditing();
        if (m_field->hasFocus()) {
            m_field->clearFocus();
        }
    });
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_model.setJumpText(text);
        m_model.jumpTextChanged();
    });
    connect(m_field, &JumpLineEdit::focusChanged, this,
            [this](bool focused) { m_model.setIsJumpFieldFocused(focused); });

    connect(&m_model, &PlayerViewModel::jumpTextValueChanged, this, [this](const QString& text) {
        if (m_field->text() != text) {
            m_field->setText(text);
        }
        updateButton();
    });
    connect(&m_model, &PlayerViewModel::jumpErrorChanged, this,
            [this] { m_errorBorder->setVisible(m_model.jumpError().has_value()); });
    connect(&m_model, &PlayerViewModel::focusJumpTokenChanged, this,
            &JumpToField::handleFocusToken);
    connect(&m_model, &PlayerViewModel::isJumpFieldFocusedChanged, this, [this](bool focused) {
        if (!focused && m_field->hasFocus()) {
            m_field->clearFocus();
        }
    });
    connect(&m_model.player(), &AudioPlayerController::loadStateChanged, this,
            &JumpToField::updateButton);

    m_errorBorder->setVisible(m_model.jumpError().has_value());
    updateButton();
}

bool JumpToField::showsErrorBorder() const {
    return m_errorBorder->isVisibleTo(m_field);
}

void JumpToField::updateButton() {
    m_go->setEnabled(!m_model.jumpText().isEmpty() && m_model.player().loadState().isReady());
}

void JumpToField::handleFocusToken() {
    if (!m_field->hasFocus()) {
        // Without a file the field sits on the hidden page: focused there, it would swallow the
        // window's keys unseen.
        if (!m_field->isVisible()) {
            return;
        }
        if (auto* top = window(); top && !top->isActiveWindow()) {
            top->activateWindow();
        }
        m_field->setFocus(Qt::ShortcutFocusReason);
    }
    // Whether or not the field had the focus, what is typed next replaces the earlier entry
    // rather than running on from it ("0:10-0:14" then "0:30" is not "0:10-0:140:30").
    m_field->selectAll();
}

} // namespace lentara
