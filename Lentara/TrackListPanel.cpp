/*
 * Fixes the panel's width and keeps a reference to the model, which must outlive it.
 */
#include "TrackListPanel.h"

#include "PlayerViewModel.h"

namespace lentara {

TrackListPanel::TrackListPanel(PlayerViewModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model) {
    setFixedWidth(kWidth);
}

} // namespace lentara
