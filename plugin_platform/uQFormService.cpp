/*
 * Puts a window behind a service interface and makes it only when Show, ShowModal or FormNeeded
 * asks for it. The window is held by a QPointer, so one destroyed elsewhere is made anew at the
 * next need. ShowModal uses a dialog's own loop, or else runs a local one that THideWatch ends.
 */
#include "plugin_platform/uQFormService.h"

#include <QDialog>
#include <QEvent>
#include <QEventLoop>

namespace {

// Ends a local event loop when the watched window is hidden, closed or destroyed.
class THideWatch : public QObject {
public:
    THideWatch(QWidget* AForm, QEventLoop* ALoop) : FLoop(ALoop) {
        AForm->installEventFilter(this);
        // A window deleted outright may send no Hide event, so its destruction ends the loop too.
        connect(AForm, &QObject::destroyed, ALoop, &QEventLoop::quit);
    }

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override {
        if (AEvent->type() == QEvent::Hide) FLoop->quit();
        return QObject::eventFilter(AWatched, AEvent);
    }

private:
    QEventLoop* FLoop;
};

} // namespace

TQFormService::TQFormService(const QString& AsName, TFormFactory AFactory, bool AbSingleInstance,
                             TMessageHandler AOnMessage)
    : FId(QUuid::createUuid()), FsName(AsName), FFactory(std::move(AFactory)),
      FbSingleInstance(AbSingleInstance), FOnMessage(std::move(AOnMessage)) {}

TQFormService::~TQFormService() {
    delete FForm.data();
}

void* TQFormService::QueryInterface(const char* AIid) {
    // The two interfaces are separate bases at different addresses, so each cast must happen
    // before the pointer becomes void*.
    if (qstrcmp(AIid, IQFormService::IID) == 0) return static_cast<IQFormService*>(this);
    if (qstrcmp(AIid, IQFormMessage::IID) == 0 && FOnMessage) return static_cast<IQFormMessage*>(this);
    return nullptr;
}

std::shared_ptr<IQService> TQFormService::GetInstance() {
    // The service must already be owned by a shared_ptr, or shared_from_this() throws.
    if (FbSingleInstance) return shared_from_this();
    return std::make_shared<TQFormService>(FsName, FFactory, false, FOnMessage);
}

bool TQFormService::FormNeeded() {
    if (!FForm && FFactory) FForm = FFactory();
    return FForm != nullptr;
}

void TQFormService::Show() {
    if (!FormNeeded()) return;
    FForm->show();
    FForm->raise();
    FForm->activateWindow();
}

void TQFormService::ShowModal() {
    if (!FormNeeded()) return;
    if (auto* dialog = qobject_cast<QDialog*>(FForm.data())) {
        dialog->exec();
        return;
    }
    // Modality is taken when a window is shown.
    QPointer<QWidget> form = FForm;
    // This hide comes before the watch is installed, so it cannot end the loop.
    form->hide();
    const Qt::WindowModality before = form->windowModality();
    form->setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    THideWatch watch(form, &loop);
    form->show();
    // Showing can run code that hides the window again; exec() would then wait for a Hide event
    // that has already passed.
    if (form && form->isVisible()) loop.exec();
    // The window may have been destroyed while the loop ran.
    if (form) form->setWindowModality(before);
}

void TQFormService::SendMessage(const TQParams& AParams, TQParams* AResult) {
    // A message does not make the window.
    if (FOnMessage) FOnMessage(FForm, AParams, AResult);
}
