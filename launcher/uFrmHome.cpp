#include "launcher/uFrmHome.h"

#include "launcher/uIniHomepage.h"
#include "launcher/uLauncherEntry.h"
#include "ui_uFrmHome.h"

#include <QGuiApplication>
#include <QScreen>

TFrmmain::TFrmmain(TStartProgram AStartProgram, QWidget* AParent)
    : QDialog(AParent), ui(std::make_unique<Ui::TFrmmain>()), FStartProgram(std::move(AStartProgram)) {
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
    // Whatever was stored, the window starts on the first model.
    ui->RadioButton1->setChecked(true);
    RadioButtonClick(ui->RadioButton1);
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
    StartTool(iHomeSelect, FStartProgram);
    close();
    bAutoSelect = ui->cxCheckBoxAuto->isChecked();
}
