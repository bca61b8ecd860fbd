#pragma once

#include <QWidget>

namespace lentara {

class PlayerViewModel;

// The content of the settings window: skip interval, speed step, slow-down quality and resume,
// each written through to the preferences at once. Takes the model rather than the preferences
// alone because a quality change is applied to the loaded track through the player. Main thread
// only.
class SettingsView : public QWidget {
    Q_OBJECT

public:
    explicit SettingsView(PlayerViewModel& model, QWidget* parent = nullptr);

private:
    PlayerViewModel& m_model;
};

} // namespace lentara
