#pragma once
// Widgets placed in a tool bar are shown and hidden through the action the bar made for them: the bar lays
// out its actions, and a widget shown behind its action's back would sit outside the layout. These helpers
// let a bar widget's visibility be set like any other widget's.

class QAction;
class QWidget;

// The action of the tool bar that holds AWidget, or null when AWidget is not a tool bar's item.
QAction* ToolBarActionOf(const QWidget* AWidget);
// Shows or hides the widget, through its tool bar action when it is a tool bar's item.
void SetWidgetShown(QWidget* AWidget, bool AbShown);
