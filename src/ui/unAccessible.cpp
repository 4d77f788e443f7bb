#include "unAccessible.h"

#include <QAccessibleWidget>
#include <QFrame>

#include "FList.h"
#include "unArticle.h"

namespace {

// The main window's class, given once by the window (which includes this
// header, so this file does not include the window's).
const QMetaObject* WindowClass = nullptr;

// A widget that passes its focus on to another (a text box's viewport, to
// the text box): Qt reports both as focused, which reads as two focused
// objects; only the other one is.
class TFocusPassedOn : public QAccessibleWidget {
  public:
    using QAccessibleWidget::QAccessibleWidget;
    QAccessible::State state() const override {
        QAccessible::State State = QAccessibleWidget::state();
        State.focused = false;
        return State;
    }
};

// Called for each class of a widget, the most derived first, before Qt's own
// interfaces; a label or text box (also frames) is taken by Qt's at its own class.
QAccessibleInterface* PaneOrWindow(const QString& ClassName, QObject* Object) {
    auto* Widget = qobject_cast<QWidget*>(Object);
    if (!Widget) return nullptr;
    if (ClassName == QLatin1String(WindowClass->className()))
        return new QAccessibleWidget(Widget, QAccessible::Window);
    if (ClassName == QLatin1String(TFrameArticle::staticMetaObject.className()) ||
        ClassName == QLatin1String(TFrameList::staticMetaObject.className()) ||
        (ClassName == QLatin1String("QFrame") && !Widget->isWindow()))
        return new QAccessibleWidget(Widget, QAccessible::Pane);
    if (ClassName == QLatin1String("QWidget") && Widget->focusProxy())
        return new TFocusPassedOn(Widget);
    return nullptr;
}

}  // namespace

void InstallAccessibleRoles(const QMetaObject& Window) {
    WindowClass = &Window;
    static const bool Installed = (QAccessible::installFactory(PaneOrWindow), true);
    (void)Installed;
}

void AnnounceFocus(QObject* Object, int Child) {
    if (!QAccessible::isActive()) return;
    QAccessibleEvent Focus(Object, QAccessible::Focus);
    if (Child >= 0) Focus.setChild(Child);
    QAccessible::updateAccessibility(&Focus);
}
