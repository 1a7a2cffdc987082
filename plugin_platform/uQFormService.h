#pragma once
// A service that owns a window: made by its factory at first need, shown modally or not, and answering
// form messages through a handler. A single-instance service keeps one window and shows it every time;
// otherwise every instance asked for is a service with a window of its own.

#include "plugin_platform/uQPlugins.h"

#include <QPointer>
#include <QWidget>

class TQFormService : public IQFormService,
                      public IQFormMessage,
                      public std::enable_shared_from_this<TQFormService> {
public:
    using TFormFactory = std::function<QWidget*()>;
    // AForm is null while the window has not been made.
    using TMessageHandler = std::function<void(QWidget* AForm, const TQParams& AParams, TQParams* AResult)>;

    // Without a message handler the service does not offer the form-message interface.
    TQFormService(const QString& AsName, TFormFactory AFactory, bool AbSingleInstance,
                  TMessageHandler AOnMessage = {});
    // The window goes with the service.
    ~TQFormService() override;

    void* QueryInterface(const char* AIid) override;
    QUuid Id() const override { return FId; }
    QString Name() const override { return FsName; }
    std::shared_ptr<IQService> GetInstance() override;

    bool FormNeeded() override;
    void ShowModal() override;
    void Show() override;

    void SendMessage(const TQParams& AParams, TQParams* AResult) override;

    QWidget* Form() const { return FForm; }

private:
    QUuid FId;
    QString FsName;
    TFormFactory FFactory;
    bool FbSingleInstance;
    TMessageHandler FOnMessage;
    QPointer<QWidget> FForm;
};
