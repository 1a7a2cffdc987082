#pragma once
// The main window's device list as a window test reads it: its rows' texts and result tool tips.

#include "uWindowFixture.h"

#include "workbench/uDeviceList.h"

#include <QTreeWidget>

class TDeviceListFixture : public TWindowFixture {
protected:
    enum TListColumn { colSel = 0, colIp = 1, colName = 2, colMac = 3, colVer = 4, colResult = 6 };

    TDeviceList* List() { return window->DeviceList(); }
    QTreeWidget* View() { return List()->ListView(); }
    QString Cell(int AiRow, int AiColumn) { return View()->topLevelItem(AiRow)->text(AiColumn); }
    // The result column's tool tip: the reason, or what was done.
    QString Tip(int AiRow) { return View()->topLevelItem(AiRow)->toolTip(colResult); }
    int RowOf(const QString& AsMac) {
        for (int i = 0; i < List()->RowCount(); ++i)
            if (Cell(i, colMac) == AsMac) return i;
        return -1;
    }
};
