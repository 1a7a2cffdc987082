#include "reflash/uDevReflo.h"

#include "infra/uCommon.h"
#include "infra/uResStrings.h"
#include "link/uDevice.h"
#include "reflash/uIniReflo.h"
#include "reflash/uRefloSvr.h"
#include "ui_uDevReflo.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QScreen>

#include <algorithm>

const QString TFrmDevReflo::FileFilter = QStringLiteral("Bin File (*.bin);;All File (*)");

TFrmDevReflo::TFrmDevReflo(QWidget* AOwner, std::shared_ptr<ISubject_Reflo> APIRefloSvr, TRefloTiming ATiming,
                           THooks AHooks)
    : QDialog(AOwner), ui(std::make_unique<Ui::TFrmDevReflo>()),
      FUpgrade(
          std::make_unique<TRefloUpgrade>(std::move(APIRefloSvr), ATiming, TRefloUpgrade::TClock(), this)) {
    SetHooks(std::move(AHooks));
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose); // a closed dialog is freed: nothing stays behind it
    FUpgrade->setObjectName(QStringLiteral("RefloUpgrade"));
    FUpgrade->TickTimer().setObjectName(QStringLiteral("TimerGlb"));
    FormCreate();
    show();
}

TFrmDevReflo::~TFrmDevReflo() = default; // the upgrade leaves the server as it goes

void TFrmDevReflo::SetHooks(THooks AHooks) {
    FHooks = std::move(AHooks);
    if (!FHooks.AskFile)
        FHooks.AskFile = [](QWidget* AParent, const QString& AsFilter) {
            return QFileDialog::getOpenFileName(AParent, QString(), QString(), AsFilter);
        };
}

void TFrmDevReflo::FormCreate() {
    setWindowTitle(GetResText(QStringLiteral("resCptFwForm")));
    ui->cxLabelDevMac->setText(GetResText(QStringLiteral("resCptcxLabelDevMac")));
    ui->cxLabelDevIp->setText(GetResText(QStringLiteral("resCptcxLabelDevIp")));
    ui->cxLabelLoIp->setText(GetResText(QStringLiteral("resCptcxLabelLoIp")));
    ui->cxLabelFile->setText(GetResText(QStringLiteral("resCptcxLabelFile")));
    ui->cxCheckBoxNoChkMac->setText(GetResText(QStringLiteral("resCptcxCheckBoxNoChkMac")));
    ui->cxButtonStartUp->setText(GetResText(QStringLiteral("resCptcxButtonStartUp")));
    ui->RzPathBar1->SetItemCount(TRefloUpgrade::StepCount);
    // Wide enough for the longest captions that show together.
    int barWidth = 0;
    for (const QStringList& captions : TRefloUpgrade::WidestCaptions()) {
        for (int i = 0; i < TRefloUpgrade::StepCount; ++i)
            ui->RzPathBar1->SetItemText(i, captions[i]);
        barWidth = std::max(barWidth, ui->RzPathBar1->sizeHint().width());
    }
    ui->RzPathBar1->setMinimumWidth(barWidth);
    for (int i = 0; i < TRefloUpgrade::StepCount; ++i)
        ui->RzPathBar1->SetItemText(i, TRefloUpgrade::StepBaseText(i));

    connect(ui->cxTextEditDevMac, &QLineEdit::textEdited, this, [this](const QString& AsText) {
        const int at = ui->cxTextEditDevMac->cursorPosition();
        ui->cxTextEditDevMac->setText(AsText.toUpper());
        ui->cxTextEditDevMac->setCursorPosition(at);
    });
    // A press on the text of the editable combo reaches its line edit, one on the arrow the combo.
    ui->cxComboBoxLoIp->installEventFilter(this);
    ui->cxComboBoxLoIp->lineEdit()->installEventFilter(this);
    connect(ui->cxButtonEditFileButton, &QToolButton::clicked, this, &TFrmDevReflo::ChooseFile);
    connect(ui->cxButtonEditFile, &QLineEdit::textChanged, this, &TFrmDevReflo::FileTextChanged);
    connect(ui->cxCheckBoxNoChkMac, &QCheckBox::toggled, this,
            [this](bool AbOn) { FUpgrade->SetbNoChkMac(AbOn); });
    connect(ui->cxButtonStartUp, &QPushButton::clicked, this, &TFrmDevReflo::cxButtonStartUpClick);
    FUpgrade->RegisterOnStep([this](int AiIndex, const TRefloUpgrade::TStep& AStep) {
        ui->RzPathBar1->SetItemText(AiIndex, TRefloUpgrade::StepCaption(AiIndex, AStep.sText));
        ui->RzPathBar1->SetItemFailed(AiIndex, AStep.bFailed);
    });
    FUpgrade->RegisterOnEnable([this](bool AbEnable) { ui->cxButtonStartUp->setEnabled(!AbEnable); });
    QPalette hint = ui->cxLabelStartHint->palette();
    hint.setColor(QPalette::WindowText, Qt::red);
    ui->cxLabelStartHint->setPalette(hint);
    ui->cxLabelStartHint->setMinimumWidth(0);

    // A fixed-size dialog, centred on the main window.
    setFixedSize(sizeHint());
    if (QWidget* owner = parentWidget()) move(owner->window()->geometry().center() - rect().center());
}

void TFrmDevReflo::ShowStep(int AiIndex, const QString& AsText, bool AbFailed) {
    FUpgrade->ShowStep(AiIndex, AsText, AbFailed); // reported back to the path bar
}

void TFrmDevReflo::cxButtonStartUpClick() {
    ShowRefusal(QString());
    if (FUpgrade->Start(ui->cxButtonEditFile->text(),
                        StrRemoveAll(ui->cxTextEditDevMac->text(), QStringLiteral(" ")),
                        ui->cxTextEditDevIp->text(), ui->cxComboBoxLoIp->currentText()))
        RememberInputs();
    else
        ShowRefusal(FUpgrade->Refusal());
}

void TFrmDevReflo::ShowRefusal(const QString& AsWhy) {
    // One line beside the button, shortened in the middle when it is long; the whole text as its hint.
    QLabel* label = ui->cxLabelStartHint;
    label->setText(label->fontMetrics().elidedText(AsWhy, Qt::ElideMiddle, label->width()));
    label->setToolTip(AsWhy);
}

void TFrmDevReflo::RememberInputs() {
    if (!gIniReflo) return;
    gIniReflo->SetRefloDevMac(FUpgrade->DevMac());
    gIniReflo->SetRefloDevIp(FUpgrade->GetDevIp());
    gIniReflo->SetRefloLoIp(FUpgrade->SvrIp());
    gIniReflo->SetRefloPath(FUpgrade->FileName());
    gIniReflo->SetRefloChkMac(ui->cxCheckBoxNoChkMac->isChecked());
}

void TFrmDevReflo::ChooseFile() {
    const QString chosen = FHooks.AskFile(this, FileFilter);
    if (!chosen.isEmpty()) ui->cxButtonEditFile->setText(chosen);
}

void TFrmDevReflo::FileTextChanged(const QString& AsText) {
    if (QFileInfo(AsText).isFile()) {
        if (gIniReflo) gIniReflo->SetRefloPath(AsText);
        ui->cxButtonEditFile->setToolTip(AsText);
    } else {
        ui->cxButtonEditFile->setToolTip(GetResText(QStringLiteral("resSpecifyCorrectFile")));
    }
}

bool TFrmDevReflo::eventFilter(QObject* AObject, QEvent* AEvent) {
    // Each press on the local address combo lists the host's addresses anew; the text stays.
    if ((AObject == ui->cxComboBoxLoIp || AObject == ui->cxComboBoxLoIp->lineEdit()) &&
        AEvent->type() == QEvent::MouseButtonPress) {
        QStringList ips;
        if (GetLocalIpList(ips) > 0) {
            const QString text = ui->cxComboBoxLoIp->currentText();
            ui->cxComboBoxLoIp->clear();
            ui->cxComboBoxLoIp->addItems(ips);
            ui->cxComboBoxLoIp->setEditText(text);
        }
    }
    return QDialog::eventFilter(AObject, AEvent);
}

void TFrmDevReflo::closeEvent(QCloseEvent* AEvent) {
    FUpgrade->Close();
    QDialog::closeEvent(AEvent);
}

void TFrmDevReflo::done(int AiResult) {
    // Esc ends here without a close event: the attempt ends now, not when the dialog is freed.
    FUpgrade->Close();
    QDialog::done(AiResult);
}

void TFrmDevReflo::HandleBootpPkt(const TBootpPacket& ABootpPkt, const TUdpBindingInfo& ABinding) {
    FUpgrade->HandleBootpPkt(ABootpPkt, ABinding);
}

void TFrmDevReflo::HandleTftpTransferComplete(bool Success, const TPeerInfo& PeerInfo) {
    FUpgrade->HandleTftpTransferComplete(Success, PeerInfo);
}

void TFrmDevReflo::HandleReadFile(const TPeerInfo& PeerInfo, bool& GrantAccess,
                                  std::unique_ptr<QIODevice>& AStream, QString& AsRefusal) {
    FUpgrade->HandleReadFile(PeerInfo, GrantAccess, AStream, AsRefusal);
}

void TFrmDevReflo::ParamInit(const QString& AsFileName, const QString& AsMac, const QString& AsDevIp,
                             const QString& AsSvrIp) {
    ui->cxTextEditDevMac->setText(AsMac.toUpper());
    ui->cxTextEditDevIp->setText(AsDevIp);
    ui->cxComboBoxLoIp->setEditText(AsSvrIp);
    ui->cxButtonEditFile->setText(AsFileName);
    FUpgrade->ParamInit(AsFileName, AsMac, AsDevIp, AsSvrIp);
    ui->cxCheckBoxNoChkMac->setChecked(gIniReflo ? gIniReflo->RefloChkMac() : true);
    FUpgrade->SetbNoChkMac(ui->cxCheckBoxNoChkMac->isChecked());
}

bool TFrmDevReflo::StartUp(const QString& AsFileName, const QString& AsMac, const QString& AsDevIp,
                           const QString& AsSvrIp) {
    if (!FUpgrade->StartUp(AsFileName, AsMac, AsDevIp, AsSvrIp)) return false;
    RememberInputs();
    return true;
}

QString TFrmDevReflo::GetDevIp() {
    return FUpgrade->GetDevIp();
}

bool TFrmDevReflo::GetbEnable() {
    return FUpgrade->GetbEnable();
}

void TFrmDevReflo::SetbEnable(bool Value) {
    FUpgrade->SetbEnable(Value);
}

TBootpClaim TFrmDevReflo::ClaimBootp(const TBootpPacket& ABootpPkt, const TUdpBindingInfo& ABinding) {
    return FUpgrade->ClaimBootp(ABootpPkt, ABinding);
}

TFrmDevReflo* OpenDeviceUpgrade(QWidget* AMainWindow, std::shared_ptr<ISubject_Reflo>& AServer, TDevice* ADev,
                                std::shared_ptr<ILogSink> AMainLog, TRefloTiming ATiming) {
    if (!ADev) return nullptr;
    if (!AServer) {
        auto server = std::make_shared<TRefloSvr>();
        server->CreatLogCtrl(std::move(AMainLog));
        AServer = server;
    }
    auto* dialog = new TFrmDevReflo(AMainWindow, AServer, ATiming);
    dialog->ParamInit(gIniReflo ? gIniReflo->RefloPath() : QString(), ADev->DsMac, ADev->BindPeerIP(),
                      ADev->BindIP());
    return dialog;
}
