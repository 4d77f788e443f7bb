// The real window on a folder that other users write to, for the test of what
// they plant there. Usage: plant_driver FOLDER GO. It adds one article titled
// "Added by the user", waits until the file GO exists, and closes as a signal
// closes it (nothing asked). A box is answered with its escape button (a
// failed save: keep the window open), and the driver then ends by itself.
// Standard output, one line each:
//   L <ms>    the window is shown, so many milliseconds after the start
//   G <line>  a line of the window's log, at the start
//   R         the article is stored; waiting for GO
//   B <text>  a box was shown
//   C         the window closed; N: it stayed open
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <string>

#include "DriverMain.h"
#include "WindowDriver.h"
#include "unErrorReport.h"
#include "unMain.h"

int main(int Argc, char** Argv) {
    QElapsedTimer Started;
    Started.start();
    SetMessageBoxRunner([](QMessageBox& Box) {
        Say("B " + Box.text().toStdString());
        QAbstractButton* Escape = Box.escapeButton();
        return static_cast<int>(Escape ? Box.standardButton(Escape) : QMessageBox::Ok);
    });
    return RunDriver(Argc, Argv, "FOLDER GO", [&](TDriven& Driven) {
        TFormMain& Form = Driven.Form;
        Say("L " + std::to_string(Started.elapsed()));
        QPlainTextEdit* Log = LogView(Form);
        QPushButton* Ok = OkButton(Form);
        QPushButton* New = WindowButton(Form, QStringLiteral("ButtonNew"));
        if (!Log || !Ok || !New || !TitleEdit(Form)) return 7;
        for (const QString& Line : Log->toPlainText().split(u'\n', Qt::SkipEmptyParts))
            Say("G " + Line.toStdString());
        QTest::qWait(50);  // a box queued for after the start is shown

        ClickButton(New);
        TypeText(TitleEdit(Form), QStringLiteral("Added by the user"));
        ClickButton(Ok);
        Say("R");

        const auto Give = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!std::filesystem::exists(Driven.Argv[2]) && std::chrono::steady_clock::now() < Give)
            QTest::qWait(5);
        const bool Closed = Form.RequestClose(false);
        Say(Closed ? "C" : "N");
        return 0;
    });
}
