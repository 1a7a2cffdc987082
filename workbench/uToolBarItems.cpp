#include "workbench/uToolBarItems.h"

#include <QAction>
#include <QToolBar>

QAction* ToolBarActionOf(const QWidget* AWidget) {
    const auto* bar = AWidget ? qobject_cast<const QToolBar*>(AWidget->parentWidget()) : nullptr;
    if (!bar) return nullptr;
    const QList<QAction*> actions = bar->actions();
    for (QAction* action : actions)
        if (bar->widgetForAction(action) == AWidget) return action;
    return nullptr;
}

void SetWidgetShown(QWidget* AWidget, bool AbShown) {
    if (!AWidget) return;
    QAction* action = ToolBarActionOf(AWidget);
    if (action) action->setVisible(AbShown);
    // The bar shows its items when it next lays them out; a hidden one is hidden at once.
    if (!action || !AbShown) AWidget->setVisible(AbShown);
}
