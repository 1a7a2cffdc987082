#pragma once
// The send box under the log: one text at a time to the current transceiver, with the send and clear
// buttons beside it.

#include <QWidget>

#include <functional>
#include <memory>

class ISend;
class QAction;
class QPlainTextEdit;
class QPushButton;

namespace Ui {
class TConsoleBox;
}

class TConsoleBox : public QWidget {
    Q_OBJECT
public:
    explicit TConsoleBox(QWidget* AParent = nullptr);
    ~TConsoleBox() override;

    // The transceiver a send goes through, asked at each send (the window switches transceivers).
    void SetSendGetter(std::function<ISend*()> AGetSend) { FGetSend = std::move(AGetSend); }
    // Asked to empty the log view (the Clear button, Ctrl+Del).
    void RegisterOnClearLog(std::function<void()> AEvent) { FOnClearLog = std::move(AEvent); }
    // The box's whole text became exactly "debug=on" (true) or "debug=off" (false).
    void RegisterOnDebugText(std::function<void(bool AbOn)> AEvent) { FOnDebugText = std::move(AEvent); }

    QAction* ActionSend() const;
    QPlainTextEdit* SendEdit() const;
    QPushButton* SendButton() const;
    QPushButton* ClearButton() const;
    // True while a send is under way (the send waits with the event loop running).
    bool IsSending() const { return FbSending; }

    // The text as it goes out: the box's line breaks as CR LF, an AT command given its line end.
    QString TextToSend() const;
    // Sends the box's text now, whatever has the focus; the shortcut and the button come through here
    // only when the box or the button has the focus.
    void Send();
    // Empties the send box and the log view.
    void Clear();

    void TranslationChanged();

private:
    void ActionSendExecute();
    void AttachButton();
    void DetachButton();
    void EditChanged();

    std::unique_ptr<Ui::TConsoleBox> ui;
    std::function<ISend*()> FGetSend;
    std::function<void()> FOnClearLog;
    std::function<void(bool)> FOnDebugText;
    QMetaObject::Connection FButtonLink;
    bool FbSending = false;
};
