// The widget tests run inside the program's own application object, so an
// exception escaping a handler is reported as it would be in the program.
#include <gtest/gtest.h>

#include <QtGlobal>

#include "unApplication.h"

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    TApplication Application(argc, argv);
    return RUN_ALL_TESTS();
}
