// The real window on a folder that another copy of it has open too, for the
// test of two windows whose saves merge. Usage: merge_driver FOLDER NAME ROW GO.
// It edits the article at ROW (its reference becomes "Edited by NAME"), adds
// one article titled "Added by NAME", waits until the file GO exists, and
// closes as a signal closes it (nothing asked).
// Standard output, one line each:
//   L         the start is over
//   R         both changes are stored; waiting for GO
//   B <text>  a box was shown (answered at once)
//   M <line>  the log's line of a merge, once the window closed
//   C         the window closed; the process ends
#include <unistd.h>

#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <string>

#include "DriverMain.h"
#include "WindowDriver.h"
#include "unErrorReport.h"
#include "unMain.h"

namespace {

// Replaces the text of Edit with Text, as a user selecting it all and typing.
void Retype(QLineEdit* Edit, const QString& Text) {
    QTest::keyClick(Edit, Qt::Key_A, Qt::ControlModifier);
    TypeText(Edit, Text);
}

}  // namespace

int main(int Argc, char** Argv) {
    SetMessageBoxRunner([](QMessageBox& Box) {
        Say("B " + Box.text().toStdString());
        return static_cast<int>(QMessageBox::Ok);
    });
    return RunDriver(Argc, Argv, "FOLDER NAME ROW GO", [](TDriven& Driven) {
        TFormMain& Form = Driven.Form;
        const QString Name = QString::fromUtf8(Driven.Argv[2]);
        const int Row = std::stoi(Driven.Argv[3]);
        Say("L");

        QListView* List = TitleList(Form);
        QPushButton* Ok = OkButton(Form);
        QPushButton* New = WindowButton(Form, QStringLiteral("ButtonNew"));
        if (!List || !Ok || !New || !TitleEdit(Form) || !RefEdit(Form)) return 7;
        if (!ClickListRow(*List, Row) || Form.GetEditIndex() != Row) return 5;
        Retype(RefEdit(Form), "Edited by " + Name);
        ClickButton(Ok);

        ClickButton(New);
        Retype(TitleEdit(Form), "Added by " + Name);
        Retype(RefEdit(Form), QStringLiteral("Ref"));
        ClickButton(Ok);
        Say("R");

        while (!std::filesystem::exists(Driven.Argv[4])) QTest::qWait(2);
        const bool Closed = Form.RequestClose(false);
        // Such a close shows no box: what the merge did is in the log.
        if (QPlainTextEdit* Log = LogView(Form))
            for (const QString& Line : Log->toPlainText().split(u'\n'))
                if (Line.startsWith(QStringLiteral("Save - merged")))
                    Say("M " + Line.toStdString());
        Say(Closed ? "C" : "N");
        return Closed ? 0 : 6;
    });
}
