#include "unShortcuts.h"

#include <QAbstractButton>
#include <QShortcutEvent>

namespace {

// Clicks the button it watches on the button's shortcut, in place of the
// button's drawn click; an ambiguous key is left to the button, which then
// only takes the focus.
class TClickOnShortcut : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() != QEvent::Shortcut || static_cast<QShortcutEvent*>(Event)->isAmbiguous())
            return false;
        static_cast<QAbstractButton*>(Watched)->click();
        return true;
    }
};

}  // namespace

void ClickOnShortcut(QAbstractButton* Button) {
    Button->installEventFilter(new TClickOnShortcut(Button));
}
