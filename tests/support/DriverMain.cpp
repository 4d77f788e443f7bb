#include "DriverMain.h"

#include <QTest>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "unApplication.h"
#include "unMain.h"

int RunDriver(int Argc, char** Argv, const char* Usage, const std::function<int(TDriven&)>& Drive,
              const std::function<void(TFormMain&)>& BeforeShown) {
    int Expected = 1;
    std::istringstream Words(Usage);
    for (std::string Word; Words >> Word;) ++Expected;
    if (Argc != Expected) {
        std::fprintf(stderr, "usage: %s %s\n", std::filesystem::path(Argv[0]).filename().c_str(),
                     Usage);
        return 2;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int QtArgc = 1;
    TApplication Application(QtArgc, Argv);
    TFormMain Form(Argv[1]);
    if (BeforeShown) BeforeShown(Form);
    Form.show();
    if (!QTest::qWaitForWindowExposed(&Form)) return 4;
    TDriven Driven{Application, Form, Argv};
    return Drive(Driven);
}
