// Preloaded (LD_PRELOAD) into the real program by window_bench: when the
// article list is first painted with its rows, it writes the process's peak
// memory in bytes to standard output and ends the process at once, so that the
// benchmark times the program from exec to its window shown without a hook in
// the product. With KZ_PROBE=box it waits instead for the first message box:
// it writes "box" and the box's text, answers the box, and then writes what the
// window shows afterwards and after a click on "Refresh" ("after rows=N
// list=0|1 window=0|1; after Refresh rows=N ...") and ends.
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

std::size_t PeakResidentBytes() {
    std::ifstream Status("/proc/self/status");
    for (std::string Line; std::getline(Status, Line);)
        if (Line.starts_with("VmHWM:")) return std::stoull(Line.substr(6)) * 1024;
    return 0;
}

void WriteLine(const std::string& Line) {
    if (write(STDOUT_FILENO, Line.data(), Line.size()) < 0) _exit(3);
}

// The list's rows and whether the list and its window are shown, as "rows=N
// list=0|1 window=0|1".
std::string ListState() {
    for (QWidget* Widget : QApplication::allWidgets()) {
        auto* List = qobject_cast<QListView*>(Widget);
        if (!List || List->objectName() != QLatin1String("ListBox1")) continue;
        const int Rows = List->model() ? List->model()->rowCount() : 0;
        return "rows=" + std::to_string(Rows) + " list=" + std::to_string(List->isVisible()) +
               " window=" + std::to_string(List->window()->isVisible());
    }
    return "no list";
}

// The window's state once the box is gone, then after a click on "Refresh".
void WriteWindowState() {
    std::string Line = "after " + ListState();
    for (QWidget* Widget : QApplication::allWidgets())
        if (auto* Refresh = qobject_cast<QPushButton*>(Widget);
            Refresh && Refresh->objectName() == QLatin1String("ButtonRefresh")) {
            Refresh->click();
            QTimer::singleShot(500, [Line] {
                WriteLine(Line + "; after Refresh " + ListState() + "\n");
                _exit(0);
            });
            return;
        }
    WriteLine(Line + "; no Refresh button\n");
    _exit(0);
}

class TBoxShown : public QObject {
  protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        auto* Box = qobject_cast<QMessageBox*>(Watched);
        if (!Box) return false;
        if (Event->type() == QEvent::Show && !Seen_) {
            Seen_ = true;
            WriteLine("box " + Box->text().toStdString() + "\n");
            QTimer::singleShot(0, Box, [Box] { Box->accept(); });
        } else if (Event->type() == QEvent::Hide && Seen_) {
            // What the window does after the box runs from the event loop.
            QTimer::singleShot(500, [] { WriteWindowState(); });
        }
        return false;
    }

  private:
    bool Seen_ = false;
};

class TListShown : public QObject {
  protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() != QEvent::Paint) return false;
        const auto* View = qobject_cast<const QListView*>(Watched->parent());
        if (!View || View->viewport() != Watched || !View->model() ||
            View->model()->rowCount() == 0)
            return false;
        WriteLine(std::to_string(PeakResidentBytes()) + "\n");
        _exit(0);  // neither the save at closing nor freeing is part of a start-up
    }
};

// Closes the window at a byte on standard input, once its list is painted;
// answers each box shown meanwhile.
class TCloseOnRequest : public QObject {
  protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (auto* Box = qobject_cast<QMessageBox*>(Watched); Box && Event->type() == QEvent::Show) {
            QTimer::singleShot(0, Box, [Box] { Box->accept(); });
            return false;
        }
        if (Window_ || Event->type() != QEvent::Paint) return false;
        const auto* View = qobject_cast<const QListView*>(Watched->parent());
        if (!View || View->viewport() != Watched || !View->model() ||
            View->model()->rowCount() == 0)
            return false;
        Window_ = View->window();
        WriteLine("shown\n");
        auto* Request = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(Request, &QSocketNotifier::activated, this, [this, Request] {
            char Byte = 0;
            if (read(STDIN_FILENO, &Byte, 1) < 0) _exit(3);
            Request->setEnabled(false);
            Window_->close();
        });
        return false;
    }

  private:
    QWidget* Window_ = nullptr;
};

void WatchTheList() {
    const char* Mode = std::getenv("KZ_PROBE");
    if (Mode && std::strcmp(Mode, "close") == 0)
        QCoreApplication::instance()->installEventFilter(new TCloseOnRequest);
    else if (Mode && std::strcmp(Mode, "box") == 0)
        QCoreApplication::instance()->installEventFilter(new TBoxShown);
    else
        QCoreApplication::instance()->installEventFilter(new TListShown);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(WatchTheList)
