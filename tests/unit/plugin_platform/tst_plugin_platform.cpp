/*
 * Checks the plugin platform from the host's side: a tree of services found by path or id, typed
 * parameter lists, named notifications, and services that own a window. Parameter lists are the
 * common currency, carrying both the notifications and the messages sent to a form. Each test
 * builds its own manager or services, so no state passes between them. Within a test the order
 * matters, as later checks rely on the subscriptions, windows and counters left by earlier ones.
 */
#include "plugin_platform/uQFormService.h"
#include "plugin_platform/uQPluginManager.h"

#include <QDialog>
#include <QTest>
#include <QThread>
#include <QTimer>

namespace {

// Records what it is told; optionally stops the notification from going further, or acts while told.
struct TReceiver : IQNotify {
    QStringList Got;
    bool bStop = false;
    // Runs after the text is recorded and the stop flag applied, so a test can change the
    // subscriptions in the middle of a send.
    std::function<void()> OnNotify;
    void Notify(int, const TQParams& AParams, bool& AFireNext) override {
        Got << AParams.StringAt(0);
        if (bStop) AFireNext = false;
        if (OnNotify) OnNotify();
    }
};

// TReceiver records the parameter at index 0, so the text has to be the first one added.
TQParams Text(const QString& AsText) {
    TQParams p;
    p.AddString("Text", AsText);
    return p;
}

} // namespace

class TstPluginPlatform : public QObject {
    Q_OBJECT

private slots:
    void serviceTreePaths() {
        TQPluginManager manager;
        IQServices* uart = manager.Services()->ForcePath("/Services/Forms/Uart");
        QVERIFY(uart);
        // Leading and trailing slashes make no difference, and an existing folder is returned
        // instead of a second one being made.
        QCOMPARE(manager.Services()->ForcePath("Services/Forms/Uart/"), uart);
        auto reflo = std::make_shared<TQFormService>(
            "Reflo", [] { return new QWidget; }, true);
        QVERIFY(uart->Add(reflo));
        // A name can be taken only once within a folder; the second Add is refused and the first
        // service stays, as the next lookup shows.
        QVERIFY(!uart->Add(std::make_shared<TQFormService>(
            "Reflo", [] { return new QWidget; }, true)));
        QCOMPARE(manager.ByPath("/Services/Forms/Uart/Reflo"), std::shared_ptr<IQService>(reflo));
        QVERIFY(Supports<IQServices>(manager.ByPath("/Services/Forms").get()));
        // A lookup fails with null when the path goes on below a service that is no folder, when a
        // part matches only partly ("Form" against "Forms"), or when it names nothing.
        QVERIFY(!manager.ByPath("/Services/Forms/Uart/Reflo/Below"));
        QVERIFY(!manager.ByPath("/Services/Form/DevPopupMenu"));
        QVERIFY(!manager.ByPath("/"));
        // A service that is no folder is not made into one.
        QVERIFY(!manager.Services()->ForcePath("/Services/Forms/Uart/Reflo/Below"));
        QCOMPARE(manager.ById(reflo->Id(), false), std::shared_ptr<IQService>(reflo));
        // Removal ends lookup by path and by id alike. The local pointer keeps the service alive,
        // so its Id() can still be asked for.
        QVERIFY(uart->Remove("Reflo"));
        QVERIFY(!manager.ByPath("/Services/Forms/Uart/Reflo"));
        QVERIFY(!manager.ById(reflo->Id(), true));
    }

    void parameterLists() {
        TQParams p;
        p.AddString("@", "SetMessage");
        // Text is converted to the declared type: " 42 " is stored as the number 42 and reads back
        // without blanks, and "1" in a boolean reads back as "true".
        p.Add("Count", TQParamType::ptInt64).SetAsString(" 42 ");
        p.Add("On", TQParamType::ptBoolean).SetAsString("1");
        // A repeated name is kept as a separate entry, giving four in all, but ByName returns the
        // first.
        p.AddString("@", "second of the name");
        QCOMPARE(p.Count(), 4);
        QCOMPARE(p.ByName("@")->AsString(), QString("SetMessage"));
        QCOMPARE(p.ByName("Count")->AsInt64(), 42);
        QCOMPARE(p.Items(1)->AsString(), QString("42"));
        QCOMPARE(p.StringAt(2), QString("true"));
        QVERIFY(!p.ByName("Caption"));
        // Valid indexes are 0 to 3. Outside them Items gives null and StringAt an empty string.
        QVERIFY(!p.Items(4));
        QCOMPARE(p.StringAt(-1), QString());
    }

    void notifications() {
        TQNotifyManager notify;
        const int id = notify.IdByName("0011223344AB/Dev2Dll");
        QCOMPARE(notify.IdByName("0011223344AB/Dev2Dll"), id);
        // Names are case-sensitive, so ab and AB get different identifiers.
        QVERIFY(notify.IdByName("0011223344ab/Dev2Dll") != id);
        QCOMPARE(notify.NameOfId(id), QString("0011223344AB/Dev2Dll"));
        QCOMPARE(notify.NameOfId(99), QString());
        notify.Send(id, Text("nobody listens"));

        TReceiver first, second, third;
        notify.Subscribe(id, &first);
        // Subscribing twice has no further effect: four calls with the valid identifier leave
        // three subscribers, and "one" reaches the first only once.
        notify.Subscribe(id, &first);
        notify.Subscribe(id, &second);
        notify.Subscribe(id, &third);
        notify.Subscribe(99, &first); // no such identifier
        QCOMPARE(notify.SubscriberCount(id), 3);
        // The first one leaves while it is told and sends the third away; the second stops the rest.
        first.OnNotify = [&] {
            notify.Unsubscribe(id, &first);
            notify.Unsubscribe(id, &third);
        };
        // The list changes while it is being walked. The second must still be told although the
        // entry before it has gone, and the third must not be, although it was subscribed when the
        // send began.
        notify.Send(id, Text("one"));
        QCOMPARE(first.Got, QStringList{"one"});
        QCOMPARE(second.Got, QStringList{"one"});
        QCOMPARE(third.Got, QStringList());
        // The third joins again behind the second, so the second's stop flag keeps "two" from it.
        notify.Subscribe(id, &third);
        second.bStop = true;
        notify.Send(id, Text("two"));
        QCOMPARE(second.Got, (QStringList{"one", "two"}));
        QCOMPARE(third.Got, QStringList());
        second.bStop = false;
        notify.UnsubscribeAll(&second);
        notify.Send(id, Text("three"));
        QCOMPARE(third.Got, QStringList{"three"});

        // A send from another thread reaches the subscriber on this one.
        QThread* toldOn = nullptr;
        third.OnNotify = [&] { toldOn = QThread::currentThread(); };
        // This thread is blocked in wait() while the worker sends, so Send must return without
        // waiting for delivery. QTRY_COMPARE then runs the event loop, which lets the queued
        // notification arrive here.
        std::unique_ptr<QThread> worker(QThread::create([&] { notify.Send(id, Text("from a worker")); }));
        worker->start();
        worker->wait();
        QTRY_COMPARE(third.Got.last(), QString("from a worker"));
        QCOMPARE(toldOn, QThread::currentThread());
    }

    void formServices() {
        int made = 0;
        TQParams lastMessage;
        auto single = std::make_shared<TQFormService>(
            "Single",
            [&made] {
                ++made;
                return new QWidget;
            },
            true,
            [&](QWidget*, const TQParams& AParams, TQParams* AResult) {
                lastMessage = AParams;
                // The caller may pass no result list, hence the check before writing to it.
                if (AResult) AResult->AddString("Caption", "A caption");
            });
        QCOMPARE(single->GetInstance(), std::shared_ptr<IQService>(single));
        // Form() only reports the window, while FormNeeded() creates it on first use; the second
        // call leaves the counter at 1.
        QVERIFY(!single->Form());
        QVERIFY(single->FormNeeded());
        QVERIFY(single->FormNeeded());
        QCOMPARE(made, 1);
        IQFormMessage* message = Supports<IQFormMessage>(single.get());
        QVERIFY(message);
        TQParams result;
        TQParams get;
        get.AddString("@", "GetMessage");
        message->SendMessage(get, &result);
        QCOMPARE(result.ByName("Caption")->AsString(), QString("A caption"));
        QCOMPARE(lastMessage.StringAt(0), QString("GetMessage"));

        // A window that is no dialog, shown modally: the call returns once it is hidden.
        QTimer::singleShot(50, single->Form(), &QWidget::hide);
        single->ShowModal();
        QVERIFY(!single->Form()->isVisible());
        QCOMPARE(single->Form()->windowModality(), Qt::NonModal);
        single->Show();
        QVERIFY(single->Form()->isVisible());

        auto several = std::make_shared<TQFormService>(
            "Several",
            [&made] {
                ++made;
                return new QDialog;
            },
            false);
        QVERIFY(!Supports<IQFormMessage>(several.get()));
        const std::shared_ptr<IQService> instance = several->GetInstance();
        // With false as the last argument GetInstance hands out a separate service with its own
        // window. One window from "Single" and one from each of these two make 3.
        QVERIFY(instance != several);
        QVERIFY(Supports<IQFormService>(instance.get())->FormNeeded());
        QVERIFY(several->FormNeeded());
        QCOMPARE(made, 3);
        auto* dialog = qobject_cast<QDialog*>(several->Form());
        QTimer::singleShot(50, dialog, &QDialog::accept);
        several->ShowModal();
        QVERIFY(!dialog->isVisible());

        // The window goes with its service.
        const QPointer<QWidget> form = single->Form();
        single.reset();
        QVERIFY(!form);
    }
};

QTEST_MAIN(TstPluginPlatform)
#include "tst_plugin_platform.moc"
