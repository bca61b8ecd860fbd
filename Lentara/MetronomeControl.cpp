/*
 * Passes the parent to QWidget and keeps a reference to the model, which must outlive the widget.
 */
#include "MetronomeControl.h"

#include "PlayerViewModel.h"

namespace lentara {

MetronomeControl::MetronomeControl(PlayerViewModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model) {}

} // namespace lentara
