#include "unAccessible.h"

#include <QAccessibleWidget>
#include <QFrame>

#include "FList.h"
#include "unArticle.h"
#include "unMain.h"

namespace {

// Called for each class of a widget, the most derived first, before Qt's own
// interfaces; a label or text box (also frames) is taken by Qt's at its own class.
QAccessibleInterface* PaneOrWindow(const QString& ClassName, QObject* Object) {
    auto* Widget = qobject_cast<QWidget*>(Object);
    if (!Widget) return nullptr;
    if (ClassName == QLatin1String(TFormMain::staticMetaObject.className()))
        return new QAccessibleWidget(Widget, QAccessible::Window);
    if (ClassName == QLatin1String(TFrameArticle::staticMetaObject.className()) ||
        ClassName == QLatin1String(TFrameList::staticMetaObject.className()) ||
        (ClassName == QLatin1String("QFrame") && !Widget->isWindow()))
        return new QAccessibleWidget(Widget, QAccessible::Pane);
    return nullptr;
}

}  // namespace

void InstallAccessibleRoles() {
    static const bool Installed = (QAccessible::installFactory(PaneOrWindow), true);
    (void)Installed;
}
