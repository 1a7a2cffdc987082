#include "reflash/uDevReflo.h"

#include "infra/uCommon.h"
#include "infra/uResStrings.h"
#include "link/uDevice.h"
#include "reflash/uFleetReflo.h"
#include "reflash/uIniReflo.h"
#include "reflash/uRefloSvr.h"
#include "ui_uDevReflo.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QStyle>

#include <algorithm>

// The images the tools handle come first, so the sample images are not hidden behind "All File".
QString TFrmDevReflo::FileFilter() {
    return QStringLiteral("Firmware (*.bin *.fw);;Bin File (*.bin);;") +
           GetResText(QStringLiteral("resAllFiles"));
}

namespace {

// The least distance in pixels between two cascaded dialogs, for styles whose title bar height is
// smaller.
constexpr int MinCascadeStep = 24;

// A modal yes/no question, No by default (Esc answers it). False also when the parent went meanwhile.
bool AskYesNo(QWidget* AParent, const QString& AsTitle, const QString& AsText) {
    QPointer<QWidget> parent(AParent);
    // exec runs its own event loop, in which the parent can be deleted and the box with it; the
    // guarded pointers turn null then instead of dangling.
    QPointer<QMessageBox> box =
        new QMessageBox(QMessageBox::Question, AsTitle, AsText, QMessageBox::Yes | QMessageBox::No, AParent);
    box->setDefaultButton(QMessageBox::No);
    const int answer = box->exec();
    delete box; // null when its parent took it along
    return parent && answer == QMessageBox::Yes;
}

} // namespace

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
    // Needs the widgets setupUi made and the upgrade from the initialiser list, since it connects
    // both; it also settles size and position, so it comes before show.
    FormCreate();
    show();
}

// Defined here because the header only forward-declares the Ui class, and deleting it needs the
// complete type. FUpgrade is declared after ui and so destroyed before it: its callbacks never
// outlive ui.
TFrmDevReflo::~TFrmDevReflo() = default; // the upgrade leaves the server as it goes

void TFrmDevReflo::SetHooks(THooks AHooks) {
    FHooks = std::move(AHooks);
    // An empty hook gets the system's file dialog, so ChooseFile can call AskFile without a check.
    if (!FHooks.AskFile)
        FHooks.AskFile = [](QWidget* AParent, const QString& AsFilter) {
            return QFileDialog::getOpenFileName(AParent, QString(), QString(), AsFilter);
        };
}

void TFrmDevReflo::FormCreate() {
    setWindowTitle(GetResText(QStringLiteral("resCptFwForm")));
    // textChanged also fires for setText, so the title follows the values ParamInit puts in as
    // well as typing.
    connect(ui->cxTextEditDevMac, &QLineEdit::textChanged, this, &TFrmDevReflo::UpdateTitle);
    connect(ui->cxTextEditDevIp, &QLineEdit::textChanged, this, &TFrmDevReflo::UpdateTitle);
    ui->cxLabelDevMac->setText(GetResText(QStringLiteral("resCptcxLabelDevMac")));
    ui->cxLabelDevIp->setText(GetResText(QStringLiteral("resCptcxLabelDevIp")));
    ui->cxLabelLoIp->setText(GetResText(QStringLiteral("resCptcxLabelLoIp")));
    ui->cxLabelFile->setText(GetResText(QStringLiteral("resCptcxLabelFile")));
    ui->cxCheckBoxNoChkMac->setText(GetResText(QStringLiteral("resCptcxCheckBoxNoChkMac")));
    ui->cxButtonStartUp->setText(GetResText(QStringLiteral("resCptcxButtonStartUp")));
    ui->RzPathBar1->SetItemCount(TRefloUpgrade::StepCount);
    // Wide enough for the longest captions that show together.
    int barWidth = 0;
    // Each caption set is really put into the bar and measured; the largest width wins, so sets of
    // 300 and 340 pixels give 340.
    for (const QStringList& captions : TRefloUpgrade::WidestCaptions()) {
        for (int i = 0; i < TRefloUpgrade::StepCount; ++i)
            ui->RzPathBar1->SetItemText(i, captions[i]);
        barWidth = std::max(barWidth, ui->RzPathBar1->sizeHint().width());
    }
    // Must be set before setFixedSize below, which freezes the dialog's size.
    ui->RzPathBar1->setMinimumWidth(barWidth);
    // Puts the plain step names back in place of the texts used for measuring.
    for (int i = 0; i < TRefloUpgrade::StepCount; ++i)
        ui->RzPathBar1->SetItemText(i, TRefloUpgrade::StepBaseText(i));

    // textEdited fires for the user's edits but not for setText, so the upper-casing does not
    // trigger itself. setText moves the cursor to the end; the saved position is put back so that
    // typing in the middle goes on where it was.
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
    // Text and mark are set together, so a step reported without bFailed also loses a mark it had
    // before.
    FUpgrade->RegisterOnStep([this](int AiIndex, const TRefloUpgrade::TStep& AStep) {
        ui->RzPathBar1->SetItemText(AiIndex, TRefloUpgrade::StepCaption(AiIndex, AStep.sText));
        ui->RzPathBar1->SetItemFailed(AiIndex, AStep.bFailed);
    });
    // The button is the opposite of the attempt's state, and the title takes its module from
    // another source once that state changes.
    FUpgrade->RegisterOnEnable([this](bool AbEnable) {
        ui->cxButtonStartUp->setEnabled(!AbEnable);
        UpdateTitle();
    });
    QPalette hint = ui->cxLabelStartHint->palette();
    hint.setColor(QPalette::WindowText, Qt::red);
    ui->cxLabelStartHint->setPalette(hint);
    ui->cxLabelStartHint->setMinimumWidth(0);

    // Comes before PlaceCascaded, which computes with the final size.
    setFixedSize(sizeHint());
    PlaceCascaded();
}

void TFrmDevReflo::UpdateTitle() {
    const QString caption = GetResText(QStringLiteral("resCptFwForm"));
    // During an attempt later edits to the fields leave the title alone. Otherwise the field's
    // text is normalised: "00 1a 2b 3c 4d 5e" shows as 001A2B3C4D5E.
    const QString mac = FUpgrade->GetbEnable()
                            ? FUpgrade->DevMac()
                            : StrRemoveAll(ui->cxTextEditDevMac->text(), QStringLiteral(" ")).toUpper();
    const QString ip = FUpgrade->GetbEnable() ? FUpgrade->GetDevIp() : ui->cxTextEditDevIp->text().trimmed();
    // With only one of the two known the join leaves a blank at one end, with neither a lone
    // blank; trimmed removes it, so isEmpty holds in the last case.
    const QString module = QStringList{mac, ip}.join(QLatin1Char(' ')).trimmed();
    setWindowTitle(module.isEmpty() ? caption : caption + QStringLiteral(" \u2014 ") + module);
}

void TFrmDevReflo::PlaceCascaded() {
    // The first one centred on the main window, each further one a step down and right.
    QWidget* owner = parentWidget();
    if (!owner) return;
    QList<QPoint> open;
    // This dialog is already a child of the owner when it is placed, so it has to be left out.
    for (TFrmDevReflo* other : owner->findChildren<TFrmDevReflo*>(Qt::FindDirectChildrenOnly))
        if (other != this && other->isVisible()) open.append(other->pos());
    const QScreen* screen = owner->screen();
    const int step = std::max(MinCascadeStep, style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this));
    // The first position puts the centre of this dialog on that of the owner's window. Without a
    // screen the empty area switches off the edge checks.
    move(CascadedPosition(owner->window()->geometry().center() - rect().center(), open, size(),
                          screen ? screen->availableGeometry() : QRect(), step));
}

// Example with step 24, an area of 1000 x 700 at 0,0 and a dialog of 400 x 300: after one at
// 590,100 comes 614,124; 614 + 400 is beyond 1000, so x goes back to 0 and the result is 0,124
// unless a dialog lies there.
QPoint CascadedPosition(const QPoint& AFirst, const QList<QPoint>& AOpen, const QSize& ASize,
                        const QRect& AArea, int AiStep) {
    // Back to the area's edge where it would leave the area (unless it is larger than the area: then the
    // steps go on), never above or left of it.
    const auto within = [&](QPoint APos) {
        if (AArea.isEmpty()) return APos;
        // The edge is computed as x + width because QRect::right() is one pixel less.
        if (ASize.width() <= AArea.width() && APos.x() + ASize.width() > AArea.x() + AArea.width())
            APos.setX(AArea.left());
        if (ASize.height() <= AArea.height() && APos.y() + ASize.height() > AArea.y() + AArea.height())
            APos.setY(AArea.top());
        return QPoint(std::max(APos.x(), AArea.left()), std::max(APos.y(), AArea.top()));
    };
    const QPoint step(AiStep, AiStep);
    QPoint at = within(AOpen.isEmpty() ? AFirst : AOpen.last() + step);
    // As long as the tries differ, n open dialogs can block at most n of them. Where wrapping
    // makes the tries repeat, the count still ends the loop, even if the place is taken.
    for (qsizetype i = 0; i < AOpen.size() && AOpen.contains(at); ++i)
        at = within(at + step);
    return at;
}

void TFrmDevReflo::ShowStep(int AiIndex, const QString& AsText, bool AbFailed) {
    FUpgrade->ShowStep(AiIndex, AsText, AbFailed); // reported back to the path bar
}

void TFrmDevReflo::cxButtonStartUpClick() {
    // A click that was on its way while the button was still enabled: one attempt at a time.
    if (FUpgrade->GetbEnable()) return;
    // Clears the last refusal first, so that none stays beside the button after a start that
    // succeeds.
    ShowRefusal(QString());
    // The inputs are remembered only once the upgrade has accepted them; Refusal is read only
    // after a failed Start.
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
    // Cut to the label's width at this moment. An empty AsWhy clears both the label and its hint.
    label->setText(label->fontMetrics().elidedText(AsWhy, Qt::ElideMiddle, label->width()));
    label->setToolTip(AsWhy);
}

void TFrmDevReflo::RememberInputs() {
    // There is no settings object in a program that has not registered the section; the inputs are
    // then not kept.
    if (!gIniReflo) return;
    // Read back from the upgrade and not from the fields, because StartUp can start with values
    // that never went through them. This changes the settings object only; SaveSettings writes the
    // file.
    gIniReflo->SetRefloDevMac(FUpgrade->DevMac());
    gIniReflo->SetRefloDevIp(FUpgrade->GetDevIp());
    gIniReflo->SetRefloLoIp(FUpgrade->SvrIp());
    gIniReflo->SetRefloPath(FUpgrade->FileName());
    // Stores the state of the box as it is, without inverting it, and ParamInit reads it back the
    // same way, although the two names read as opposites.
    gIniReflo->SetRefloChkMac(ui->cxCheckBoxNoChkMac->isChecked());
}

void TFrmDevReflo::ChooseFile() {
    const QString chosen = FHooks.AskFile(this, FileFilter());
    // A cancelled choice leaves the field alone; a new text runs FileTextChanged, which stores the
    // path.
    if (!chosen.isEmpty()) ui->cxButtonEditFile->setText(chosen);
}

void TFrmDevReflo::FileTextChanged(const QString& AsText) {
    // Runs on each change of the text, so only the path of an existing file is stored: a
    // half-typed name does not replace the last good one.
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
        // When no address is found the old list stays as it is.
        if (GetLocalIpList(ips) > 0) {
            const QString text = ui->cxComboBoxLoIp->currentText();
            ui->cxComboBoxLoIp->clear();
            ui->cxComboBoxLoIp->addItems(ips);
            // Filling an emptied combo selects its first entry and so overwrites the edit text;
            // the address that stood there is put back.
            ui->cxComboBoxLoIp->setEditText(text);
        }
    }
    // The press is not swallowed, so the combo still handles it and can open the fresh list.
    return QDialog::eventFilter(AObject, AEvent);
}

bool TFrmDevReflo::ConfirmEnd() {
    if (!FUpgrade->GetbEnable()) return true;
    return AskYesNo(this, windowTitle(), GetResText(QStringLiteral("resRefloCloseAsk")).arg(FUpgrade->Who()));
}

void TFrmDevReflo::closeEvent(QCloseEvent* AEvent) {
    // False can also mean that the dialog was deleted during the question, so this path touches
    // the event only and no member.
    if (!ConfirmEnd()) {
        AEvent->ignore();
        return;
    }
    // Has to come before the base class, which calls reject for a visible dialog and so gets to
    // done and ConfirmEnd again: with the attempt still running the user would be asked twice.
    FUpgrade->Close();
    QDialog::closeEvent(AEvent);
}

void TFrmDevReflo::done(int AiResult) {
    // Esc ends here without a close event: the attempt ends now, not when the dialog is freed.
    if (!ConfirmEnd()) return;
    // After the close button this is a second call, following the one in closeEvent.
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
    // Without a settings object the box starts checked.
    ui->cxCheckBoxNoChkMac->setChecked(gIniReflo ? gIniReflo->RefloChkMac() : true);
    // toggled fires only when the state changes, so a box that already stood right would not tell
    // the upgrade; hence the direct call.
    FUpgrade->SetbNoChkMac(ui->cxCheckBoxNoChkMac->isChecked());
}

bool TFrmDevReflo::StartUp(const QString& AsFileName, const QString& AsMac, const QString& AsDevIp,
                           const QString& AsSvrIp) {
    // The values go to the upgrade without passing through the fields, and a refusal is told by
    // the result only, not on the label.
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

bool CloseDeviceUpgrades(QWidget* AMainWindow,
                         const std::function<bool(const QString& AsTitle, const QString& AsText)>& AAsk) {
    const auto dialogs = [AMainWindow] {
        return AMainWindow->findChildren<TFrmDevReflo*>(Qt::FindDirectChildrenOnly);
    };
    const auto fleets = [AMainWindow] {
        return AMainWindow->findChildren<TFrmFleetReflo*>(Qt::FindDirectChildrenOnly);
    };
    QStringList running;
    for (TFrmDevReflo* dialog : dialogs())
        if (dialog->GetbEnable()) running.append(dialog->Upgrade().Who());
    int fleetModules = 0; // modules a fleet upgrade has begun and not ended
    for (TFrmFleetReflo* fleet : fleets())
        if (fleet->IsRunning())
            for (int i = 0; i < fleet->Fleet().Count(); ++i)
                fleetModules += fleet->Fleet().Module(i).Phase == TRefloFleet::TPhase::fpWaiting ? 0 : 1;
    if (!running.isEmpty() || fleetModules > 0) {
        const QString question =
            running.size() == 1 && fleetModules == 0
                ? GetResText(QStringLiteral("resRefloCloseAsk")).arg(running.front())
                : GetResText(QStringLiteral("resRefloCloseAllAsk")).arg(running.size() + fleetModules);
        const QPointer<QWidget> window(AMainWindow);
        if (!AAsk(AMainWindow->windowTitle(), question) || !window) return false;
    }
    for (const QPointer<TFrmDevReflo> dialog : dialogs()) {
        if (!dialog) continue;
        dialog->SetbEnable(false); // ended here: it does not ask again
        dialog->close();
    }
    for (const QPointer<TFrmFleetReflo> fleet : fleets())
        if (fleet) fleet->End();
    return true;
}

std::shared_ptr<ISubject_Reflo> UpgradeServer(std::shared_ptr<ISubject_Reflo>& AServer,
                                              std::shared_ptr<ILogSink> AMainLog) {
    if (!AServer) {
        auto server = std::make_shared<TRefloSvr>();
        server->CreatLogCtrl(std::move(AMainLog));
        AServer = server;
    }
    return AServer;
}

TFrmDevReflo* OpenDeviceUpgrade(QWidget* AMainWindow, std::shared_ptr<ISubject_Reflo>& AServer, TDevice* ADev,
                                std::shared_ptr<ILogSink> AMainLog, TRefloTiming ATiming) {
    if (!ADev) return nullptr;
    auto* dialog = new TFrmDevReflo(AMainWindow, UpgradeServer(AServer, std::move(AMainLog)), ATiming);
    dialog->ParamInit(gIniReflo ? gIniReflo->RefloPath() : QString(), ADev->DsMac, ADev->BindPeerIP(),
                      ADev->BindIP());
    return dialog;
}
