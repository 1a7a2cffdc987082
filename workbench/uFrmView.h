#pragma once
// The UI inspector: a maintenance window that lists every named component of the main window (widgets,
// actions, menus, timers, …) and shows the chosen one's properties in a property editor, where they can be
// changed while the tool runs. It is how the features the window keeps hidden (network operation, the
// batch list) are reached. One per main window, a window of its own; closing it only hides it.

#include <QPointer>
#include <QWidget>

class QLineEdit;
class QListWidget;
class QSplitter;
class TPropertyInspector;

// Draws an inverted frame, 4 pixels wide, along the inside of the control for AiMs milliseconds; then the
// control looks exactly as before. The frame goes with the control if the control goes first.
void FlashControlFrame(QWidget* AControl, int AiMs);

class TfrmView : public QWidget {
    Q_OBJECT
public:
    static constexpr int FlashMs = 100;

    // AMainWindow: the window whose components are listed; the inspector is a window of its own beside it.
    explicit TfrmView(QWidget* AMainWindow);

    // The main window's name, then the name of every named component it holds, in its component order.
    void FillList();
    // The text box changed: the first entry containing the text is selected (not inspected).
    void FindText();
    // Enter in the text box: the selected entry, when it contains the text and is not inspected yet, is
    // inspected; else the next entry after it that contains the text is selected and inspected; no wrap.
    void FindNext();
    // The entry at AiRow is inspected: its properties shown, a visible control flashed.
    void Inspect(int AiRow);

    QLineEdit* FindEdit() const { return FFindEdit; }
    QListWidget* ComponentList() const { return FList; }
    TPropertyInspector* Inspector() const { return FInspector; }
    void SetFlashMs(int AiMs) { FiFlashMs = AiMs; }

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    // Selects the first entry from AiFrom on whose name contains AsText (letter case ignored); -1 if none.
    int SelectFrom(int AiFrom, const QString& AsText);

    QPointer<QWidget> FMainWindow;
    QList<QPointer<QObject>> FObjects; // the object of each list entry
    QLineEdit* FFindEdit;
    QListWidget* FList;
    TPropertyInspector* FInspector;
    QSplitter* FSplitter;
    int FiFlashMs = FlashMs;
};
