#pragma once
// Keeps the parameter panel whole in its scroll area: the area is at least as wide as the panel wants to be,
// and the splitter gives it that width. The panel's width changes with the language and the model's layout
// (and with the fonts once the window is first shown), so this follows every new layout of the panel rather
// than one moment of the start-up.

#include <QObject>
#include <QPointer>

class QScrollArea;
class QSplitter;

class TPanelFit : public QObject {
    Q_OBJECT
public:
    TPanelFit(QScrollArea* AArea, QSplitter* ASplitter, QWidget* APanel, QObject* AOwner);
    // Fits now (after changes that may not lay the panel out again by themselves).
    void Fit();

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    QPointer<QScrollArea> FArea;
    QPointer<QSplitter> FSplitter;
    QPointer<QWidget> FPanel;
    bool FbFitting = false;
};
