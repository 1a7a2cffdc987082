#pragma once
// The plug-in platform that the tools and their plug-ins share: a tree of services under paths
// ("/Services/Forms/Uart/Reflo"), services that own a window, parameter lists, and notifications by name
// and identifier. The host owns every registry (the manager, its service tree, the notification names,
// the localiser); a plug-in reaches them only through the IQPluginManager it is handed when it registers.
// A plug-in is linked from the same static libraries as the host, so it has its own copy of every global:
// anything both sides must see goes through these interfaces, never through a global.
//
// Interfaces are asked for by identifier (QueryInterface / Supports), as the services of a plug-in are
// objects of the plug-in's code that the host only knows through this header.

#include "plugin_platform/uQParams.h"

#include <QString>
#include <QUuid>
#include <QtPlugin>

#include <functional>
#include <memory>

class QWidget;

class IQInterface {
public:
    virtual ~IQInterface() = default;
    // This object as the interface AIid names, or null when it does not offer it.
    virtual void* QueryInterface(const char* AIid) = 0;
};

// The object as interface T, or null.
template <class T> T* Supports(IQInterface* AObject) {
    return AObject ? static_cast<T*>(AObject->QueryInterface(T::IID)) : nullptr;
}

class IQService : public IQInterface {
public:
    virtual QUuid Id() const = 0;
    virtual QString Name() const = 0;
    // The service to work with: the service itself when it has a single instance, else a new instance.
    virtual std::shared_ptr<IQService> GetInstance() = 0;
};

// A folder of services.
class IQServices : public IQService {
public:
    static constexpr const char* IID = "{7325DF17-BC83-4163-BB72-0AE0208352ED}";
    virtual int Count() const = 0;
    virtual std::shared_ptr<IQService> Items(int AiIndex) const = 0;
    // The service at a path below this folder ("Forms/Uart/Reflo"; a leading "/" is allowed), or null.
    virtual std::shared_ptr<IQService> ByPath(const QString& AsPath) const = 0;
    // The folder at a path below this one, made where missing; null when a service that is no folder
    // is in the way.
    virtual IQServices* ForcePath(const QString& AsPath) = 0;
    // Appends a service; false when the folder already has one of that name.
    virtual bool Add(std::shared_ptr<IQService> AService) = 0;
    virtual bool Remove(const QString& AsName) = 0;
};

// A service that owns a window.
class IQFormService : public IQService {
public:
    static constexpr const char* IID = "{8B1FC131-122E-4961-9A85-833DF892AC1A}";
    // Makes sure the window exists, creating it when needed; tells whether it does.
    virtual bool FormNeeded() = 0;
    // Shows the window and returns when it has been closed (or hidden).
    virtual void ShowModal() = 0;
    virtual void Show() = 0;
};

// The messages a form service answers ("GetMessage", "SetMessage", ...; the name is the parameter "@").
class IQFormMessage {
public:
    static constexpr const char* IID = "{E367142F-B866-4419-9AC1-A29F0D43DA5F}";
    virtual ~IQFormMessage() = default;
    // AResult may be null when the sender wants no answer.
    virtual void SendMessage(const TQParams& AParams, TQParams* AResult) = 0;
};

// A receiver of notifications. AFireNext set to false keeps the notification from later subscribers.
class IQNotify {
public:
    static constexpr const char* IID = "{00C7F80F-44BF-4E60-AA58-5992B2B71754}";
    virtual ~IQNotify() = default;
    virtual void Notify(int AId, const TQParams& AParams, bool& AFireNext) = 0;
};

// Notification names, their identifiers (0 and up; the first use of a name gives it one), subscriptions,
// and delivery: a notification reaches its subscribers at once, on the thread that owns the manager (a
// send from another thread is handed over to it).
class IQNotifyManager {
public:
    static constexpr const char* IID = "{037DCCD1-6877-4917-A315-120CD3E403F4}";
    virtual ~IQNotifyManager() = default;
    virtual int IdByName(const QString& AsName) = 0;
    // Empty for an identifier no name has.
    virtual QString NameOfId(int AId) const = 0;
    virtual void Subscribe(int AId, IQNotify* ANotify) = 0;
    virtual void Unsubscribe(int AId, IQNotify* ANotify) = 0;
    virtual void Send(int AId, const TQParams& AParams) = 0;
};

// The host's language, for a plug-in's own texts: the active locale identifier (0 for the built-in
// English, 2052 for Chinese) and a call after every change of language.
class IQLocalizer {
public:
    virtual ~IQLocalizer() = default;
    virtual int ActiveLocale() const = 0;
    // Returns an identifier for RemoveListener.
    virtual int AddListener(std::function<void()> AListener) = 0;
    virtual void RemoveListener(int AiId) = 0;
};

// The one object a plug-in is handed: everything host and plug-ins share.
class IQPluginManager {
public:
    virtual ~IQPluginManager() = default;
    // The root folder "/".
    virtual IQServices* Services() = 0;
    // The service at an absolute path ("/Services/Forms/Uart/Reflo"), or null.
    virtual std::shared_ptr<IQService> ByPath(const QString& AsPath) = 0;
    // The service with that identifier anywhere in the tree (its instance when asked), or null.
    virtual std::shared_ptr<IQService> ById(const QUuid& AId, bool AbGetInstance) = 0;
    virtual IQNotifyManager* NotifyManager() = 0;
    // The host's language; null when the host has none (a plug-in then speaks English).
    virtual IQLocalizer* Localizer() = 0;
    // The host's main window (for placing a plug-in's windows); may be null.
    virtual QWidget* HostWindow() = 0;
    // The host's settings file (its Cfg.ini), where a plug-in may keep a section of its own: read it and
    // write it back whole at once (TIniFile), as the host does with its own sections. Empty: keep nothing.
    virtual QString SettingsFile() const = 0;
};

// What a plug-in library offers: the root object of a Qt plug-in with this interface. Register is called
// once per manager when the host starts its plug-ins, Unregister when it releases them; a plug-in adds
// and removes its services there.
class IQPluginModule {
public:
    virtual ~IQPluginModule() = default;
    virtual void Register(IQPluginManager* AManager) = 0;
    virtual void Unregister(IQPluginManager* AManager) = 0;
};

#define IQPluginModule_iid "org.orvex.lora.IQPluginModule/1.0"
Q_DECLARE_INTERFACE(IQPluginModule, IQPluginModule_iid)

// Service paths the tools use.
inline const QString sDevPopupMenuPath = QStringLiteral("/Services/Form/DevPopupMenu");
inline const QString sUartFormsPath = QStringLiteral("/Services/Forms/Uart");
inline const QString sUartRefloPath = QStringLiteral("/Services/Forms/Uart/Reflo");

// Form messages (parameter "@") between the host and the forms of "/Services/Forms/Uart":
// - "SetMessage", before every show: "Port" (the tool's serial port) and "Model" (the tool's product model
//   label, "RN52-A"; empty when no model is chosen). A form takes them for what its user has not chosen.
// - "CloseQuery", before the tool closes: a form at work asks its user; a result "CanClose" of false keeps
//   the tool open. No answer means it may close.
inline const QString sMsgSetMessage = QStringLiteral("SetMessage");
inline const QString sMsgCloseQuery = QStringLiteral("CloseQuery");
