/*
 * Turns one row of form widgets into a plain TCmdRowData value and back. Data reads the widgets
 * afresh on each call and SetData writes them, so the widgets are the only place where a row's
 * content is kept. The accessors hand out widgets that the frame goes on owning.
 */
#include "workbench/uCommadFrame.h"

#include "ui_uCommadFrame.h"

#include <QRegularExpressionValidator>

TCommandFrame::TCommandFrame(int AiIndex, QWidget* AParent)
    : QFrame(AParent), ui(std::make_unique<Ui::TCommandFrame>()), FiTag(AiIndex) {
    ui->setupUi(this);
    setObjectName(QStringLiteral("C%1").arg(AiIndex));
    setProperty("Tag", AiIndex);
    // Index 0 gives the object name C0 and the tag 0 but the caption 1; index 23 gives C23 and the
    // caption 24.
    const QString number = QString::number(AiIndex + 1);
    ui->cxCheckBoxChoose->setText(number);
    ui->cxButtonNo->setText(number);
    // "|" separates the fields of a command-list file; a delay is a number and never needs one.
    ui->cxTextEditDelay->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^|]*")), ui->cxTextEditDelay));
}

// Defined here because the header only declares Ui::TCommandFrame, and the unique_ptr needs the
// complete type to delete it.
TCommandFrame::~TCommandFrame() = default;

QCheckBox* TCommandFrame::cxCheckBoxChoose() const {
    return ui->cxCheckBoxChoose;
}
QLineEdit* TCommandFrame::cxTextEditCommand() const {
    return ui->cxTextEditCommand;
}
QCheckBox* TCommandFrame::cxCheckBoxHex() const {
    return ui->cxCheckBoxHex;
}
QCheckBox* TCommandFrame::cxCheckBoxEnter() const {
    return ui->cxCheckBoxEnter;
}
QPushButton* TCommandFrame::cxButtonNo() const {
    return ui->cxButtonNo;
}
QLineEdit* TCommandFrame::cxTextEditDelay() const {
    return ui->cxTextEditDelay;
}

void TCommandFrame::Reset() {
    SetData(TCmdRowData());
}

TCmdRowData TCommandFrame::Data() const {
    TCmdRowData d;
    d.bChoose = ui->cxCheckBoxChoose->isChecked();
    d.sCommand = ui->cxTextEditCommand->text();
    d.bHex = ui->cxCheckBoxHex->isChecked();
    d.bEnter = ui->cxCheckBoxEnter->isChecked();
    d.sDelay = ui->cxTextEditDelay->text();
    return d;
}

void TCommandFrame::SetData(const TCmdRowData& AData) {
    ui->cxCheckBoxChoose->setChecked(AData.bChoose);
    ui->cxTextEditCommand->setText(AData.sCommand);
    ui->cxCheckBoxHex->setChecked(AData.bHex);
    ui->cxCheckBoxEnter->setChecked(AData.bEnter);
    // setText is not held to the validator, which limits only what the user enters, so the delay
    // passed in must already be free of "|".
    ui->cxTextEditDelay->setText(AData.sDelay);
}
