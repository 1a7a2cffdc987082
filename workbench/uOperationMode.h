#pragma once
// Serial or network operation: the two exclusive mode actions, and what a switch does, in its order. Both
// actions are disabled for the switch and enabled again however it ends; the transceiver is replaced, the
// window takes the mode's layout, the device rows are emptied, and the mode's settings reach the new
// transceiver (the search word and port in network operation, stored to the Search settings as well).

#include <QObject>

#include <functional>

class QAction;
class TDeviceList;
class TModuleActions;
class TSearchMenu;

class TOperationMode : public QObject {
    Q_OBJECT
public:
    struct TParts {
        QAction* UseUart = nullptr;
        QAction* UseUdp = nullptr;
        TModuleActions* Actions = nullptr;
        TDeviceList* DevList = nullptr;
        TSearchMenu* SearchMenu = nullptr;
        std::function<void(bool AbNetwork)> ApplyLayout;
    };

    TOperationMode(TParts AParts, QObject* AParent);

    bool IsNetwork() const { return FbNetwork; }
    void UseUart();
    void UseUdp();
    // The search word and port from the drop-down: to the Search settings and the current transceiver.
    void ApplySearchSettings();

private:
    template <class TSwitch> void Switch(bool AbNetwork, TSwitch ASwitch);

    TParts FParts;
    bool FbNetwork = false;
};
