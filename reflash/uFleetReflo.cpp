#include "reflash/uFleetReflo.h"

#include "infra/uResStrings.h"
#include "reflash/uDevReflo.h"
#include "reflash/uIniReflo.h"
#include "ui_uFleetReflo.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>

TFrmFleetReflo::TFrmFleetReflo(QWidget* AOwner, std::shared_ptr<ISubject_Reflo> ARefloSvr,
                               QList<TRefloTarget> ATargets, TRefloTiming ATiming, THooks AHooks)
    : QDialog(AOwner), ui(std::make_unique<Ui::TFrmFleetReflo>()),
      FFleet(std::make_unique<TRefloFleet>(std::move(ARefloSvr), ATiming, TRefloFleet::TClock(), this)),
      FTargets(std::move(ATargets)), FHooks(std::move(AHooks)) {
    if (!FHooks.AskFile)
        FHooks.AskFile = [](QWidget* AParent, const QString& AsFilter) {
            return QFileDialog::getOpenFileName(AParent, QString(), QString(), AsFilter);
        };
    if (!FHooks.AskStop)
        FHooks.AskStop = [this](const QString& AsTitle, const QString& AsText) {
            const QPointer<TFrmFleetReflo> self(this);
            const auto answer = QMessageBox::question(this, AsTitle, AsText,
                                                      QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
            return self && answer == QMessageBox::Yes;
        };
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    FFleet->setObjectName(QStringLiteral("RefloFleet"));
    FormCreate();
    show();
}

TFrmFleetReflo::~TFrmFleetReflo() = default; // the fleet leaves the server as it goes

void TFrmFleetReflo::FormCreate() {
    setWindowTitle(GetResText(QStringLiteral("resCptFwForm")) + QStringLiteral(" \u2014 ") +
                   GetResText(QStringLiteral("resFleetModules")).arg(FTargets.size()));
    ui->cxLabelFleetModules->setText(GetResText(QStringLiteral("resFleetModules")).arg(FTargets.size()));
    ui->cxLabelFile->setText(GetResText(QStringLiteral("resCptcxLabelFile")));
    ui->cxLabelParallel->setText(GetResText(QStringLiteral("resFleetParallel")));
    ui->cxCheckBoxNoChkMac->setText(GetResText(QStringLiteral("resCptcxCheckBoxNoChkMac")));
    ui->cxButtonStartUp->setText(GetResText(QStringLiteral("resCptcxButtonStartUp")));
    ui->cxButtonStop->setText(GetResText(QStringLiteral("resCptcxBtnStop")));
    ui->cxSpinEditParallel->setRange(1, TRefloFleet::MaxParallel);
    ui->cxSpinEditParallel->setValue(gIniReflo ? gIniReflo->FleetParallel() : TRefloFleet::DefaultParallel);
    ui->cxButtonEditFile->setText(gIniReflo ? gIniReflo->RefloPath() : QString());
    ui->cxCheckBoxNoChkMac->setChecked(gIniReflo ? gIniReflo->RefloChkMac() : true);
    QPalette hint = ui->cxLabelStartHint->palette();
    hint.setColor(QPalette::WindowText, Qt::red);
    ui->cxLabelStartHint->setPalette(hint);

    connect(ui->cxButtonEditFileButton, &QToolButton::clicked, this, [this] {
        const QString chosen = FHooks.AskFile(this, TFrmDevReflo::FileFilter());
        if (!chosen.isEmpty()) ui->cxButtonEditFile->setText(chosen);
    });
    connect(ui->cxButtonStartUp, &QPushButton::clicked, this, &TFrmFleetReflo::StartFleet);
    connect(ui->cxButtonStop, &QPushButton::clicked, this, &TFrmFleetReflo::StopFleet);
    FFleet->RegisterOnModule([this](int AiModule) {
        ShowProgress();
        if (FHooks.ModuleChanged) FHooks.ModuleChanged(AiModule);
    });
    FFleet->RegisterOnFinished([this] {
        ShowProgress();
        ui->cxLabelProgress->setText(FFleet->Summary());
        if (FHooks.Finished) FHooks.Finished();
    });
    ShowProgress();
    setFixedSize(sizeHint().expandedTo(QSize(520, 0)));
    if (QWidget* owner = parentWidget()) move(owner->window()->geometry().center() - rect().center());
}

void TFrmFleetReflo::ShowProgress() {
    const bool running = FFleet->Running();
    ui->cxButtonStartUp->setEnabled(!running);
    ui->cxButtonStop->setEnabled(running);
    for (QWidget* input : std::initializer_list<QWidget*>{ui->cxButtonEditFile, ui->cxButtonEditFileButton,
                                                          ui->cxSpinEditParallel, ui->cxCheckBoxNoChkMac})
        input->setEnabled(!running);
    if (!running) return;
    using P = TRefloFleet::TPhase;
    ui->cxLabelProgress->setText(GetResText(QStringLiteral("resFleetProgress"))
                                     .arg(FFleet->CountOf(P::fpWaiting))
                                     .arg(FFleet->CountOf(P::fpUpgrading) + FFleet->CountOf(P::fpRestarting) +
                                          FFleet->CountOf(P::fpAsking))
                                     .arg(FFleet->CountOf(P::fpSucceeded))
                                     .arg(FFleet->CountOf(P::fpFailed) + FFleet->CountOf(P::fpCancelled)));
}

bool TFrmFleetReflo::StartFleet() {
    if (FFleet->Running()) return false;
    if (const QString why = FHooks.StartRefusal ? FHooks.StartRefusal() : QString(); !why.isEmpty()) {
        ShowRefusal(why);
        return false;
    }
    ShowRefusal(QString());
    const QString file = ui->cxButtonEditFile->text().trimmed();
    // Read once: every module gets the bytes checked here, whatever happens to the file meanwhile.
    const TRefloImage image = ReadRefloImage(file);
    FFleet->SetParallel(ui->cxSpinEditParallel->value());
    FFleet->SetbNoChkMac(ui->cxCheckBoxNoChkMac->isChecked());
    FbStopped = false;
    if (!FFleet->Start(image, FTargets)) {
        ShowRefusal(FFleet->Refusal());
        ShowProgress();
        return false;
    }
    if (gIniReflo) {
        gIniReflo->SetRefloPath(file);
        gIniReflo->SetRefloChkMac(ui->cxCheckBoxNoChkMac->isChecked());
        gIniReflo->SetFleetParallel(ui->cxSpinEditParallel->value());
    }
    ShowProgress();
    return true;
}

void TFrmFleetReflo::StopFleet() {
    FbStopped = true;
    FFleet->Cancel();
    ShowProgress();
}

void TFrmFleetReflo::End() {
    StopFleet();
    close();
}

void TFrmFleetReflo::ShowRefusal(const QString& AsWhy) {
    QLabel* label = ui->cxLabelStartHint;
    label->setText(label->fontMetrics().elidedText(AsWhy, Qt::ElideMiddle, std::max(label->width(), 200)));
    label->setToolTip(AsWhy);
}

bool TFrmFleetReflo::ConfirmStop() {
    // A cancelled fleet runs on only until its end is told, from the event loop.
    if (!FFleet->Running() || FbStopped) return true;
    const QPointer<TFrmFleetReflo> self(this);
    const bool yes = FHooks.AskStop(
        windowTitle(), GetResText(QStringLiteral("resRefloCloseAllAsk"))
                           .arg(FFleet->Count() - FFleet->CountOf(TRefloFleet::TPhase::fpWaiting)));
    return self && yes;
}

void TFrmFleetReflo::closeEvent(QCloseEvent* AEvent) {
    if (!ConfirmStop()) {
        AEvent->ignore();
        return;
    }
    StopFleet();
    QDialog::closeEvent(AEvent);
}

void TFrmFleetReflo::done(int AiResult) {
    // Esc ends here without a close event.
    if (!ConfirmStop()) return;
    StopFleet();
    QDialog::done(AiResult);
}
