// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLineEdit>
#include <QWidget>

class QLabel;
class QToolButton;

namespace lentara {

class PlayerViewModel;

// The text field of the jump row. Return (without Alt, which belongs to "Jump Without Playing")
// submits, Escape cancels; focus changes are reported.
class JumpLineEdit : public QLineEdit {
    Q_OBJECT

public:
    using QLineEdit::QLineEdit;

signals:
    void submitted();
    void cancelled();
    void focusChanged(bool focused);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

// "Jump to:" with the timestamp field and "Go". Binds the field's text and focus to the view
// model both ways, and outlines the field in red while the model holds a jump error. Each focus
// request (Ctrl+J) selects the field's text, so that what is typed next replaces it. Main thread
// only.
class JumpToField : public QWidget {
    Q_OBJECT

public:
    static constexpr int kFieldWidth = 78;

    explicit JumpToField(PlayerViewModel& model, QWidget* parent = nullptr);

    JumpLineEdit* lineEdit() const { return m_field; }
    QToolButton* goButton() const { return m_go; }
    // Whether the red outline is shown.
    bool showsErrorBorder() const;

private:
    void updateButton();
    void handleFocusToken();

    PlayerViewModel& m_model;
    QLabel* m_caption;
    JumpLineEdit* m_field;
    QToolButton* m_go;
    QWidget* m_errorBorder;
};

} // namespace lentara
