#include "unAccessible.h"

#include <QAccessibleWidget>
#include <QFrame>

#include "FList.h"
#include "unArticle.h"

namespace {

// The main window's class, given once by the window (which includes this
// header, so this file does not include the window's).
const QMetaObject* WindowClass = nullptr;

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
    return nullptr;
}

}  // namespace

void InstallAccessibleRoles(const QMetaObject& Window) {
    WindowClass = &Window;
    static const bool Installed = (QAccessible::installFactory(PaneOrWindow), true);
    (void)Installed;
}
