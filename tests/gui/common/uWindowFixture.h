#pragma once
// A configuration tool's main window on a simulated module's port, for the window tests of both
// variants: the real controls found by name, the log's text, and the steps every test starts with.

#include "infra/uGlobals.h"
#include "link/uUartTrx.h"
#include "platform/uJobScheduler.h"
#include "workbench/uLogView.h"
#include "workbench/uMain.h"
#include "workbench/uModuleActions.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QtTest>

class TWindowFixture {
protected:
    std::unique_ptr<TfrmMain> window;
    QStringList confirmations;
    bool confirmAnswer = false;
    QString pluginFolder; // where the window looks for plug-ins; empty: the test's folder

    template <class T> T* Find(const char* AsName) {
        T* child = window->findChild<T*>(QLatin1String(AsName));
        if (!child) qWarning("no control %s", AsName);
        return child;
    }
    QString LogText() { return Find<TLogView>("cxRichEditLog")->ToPlainText(); }
    void Trigger(const char* AsAction) { Find<QAction>(AsAction)->trigger(); }

    // The window for the model, its serial pause shortened, shown; AHooks may add hooks of their own.
    void Create(const TVariant& AVariant, int AiModel, TfrmMain::THooks AHooks = {}) {
        iSelect = AiModel;
        AHooks.Confirm = [this](const QString&, const QString& AsText) {
            confirmations.append(AsText);
            return confirmAnswer;
        };
        if (!AHooks.Message) AHooks.Message = [](const QString&) {};
        AHooks.TrxCreated = [](TUartTrx* ATrx) { ATrx->SetSendPauseMs(20); };
        AHooks.sPluginFolder = pluginFolder;
        window = std::make_unique<TfrmMain>(AVariant, AHooks);
        window->resize(1200, 780);
        window->show();
        window->ParamChangeTimer()->setInterval(10);
    }

    // The window for the model with the port opened.
    void Open(const TVariant& AVariant, int AiModel, const QString& AsPort) {
        Create(AVariant, AiModel);
        Find<QComboBox>("dxBarComboCommName")->setEditText(AsPort);
        Trigger("ActionUartOpen");
        QVERIFY(window->Actions()->IsActive());
        QVERIFY(Find<QAction>("ActionUartQuery")->isEnabled());
    }

    // The port closed and opened on another name, as a technician moves to the next module.
    void SwitchPort(const QString& AsPort) {
        Trigger("ActionUartClose");
        Find<QMenu>("dxBarPopupMenuSerial")->hide(); // closing opened the serial drop-down
        Find<QComboBox>("dxBarComboCommName")->setEditText(AsPort);
        Trigger("ActionUartOpen");
        QVERIFY(window->Actions()->IsActive());
    }

    void EnterConfigMode() {
        Trigger("ActionEnCfg");
        QTRY_VERIFY_WITH_TIMEOUT(LogText().contains("Enter config mode Succeed   (^_^) "), 5000);
    }

    void QueryAll() {
        Trigger("ActionUartQuery");
        QTRY_VERIFY_WITH_TIMEOUT(window->Actions()->Send()->GetCurrentDev()->Queue().IsEmpty(), 15000);
    }

    // The command words of the set commands sent, in order, from the log's transmitted lines.
    QStringList SentSetWords() {
        QStringList sent;
        for (const QString& line : LogText().split('\n'))
            if (line.startsWith("AT+") && line.contains('=')) sent.append(line.section('=', 0, 0).mid(3));
        return sent;
    }

    void Shot(const QString& AsName) {
        QDir().mkpath("screenshots");
        QVERIFY(window->grab().save("screenshots/" + AsName));
    }

    void CloseWindow() {
        window.reset();
        TJobScheduler::Default()->ClearAll();
    }
};
