// The fixture the window's reliability suites share: the window opened on the
// three articles with a fourth stored, the file those four make, and the lines
// the program logs through qInfo while a test runs.
#pragma once

#include <QString>
#include <QStringList>
#include <QTest>
#include <filesystem>
#include <string>
#include <vector>

#include "FaultOps.h"
#include "WindowTest.h"

// A path as the window's texts give it.
inline QString Text(const std::filesystem::path& Path) {
    return QString::fromStdString(Path.string());
}

// The three articles and a fourth, stored with "Ok", as the file holds them.
inline const kz::TArticle Fourth = {"Fourth", "Ref 4", {"x", "y"}};
inline std::string FourArticlesFile() {
    return CrLfLines({";Count", "4"}) +
           CrLfLines({";Article 0", "First", "Ref 1", "3", "a", "b", "c"}) +
           CrLfLines({";Article 1", "Second", "Ref 2", "1", "only line"}) +
           CrLfLines({";Article 2", "Third", "", "0"}) +
           CrLfLines({";Article 3", "Fourth", "Ref 4", "2", "x", "y"});
}

// Collects the lines the program writes with qInfo and its kin while it lives.
class TCapturedMessages {
  public:
    TCapturedMessages() { Previous_ = qInstallMessageHandler(&Capture); }
    ~TCapturedMessages() {
        qInstallMessageHandler(Previous_);
        Lines().clear();
    }
    static QStringList& Lines() {
        static QStringList Instance;
        return Instance;
    }

  private:
    static void Capture(QtMsgType, const QMessageLogContext&, const QString& Message) {
        Lines() << Message;
    }
    QtMessageHandler Previous_;
};

// The window on a scratch folder, with what the reliability suites look at after it.
class Reliability : public TWindowTest {
  protected:
    // Opens the window on the three articles and stores a fourth with "Ok".
    void OpenThreeAndStoreAFourth(kz::TFileOps& Ops) {
        WriteBytes(File(), ThreeArticlesFile());
        Open(Ops);
        Click(Button("ButtonNew"));
        QTest::keyClicks(TitleEdit(), "Fourth");
        QTest::keyClicks(RefEdit(), "Ref 4");
        QPlainTextEdit* Memo = TextBox();
        QTest::keyClicks(Memo, "x");
        QTest::keyClick(Memo, Qt::Key_Return);
        QTest::keyClicks(Memo, "y");
        Click(OkButton());
        ASSERT_EQ(Form->GetArticles(), Stored());
    }
    static kz::TArticles Stored() {
        kz::TArticles Articles = ThreeArticles;
        Articles.push_back(Fourth);
        return Articles;
    }
    std::vector<std::string> BackupNames() const { return Backups(Folder); }
    QString LogText() const { return Log()->toPlainText(); }
    std::string LastLog() const { return LogLines().last().toStdString(); }
};
