#pragma once
// The keys of the window's main commands: set on the actions and buttons by object name and shown in
// their tool tips, so that every command of the bar is reachable without the mouse.

#include <QKeySequence>
#include <QList>

class QAction;
class QToolBar;
class QWidget;

struct TShortcut {
    const char* sObjectName;
    QKeySequence Key;
};

// Enter and exit configuration mode, read, search, set all, firmware update.
const QList<TShortcut>& WindowShortcuts();
// The port switch (open or close, whichever the bar shows) and the serial settings drop-down.
inline const QKeySequence PortSwitchKey{Qt::Key_F9};
inline const QKeySequence SerialSettingsKey{Qt::Key_F4};

// Sets the keys of the table on the objects of that name under AWindow.
void ApplyShortcuts(QWidget* AWindow);
// Appends each key to its object's tool tip ("Enter Cfg Mode (F2)"); called again after every caption
// change, which resets the tool tips.
void ApplyShortcutToolTips(QWidget* AWindow);
// "AsText (F2)": the text with its key, ampersands of the caption left out.
QString ToolTipWithKey(const QString& AsText, const QKeySequence& AKey);
// Gives every button of the bar the keyboard focus by Tab, in the order the bar shows them.
void ChainBarFocus(QToolBar* ABar);
