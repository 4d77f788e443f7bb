// Screenshots of the keyboard focus, in a light and in a dark palette: the
// window over three articles with, in turn, the button it starts on, the
// list, the title and the text box focused, each grabbed from the screen.
// Run on an X screen (packaging/take-screenshots.sh runs it under xvfb-run):
//   focus_shots FOLDER OUTPUT_PREFIX
// writes OUTPUT_PREFIX-light-N.png and OUTPUT_PREFIX-dark-N.png.
#include <QApplication>
#include <QPalette>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <cstdio>

#include "WindowTest.h"
#include "unMain.h"

int main(int argc, char** argv) {
    QApplication Application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: focus_shots FOLDER OUTPUT_PREFIX\n");
        return 2;
    }
    const QString Prefix = QString::fromLocal8Bit(argv[2]);
    const QPalette Light = QApplication::style()->standardPalette();
    for (const auto& [Name, Palette] :
         {std::pair{"light", Light}, std::pair{"dark", DarkPalette()}}) {
        QApplication::setPalette(Palette);
        TFormMain Form(argv[1]);
        Form.show();
        Form.activateWindow();
        if (!QTest::qWaitForWindowActive(&Form)) return 1;
        int Shot = 0;
        for (const char* Control : {"ButtonRefresh", "ListBox1", "EditTitle", "MemoText"}) {
            if (QLatin1String(Control) == QLatin1String("EditTitle"))
                QTest::keyClick(Form.findChild<QWidget*>("ListBox1"), Qt::Key_Down);
            if (Shot > 0) Form.findChild<QWidget*>(Control)->setFocus(Qt::TabFocusReason);
            QTest::qWait(300);
            const QRect Frame = Form.frameGeometry();
            Form.screen()
                ->grabWindow(0, Frame.x(), Frame.y(), Frame.width(), Frame.height())
                .save(QStringLiteral("%1-%2-%3.png").arg(Prefix, Name).arg(++Shot));
        }
        Form.close();
    }
    return 0;
}
