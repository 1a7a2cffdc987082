/*
 * Binds one fixed table of keys to a window's actions and buttons, looked up by object name, and
 * shows those keys in their tool tips. Both passes walk the same table, so a shortcut and its
 * displayed key cannot drift apart. The tab order of a tool bar is built separately, from the
 * bar's own action list.
 */
#include "workbench/uShortcuts.h"

#include <QAbstractButton>
#include <QAction>
#include <QToolBar>
#include <QWidget>

const QList<TShortcut>& WindowShortcuts() {
    // Function keys: a line edit with the focus keeps Ctrl+E, Ctrl+U and the like for its own editing.
    static const QList<TShortcut> keys = {
        {"ActionEnCfg", QKeySequence(Qt::Key_F2)},     {"ActionEntm", QKeySequence(Qt::Key_F3)},
        {"ActionUartQuery", QKeySequence(Qt::Key_F5)}, {"ActionSearch", QKeySequence(Qt::Key_F5)},
        {"btnSet", QKeySequence(Qt::Key_F6)},          {"ActionReflo", QKeySequence(Qt::Key_F8)},
    };
    return keys;
}

void ApplyShortcuts(QWidget* AWindow) {
    for (const TShortcut& s : WindowShortcuts()) {
        // A name with no object under the window gives null; both casts then fail and the entry is
        // skipped.
        QObject* target = AWindow->findChild<QObject*>(QLatin1String(s.sObjectName));
        if (auto* action = qobject_cast<QAction*>(target))
            action->setShortcut(s.Key);
        else if (auto* button = qobject_cast<QAbstractButton*>(target))
            button->setShortcut(s.Key);
    }
}

QString ToolTipWithKey(const QString& AsText, const QKeySequence& AKey) {
    QString text = AsText;
    text.remove(QLatin1Char('&'));
    const QString key = AKey.toString(QKeySequence::NativeText);
    const QString suffix = QStringLiteral(" (%1)").arg(key);
    // The suffix test makes repeated calls harmless: "Set (F6)" with F6 comes back unchanged. An
    // empty key adds no brackets.
    if (key.isEmpty() || text.endsWith(suffix)) return text;
    return text + suffix;
}

void ApplyShortcutToolTips(QWidget* AWindow) {
    for (const TShortcut& s : WindowShortcuts()) {
        QObject* target = AWindow->findChild<QObject*>(QLatin1String(s.sObjectName));
        if (auto* action = qobject_cast<QAction*>(target)) {
            action->setToolTip(ToolTipWithKey(action->text(), s.Key));
        } else if (auto* button = qobject_cast<QAbstractButton*>(target)) {
            // A button's own tip wins over its caption, and may already carry the key from an
            // earlier call.
            const QString tip = button->toolTip().isEmpty() ? button->text() : button->toolTip();
            button->setToolTip(ToolTipWithKey(tip, s.Key));
        }
    }
}

void ChainBarFocus(QToolBar* ABar) {
    QWidget* previous = nullptr;
    const QList<QAction*> actions = ABar->actions();
    for (QAction* action : actions) {
        QWidget* widget = ABar->widgetForAction(action);
        // Skipped items leave previous untouched, so the chain runs on across a separator.
        if (!widget || action->isSeparator()) continue;
        widget->setFocusPolicy(Qt::TabFocus);
        if (previous) QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}
