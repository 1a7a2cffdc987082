#pragma once
// The serial drop-down of the window's bar: port, baud rate, parity, data bits, stop bits and flow
// control, and the line settings they make.

#include "link/uCommCtrl.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class TSerialMenu;
}
class QComboBox;

// "_1_5" as the user reads it: "1.5".
QString ShownValueName(const QString& AsName);

class TSerialMenu : public QWidget {
    Q_OBJECT
public:
    explicit TSerialMenu(QWidget* AParent = nullptr);
    ~TSerialMenu() override;

    // Fills parity, data bits and stop bits with the line's values, shown as numbers ("8", "1.5") and
    // stored by their names ("_8", "_1_5"), keeping a restored entry ("None", "8", "1" otherwise).
    void FillValueCombos();
    // Labels and title in the active language.
    void TranslationChanged();
    // Refills the port combo with the system's ports, keeping its text.
    void RefillPorts();
    // The settings record the transceiver takes: baud 115200 when the text is no number, read interval 50.
    TrOpenCom LineSettings() const;

    QString PortName() const;
    // Shows the line settings (baud, parity, data and stop bits) without raising the change event: the
    // module took them and the port is open at them already.
    void AdoptLine(const TrOpenCom& ALine);
    // Puts the keyboard focus on the port combo (the drop-down opened by its key).
    void FocusPort();
    QList<QComboBox*> Combos() const;
    // Raised when the user changes any of the six combos.
    void RegisterOnChanged(std::function<void()> AEvent) { FOnChanged = std::move(AEvent); }

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    std::unique_ptr<Ui::TSerialMenu> ui;
    std::function<void()> FOnChanged;
};
