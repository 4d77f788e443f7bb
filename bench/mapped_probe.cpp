// Preloaded (LD_PRELOAD) into the real program by window_bench: when the
// article list is first painted with its rows, it writes the process's peak
// memory in bytes to standard output and ends the process at once, so that the
// benchmark times the program from exec to its window shown without a hook in
// the product.
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QListView>
#include <fstream>
#include <string>

namespace {

std::size_t PeakResidentBytes() {
    std::ifstream Status("/proc/self/status");
    for (std::string Line; std::getline(Status, Line);)
        if (Line.starts_with("VmHWM:")) return std::stoull(Line.substr(6)) * 1024;
    return 0;
}

class TListShown : public QObject {
  protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() != QEvent::Paint) return false;
        const auto* View = qobject_cast<const QListView*>(Watched->parent());
        if (!View || View->viewport() != Watched || !View->model() ||
            View->model()->rowCount() == 0)
            return false;
        const std::string Line = std::to_string(PeakResidentBytes()) + "\n";
        if (write(STDOUT_FILENO, Line.data(), Line.size()) < 0) _exit(3);
        _exit(0);  // neither the save at closing nor freeing is part of a start-up
    }
};

void WatchTheList() {
    QCoreApplication::instance()->installEventFilter(new TListShown);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(WatchTheList)
