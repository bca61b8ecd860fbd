#include "LentaraApp.h"

int main(int argc, char** argv) {
    return lentara::runLentara(argc, argv);
}
