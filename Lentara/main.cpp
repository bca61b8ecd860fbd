// SPDX-License-Identifier: GPL-3.0-or-later
#include "LentaraApp.h"

// Passes the arguments to runLentara and returns its result as exit status.
int main(int argc, char** argv) {
    return lentara::runLentara(argc, argv);
}
