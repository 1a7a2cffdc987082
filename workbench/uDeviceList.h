#pragma once
// The device list of network operation (the content of cxGroupBoxDevs): one row per module that answered
// a search, a view of the network transceiver's device registry. A row's check mark is the device's
// DbChecked flag (the devices later commands go to); a left click reads a device or toggles its mark, a
// right click opens the device popup; the find box finds a row by text; the list is cleared with the
// registry.
//
// A device is used only while it is reachable: the address it answered from lies in the subnet of the
// local address it was found on, as this computer has that address now (PingReply, refreshed before each
// operation), and no other module has taken that address over. Otherwise the operation logs why and does
// nothing.
//
// Rows stay true: a search updates the row of a module already listed (address, name, version), a module
// that moved keeps its row, and a row whose module did not answer the last search, refresh or command is
// greyed with a mark on its check image and says why in its tool tip, until the module answers again.

#include "link/uUdpSvr.h"

#include <QHash>
#include <QIcon>
#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class TDeviceList;
}
class ISend;
class QAction;
class QLineEdit;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;
class TDevice;

// The web page of a module that reported the address AsIp: "http://" and the address read as four decimal
// numbers; empty when AsIp is no address.
QString DeviceWebAddress(const QString& AsIp);

class TDeviceList : public QWidget {
    Q_OBJECT
public:
    static constexpr int SearchWaitMs = 500;

    struct THooks {
        std::function<ISend*()> GetSend;                 // the window's current transceiver
        std::function<void(TDevice* ADev)> ReadDevice;   // queue the device's queries (or say it is busy)
        std::function<void(const QString& AsText)> Warn; // a warning entry of the main log
        // After check marks changed: how many devices are checked and the registry's selection caption.
        std::function<void(int AiChecked, const QString& AsCaption)> SelectionChanged;
        // The system's web browser unless replaced; false when no browser could be started.
        std::function<bool(const QString& AsUrl)> OpenUrl;
        std::function<void(const QString& AsText)> Message; // a message box
        // The find box's whole text became exactly "debug=on" (true) or "debug=off" (false).
        std::function<void(bool AbOn)> DebugText;
    };

    explicit TDeviceList(THooks AHooks, QWidget* AParent = nullptr);
    ~TDeviceList() override;

    // "升级固件" on a usable device: opens the firmware upgrade dialog for it. Until it is set the item does
    // nothing.
    void SetOpenUpgrade(std::function<void(TDevice* ADev)> AOpenUpgrade) {
        FOpenUpgrade = std::move(AOpenUpgrade);
    }
    // Where the local addresses come from for the reachability check (LocalIpv4Interfaces unless set).
    void SetLocalAddrSource(TLocalAddrSource ASource) { FLocalAddrs = std::move(ASource); }
    // The search action: disabled while a search runs and its answers come in (ASearchWaitMs).
    void AttachSearchAction(QAction* AAction, int AiSearchWaitMs = SearchWaitMs);
    void SetSearchWaitMs(int AiMs) { FiSearchWaitMs = AiMs; }

    // The new-device handler: a row for the device, unchecked, at the end.
    void AddDevice(TDevice* ADev);
    // The device-changed handler: its row shows the device as it is now.
    void UpdateDevice(TDevice* ADev);
    // Removes the rows; the registry stays.
    void ClearRows();
    // "清空列表": the rows, the registry and the current device.
    void ClearList();
    // Broadcasts the search and waits for the answers with the window live; the list is not cleared. The
    // rows of modules that did not answer are marked then.
    void Search();
    // "Refresh": the search for one device, which is marked unreachable unless it answers within the wait.
    void Refresh(TDevice* ADev);

    int RowCount() const;
    // The device of a row, or null when it is gone.
    TDevice* RowDevice(int AiRow) const;
    // The devices of the rows in their order (rows whose device is gone left out); the checked ones.
    QList<TDevice*> Devices() const;
    QList<TDevice*> CheckedDevices() const;
    // The row's check mark, as the check-change step sets it: only a usable device's mark changes.
    void SetRowChecked(int AiRow, bool AbChecked);
    void SelectAll();
    void Invert();
    // "Check failed": checks exactly the rows whose module the last command to several modules failed on.
    void CheckFailed();
    // Selects the first row from AiFrom on whose texts contain AsText (letter case ignored); no wrap.
    // False, with the selection kept, when none does.
    bool FindFrom(int AiFrom, const QString& AsText);
    // The find box's text changed: the first matching row is selected.
    void Find();
    // Enter or the find-next button: the next matching row after the selected one.
    void FindNext();

    // The device popup, its title naming the device's MAC; the plug-in host appends its items after the
    // fixed ones.
    QMenu* PopupMenu() const { return FPopup; }
    // The device of the row the popup was opened on (not another with the same MAC: a module whose address
    // changed has two rows); null when it is gone.
    TDevice* PopupDevice() const { return FPopupDev.lock().get(); }
    // Opens the popup for the row at AViewportPos (list viewport coordinates), when there is a row and its
    // device is usable. True when it opened.
    bool ShowPopup(const QPoint& AViewportPos);

    QTreeWidget* ListView() const;
    QLineEdit* FindEdit() const;
    // The width at which every column shows whole.
    int PreferredWidth() const;
    void TranslationChanged();

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    class TDevRow;

    ISend* Send() const;
    TDevRow* Row(int AiRow) const;
    std::shared_ptr<TDevice> DeviceOf(const QTreeWidgetItem* AItem) const;
    // Refreshes PingReply from the local addresses; logs the warning for an unusable device.
    bool Usable(TDevice* ADev, const std::vector<TLocalAddr>& AAddrs);
    bool Usable(TDevice* ADev);
    std::vector<TLocalAddr> LocalAddrs() const;
    // The check-change step for one row; true when the device's flag changed.
    bool ApplyCheck(TDevRow* ARow, bool AbChecked, const std::vector<TLocalAddr>& AAddrs);
    void CheckEveryRow(const std::function<bool(const TDevice& ADev)>& AWanted);
    void NotifySelection();
    // "250 listed, 3 checked" under the list.
    void ShowCounts();
    void LeftClick(const QPoint& AViewportPos);
    void ReadDevice(TDevice* ADev);
    void FindTextChanged();
    void PopupRead();
    void PopupWeb();
    void PopupUpgrade();
    void PopupRefresh();
    // The row's texts, image, colour and tool tip from its device.
    void ShowDevice(TDevRow* ARow, const TDevice& ADev);
    void ShowCheck(TDevRow* ARow, const TDevice& ADev);

    std::unique_ptr<Ui::TDeviceList> ui;
    THooks FHooks;
    std::function<void(TDevice*)> FOpenUpgrade;
    TLocalAddrSource FLocalAddrs;
    QAction* FSearchAction = nullptr;
    int FiSearchWaitMs = SearchWaitMs;
    QMenu* FPopup;
    QAction* FPopupTitle;
    std::weak_ptr<TDevice> FPopupDev;
    // The row of each device, for the device-changed handler (checked against the row's own device).
    QHash<const TDevice*, TDevRow*> FRowOf;
    // Images 0 (unchecked) and 1 (checked) of the rows, each also with the mark of an unreachable module.
    QIcon FImages[2][2];      // [checked][unreachable]
    QString FsFindPrompt;     // the find box's prompt text in the language shown
    bool FbCountsDue = false; // rows were added: the counts are shown at the next turn of the event loop
};
