#include "workbench/uSerialMenu.h"

#include "infra/uResStrings.h"
#include "ui_uSerialMenu.h"
#include "workbench/uSoftCfg.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>

TSerialMenu::TSerialMenu(QWidget* AParent) : QWidget(AParent), ui(std::make_unique<Ui::TSerialMenu>()) {
    ui->setupUi(this);
    ui->dxBarComboBaud->setCurrentText(QStringLiteral("115200"));
    ui->dxBarComboCommName->installEventFilter(this);
    for (QComboBox* combo : Combos()) {
        // activated is raised by the user's choice and not by a change from code, so filling the
        // combos does not raise the change event. Text typed into an editable combo is reported
        // when its editing ends.
        connect(combo, &QComboBox::activated, this, [this] {
            if (FOnChanged) FOnChanged();
        });
        if (combo->isEditable())
            connect(combo->lineEdit(), &QLineEdit::editingFinished, this, [this] {
                if (FOnChanged) FOnChanged();
            });
    }
}

TSerialMenu::~TSerialMenu() = default;

// The constructor connects the change event through this list, so a combo left out of it would
// change unnoticed.
QList<QComboBox*> TSerialMenu::Combos() const {
    return {ui->dxBarComboBaud, ui->dxBarComboByteSize, ui->dxBarComboCommName,
            ui->dxBarComboFC,   ui->dxBarComboParity,   ui->dxBarComboStopBits};
}

// The line's value names ("_8", "_1_5") are what SoftCfg.ini keeps; the entries show them as the numbers
// they are ("8", "1.5").
QString ShownValueName(const QString& AsName) {
    // "_1_5" loses its first underscore and becomes "1_5", then "1.5"; a name without underscores,
    // such as "None", stays as it is.
    QString shown = AsName;
    if (shown.startsWith(QLatin1Char('_'))) shown.remove(0, 1);
    return shown.replace(QLatin1Char('_'), QLatin1Char('.'));
}

void TSerialMenu::FillValueCombos() {
    // An out-of-range value makes each fill function point at its default entry.
    const auto fill = [](QComboBox* combo, const QStringList& names, int defaultIndex) {
        // The present choice is read before clear and looked up by its stored name, so refilling
        // keeps it. A combo that is empty or holds an unknown name gets the default entry.
        const QString current = StoredComboText(combo);
        const int index = names.indexOf(current);
        combo->clear();
        for (const QString& name : names)
            combo->addItem(ShownValueName(name), name);
        combo->setCurrentIndex(index >= 0 ? index : defaultIndex);
    };
    QStringList parity, data, stop;
    const int parityDefault = FillParityItems(parity, static_cast<TParity>(-1));
    const int dataDefault = FillByteSizeItems(data, static_cast<TByteSize>(-1));
    const int stopDefault = FillStopBitsItems(stop, static_cast<TStopBits>(-1));
    fill(ui->dxBarComboParity, parity, parityDefault);
    fill(ui->dxBarComboByteSize, data, dataDefault);
    fill(ui->dxBarComboStopBits, stop, stopDefault);
}

// The combos' entries are left alone; the captions and the window title are what follows the
// language.
void TSerialMenu::TranslationChanged() {
    const std::initializer_list<std::pair<QLabel*, const char*>> labels = {
        {ui->lblCommName, "resCptlblCommName"}, {ui->lblBaud, "resCptcxtxtBaud"},
        {ui->lblParity, "resCptlblParity"},     {ui->lblByteSize, "resCptlblByteSize"},
        {ui->lblStopBits, "resCptlblStopBits"}, {ui->lblFC, "resCptcxtxtFlow"},
    };
    for (const auto& [label, key] : labels)
        label->setText(GetResText(QLatin1String(key)));
    setWindowTitle(GetResText(QStringLiteral("resCptSerialMenu")));
}

void TSerialMenu::RefillPorts() {
    // Read before clear, which would lose the port the user had chosen or typed.
    const QString text = ui->dxBarComboCommName->currentText();
    ui->dxBarComboCommName->clear();
    ui->dxBarComboCommName->addItems(GetSerialPortNames());
    SetComboText(ui->dxBarComboCommName, text);
    // The list is as wide as its longest entry: a simulated port's path is long, and a path cut in the
    // middle cannot be told from another.
    QAbstractItemView* view = ui->dxBarComboCommName->view();
    // The scroll bar and the frame on both sides take room from the entries, so they are added:
    // 260 for the longest entry, 16 for the bar and a frame of 1 make 278.
    const int scrollBar = view->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    view->setMinimumWidth(view->sizeHintForColumn(0) + scrollBar + 2 * view->frameWidth());
}

bool TSerialMenu::eventFilter(QObject* AWatched, QEvent* AEvent) {
    // The press is handled here first and then passed on, so the combo opens with the ports
    // present at that moment.
    if (AWatched == ui->dxBarComboCommName && AEvent->type() == QEvent::MouseButtonPress) RefillPorts();
    return QWidget::eventFilter(AWatched, AEvent);
}

void TSerialMenu::FocusPort() {
    ui->dxBarComboCommName->setFocus(Qt::ShortcutFocusReason);
}

void TSerialMenu::AdoptLine(const TrOpenCom& ALine) {
    const auto select = [](QComboBox* combo, const QString& name) {
        const int index = combo->findData(name);
        if (index >= 0) combo->setCurrentIndex(index);
    };
    ui->dxBarComboBaud->setCurrentText(QString::number(ALine.BaudRate));
    select(ui->dxBarComboParity, ParityToStr(ALine.Parity));
    select(ui->dxBarComboByteSize, ByteSizeToStr(ALine.ByteSize));
    select(ui->dxBarComboStopBits, StopBitsToStr(ALine.StopBits));
}

QString TSerialMenu::PortName() const {
    return ui->dxBarComboCommName->currentText();
}

TrOpenCom TSerialMenu::LineSettings() const {
    TrOpenCom line;
    line.sComName = PortName().toLocal8Bit();
    bool ok = false;
    const uint baud = ui->dxBarComboBaud->currentText().toUInt(&ok);
    // A baud text that is no number, an empty one included, falls back to 115200.
    line.BaudRate = ok ? baud : 115200;
    // The conversions take the stored names, "_8" and not the shown "8". A negative result means
    // that the name is unknown, and the line then gets no parity, 8 data bits and 1 stop bit,
    // whichever of these is affected.
    const int parity = StrToParity(StoredComboText(ui->dxBarComboParity));
    const int data = StrToByteSize(StoredComboText(ui->dxBarComboByteSize));
    const int stop = StrToStopBits(StoredComboText(ui->dxBarComboStopBits));
    line.Parity = parity >= 0 ? TParity(parity) : TParity::None;
    line.ByteSize = data >= 0 ? TByteSize(data) : TByteSize::_8;
    line.StopBits = stop >= 0 ? TStopBits(stop) : TStopBits::_1;
    line.iReadIntervalTimeout = 50;
    line.FcType = StrToFcType(ui->dxBarComboFC->currentText());
    return line;
}
