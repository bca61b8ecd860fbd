/*
 * Passes the parent to QWidget and keeps a reference to the model, which must outlive the widget.
 */
#include "SettingsView.h"

#include "PlayerViewModel.h"

namespace lentara {

SettingsView::SettingsView(PlayerViewModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model) {}

} // namespace lentara
