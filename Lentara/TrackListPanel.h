#pragma once

#include <QWidget>

namespace lentara {

class PlayerViewModel;

// The narrow column of remembered files on the trailing side of the main window: a header with
// the count and the options menu, then one row per record of the model's recents, or a hint while
// the list is empty. Follows every change of the position store and of the player. Main thread
// only.
class TrackListPanel : public QWidget {
    Q_OBJECT

public:
    // Points; fixed.
    static constexpr int kWidth = 236;

    explicit TrackListPanel(PlayerViewModel& model, QWidget* parent = nullptr);

private:
    PlayerViewModel& m_model;
};

} // namespace lentara
