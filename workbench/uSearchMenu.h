#pragma once
// The search drop-down of the window's bar: the search word, the search port, and the local address combo
// (kept hidden; its text is stored with the serial combos). The two edits make the settings the network
// transceiver takes.

#include "link/uUdpTrx.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class TSearchMenu;
}
class QComboBox;
class QLineEdit;

// The port a text names: a number from 1 to 65535, else the default search port.
std::uint16_t SearchPortFromText(const QString& AsText);

class TSearchMenu : public QWidget {
    Q_OBJECT
public:
    explicit TSearchMenu(QWidget* AParent = nullptr);
    ~TSearchMenu() override;

    // Shows the stored word and port without raising the change event.
    void Fill(const QString& AsWord, int AiPort);
    // The record the network transceiver takes, from the two edits as they are now.
    TrUdpTrxParam Param() const;
    // A port text that is no port from 1 to 65535 is replaced by the port searched instead.
    void ShowPortInUse();
    // Fills the local address combo with this computer's IPv4 addresses, keeping its text.
    void RefillLocalIps();

    QLineEdit* WordEdit() const;
    QLineEdit* PortEdit() const;
    QComboBox* LocalIpCombo() const;
    // Labels in the active language.
    void TranslationChanged();
    // Raised when the user changes the word or the port.
    void RegisterOnChanged(std::function<void()> AEvent) { FOnChanged = std::move(AEvent); }

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    std::unique_ptr<Ui::TSearchMenu> ui;
    std::function<void()> FOnChanged;
};
