/*
 * An event filter on the panel calls Fit whenever an event may have changed the width it needs.
 * Fit first sets the scroll area's minimum width, then moves splitter space to the pane holding
 * the area. It only widens that pane; a pane already wide enough keeps its size.
 */
#include "workbench/uPanelFit.h"

#include <QEvent>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>

#include <algorithm>

TPanelFit::TPanelFit(QScrollArea* AArea, QSplitter* ASplitter, QWidget* APanel, QObject* AOwner)
    : QObject(AOwner), FArea(AArea), FSplitter(ASplitter), FPanel(APanel) {
    FPanel->installEventFilter(this);
}

bool TPanelFit::eventFilter(QObject* AWatched, QEvent* AEvent) {
    if (AWatched == FPanel &&
        (AEvent->type() == QEvent::LayoutRequest || AEvent->type() == QEvent::Show ||
         AEvent->type() == QEvent::FontChange || AEvent->type() == QEvent::StyleChange)) {
        // The base class sees the event first, and its verdict is returned, so fitting never
        // swallows an event.
        const bool handled = QObject::eventFilter(AWatched, AEvent);
        Fit();
        return handled;
    }
    return QObject::eventFilter(AWatched, AEvent);
}

void TPanelFit::Fit() {
    if (!FArea || !FSplitter || !FPanel || FbFitting) return;
    // Activating the layout and resizing below can raise further panel events; the flag stops them
    // from re-entering Fit.
    FbFitting = true;
    if (QLayout* layout = FPanel->layout()) layout->activate();
    const int need = std::max(FPanel->sizeHint().width(), FPanel->minimumSizeHint().width()) +
                     FArea->verticalScrollBar()->sizeHint().width() + 2 * FArea->frameWidth();
    FArea->setMinimumWidth(need);
    // The splitter keeps the sizes it had: give the panel's pane what it now needs, from the other pane.
    QWidget* pane = FArea;
    // indexOf knows only the splitter's direct children, so climb to that level; outside the
    // splitter this ends at null and index -1.
    while (pane && pane->parentWidget() != FSplitter)
        pane = pane->parentWidget();
    const int index = pane ? FSplitter->indexOf(pane) : -1;
    if (index >= 0) {
        QList<int> sizes = FSplitter->sizes();
        const int want = pane->minimumSizeHint().width();
        if (sizes.size() > 1 && sizes[index] < want) {
            // From the widest other pane (the log, as a rule; never the device list when it is narrower).
            int other = index == 0 ? 1 : 0;
            for (int i = 0; i < sizes.size(); ++i)
                if (i != index && sizes[i] > sizes[other]) other = i;
            // With sizes 500, 200, 300, index 2 and want 338, the first pane gives 38: 462, 200,
            // 338.
            sizes[other] = std::max(0, sizes[other] - (want - sizes[index]));
            sizes[index] = want;
            FSplitter->setSizes(sizes);
        }
    }
    FSplitter->refresh();
    FbFitting = false;
}
