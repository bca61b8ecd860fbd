#pragma once

namespace lentara {

// The application entry: builds the application, shows the main window and runs the event loop.
int runLentara(int argc, char** argv);

} // namespace lentara
