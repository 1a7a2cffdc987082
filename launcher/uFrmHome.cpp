#include "launcher/uFrmHome.h"

#include "launcher/uIniHomepage.h"
#include "launcher/uLauncherEntry.h"
#include "ui_uFrmHome.h"

#include <QGuiApplication>
#include <QScreen>

TFrmmain::TFrmmain(TStartProgram AStartProgram, TMessage AMessage, QWidget* AParent)
    : QDialog(AParent), ui(std::make_unique<Ui::TFrmmain>()), FStartProgram(std::move(AStartProgram)),
      FMessage(std::move(AMessage)) {
    ui->setupUi(this);
    // A small fixed window: system menu and minimise, no maximise.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // The first model serves the RN35-A as well; its label sits under the button's text.
    ui->cxLabelRN35->setIndent(ui->RadioButton1->sizeHint().width() -
                               ui->RadioButton1->fontMetrics().horizontalAdvance(ui->RadioButton1->text()));
    for (QRadioButton* button : {ui->RadioButton1, ui->RadioButton2, ui->RadioButton3, ui->RadioButton4})
        connect(button, &QRadioButton::toggled, this, [this, button](bool AbChecked) {
            if (AbChecked) RadioButtonClick(button);
        });
    connect(ui->cxButton1, &QPushButton::clicked, this, &TFrmmain::cxButton1Click);
}

TFrmmain::~TFrmmain() = default;

void TFrmmain::showEvent(QShowEvent* AEvent) {
    QDialog::showEvent(AEvent);
    if (FbShown) return;
    FbShown = true;
    // The window opens on what was stored, so that closing it without "确 定" changes nothing; without a
    // stored model it starts on the first one.
    QRadioButton* stored = ui->RadioButton1;
    for (QRadioButton* button : {ui->RadioButton1, ui->RadioButton2, ui->RadioButton3, ui->RadioButton4})
        if (button->property("Tag").toInt() == iHomeSelect) stored = button;
    stored->setChecked(true);
    RadioButtonClick(stored);
    ui->cxCheckBoxAuto->setChecked(bAutoSelect);
    if (const QScreen* screen = this->screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TFrmmain::RadioButtonClick(QRadioButton* ASender) {
    iHomeSelect = ASender->property("Tag").toInt();
}

void TFrmmain::cxButton1Click() {
    QString why;
    if (!StartTool(iHomeSelect, FStartProgram, &why) && !why.isEmpty()) {
        if (FMessage) FMessage(why);
        return;
    }
    close();
    bAutoSelect = ui->cxCheckBoxAuto->isChecked();
}
