/*
 * Runs the Qt tests offscreen by default, with one application object alive for all of them.
 */
#include "SupresionesDeFugas.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

extern "C" const char* __lsan_default_suppressions() { return kSupresionesQt; }

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
