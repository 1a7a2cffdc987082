/*
 * Holds the search word, search port and local address of the network search and turns the two
 * edits into the transceiver's parameters. Typing raises the change event at once, while an
 * unusable port text is corrected when editing ends; until then Param already uses the default in
 * its place.
 */
#include "workbench/uSearchMenu.h"

#include "infra/uCommon.h"
#include "infra/uGlobals.h"
#include "infra/uResStrings.h"
#include "ui_uSearchMenu.h"
#include "workbench/uSoftCfg.h"

#include <QEvent>
#include <QKeyEvent>
#include <QSignalBlocker>

// A port outside 1..65535 is not cut to 16 bits (70000 would search port 4464, which nobody asked for): it
// counts as no number at all.
std::uint16_t SearchPortFromText(const QString& AsText) {
    bool ok = false;
    // " 8080 " gives 8080; an empty text, "abc", "-1", "0" and "70000" give the default.
    const uint port = AsText.trimmed().toUInt(&ok, 10);
    return ok && port >= 1 && port <= 65535 ? static_cast<std::uint16_t>(port)
                                            : static_cast<std::uint16_t>(DefaultSearchPort);
}

TSearchMenu::TSearchMenu(QWidget* AParent) : QWidget(AParent), ui(std::make_unique<Ui::TSearchMenu>()) {
    ui->setupUi(this);
    ui->dxBarComboLoIp->installEventFilter(this);
    // textChanged fires for text set by the program too, which is why Fill blocks the signals of
    // both edits.
    for (QLineEdit* edit : {ui->dxBarEditSearchWord, ui->dxBarEditSearchPort})
        connect(edit, &QLineEdit::textChanged, this, [this] {
            if (FOnChanged) FOnChanged();
        });
    connect(ui->dxBarEditSearchPort, &QLineEdit::editingFinished, this, &TSearchMenu::ShowPortInUse);
}

// Defined here because unique_ptr needs the complete Ui class to delete it, and the header merely
// declares that class.
TSearchMenu::~TSearchMenu() = default;

QLineEdit* TSearchMenu::WordEdit() const {
    return ui->dxBarEditSearchWord;
}
QLineEdit* TSearchMenu::PortEdit() const {
    return ui->dxBarEditSearchPort;
}
QComboBox* TSearchMenu::LocalIpCombo() const {
    return ui->dxBarComboLoIp;
}

void TSearchMenu::TranslationChanged() {
    ui->lblSearchWord->setText(GetResText(QStringLiteral("resCptSearchWord")));
    ui->lblSearchPort->setText(GetResText(QStringLiteral("resCptSearchPort")));
    ui->lblLoIp->setText(GetResText(QStringLiteral("resCptcxLabelLoIp")));
    setWindowTitle(GetResText(QStringLiteral("resCptSearchMenu")));
}

void TSearchMenu::Fill(const QString& AsWord, int AiPort) {
    const QSignalBlocker word(ui->dxBarEditSearchWord);
    const QSignalBlocker port(ui->dxBarEditSearchPort);
    ui->dxBarEditSearchWord->setText(AsWord);
    ui->dxBarEditSearchPort->setText(QString::number(AiPort));
}

TrUdpTrxParam TSearchMenu::Param() const {
    TrUdpTrxParam param;
    param._sSearchWord = ui->dxBarEditSearchWord->text();
    param._iSearchPort = SearchPortFromText(ui->dxBarEditSearchPort->text());
    // Both ports come from the one edit: "8080" sets search and bind port to 8080.
    param._iBindPort = param._iSearchPort;
    return param;
}

void TSearchMenu::ShowPortInUse() {
    QLineEdit* edit = ui->dxBarEditSearchPort;
    const QString used = QString::number(SearchPortFromText(edit->text()));
    // "08080" becomes "8080", while blanks around a good number are left alone. Replacing the text
    // raises the change event again, now with the corrected port.
    if (edit->text().trimmed() != used) edit->setText(used);
}

void TSearchMenu::RefillLocalIps() {
    QStringList ips;
    // With no address found, the old entries stay. Otherwise the text is read before clear, which
    // would wipe it.
    if (GetLocalIpList(ips) == 0) return;
    const QString text = ui->dxBarComboLoIp->currentText();
    ui->dxBarComboLoIp->clear();
    ui->dxBarComboLoIp->addItems(ips);
    SetComboText(ui->dxBarComboLoIp, text);
}

// The combo drops down on a click or on its keys (F4, Alt+Down): the list is made afresh first.
bool TSearchMenu::eventFilter(QObject* AWatched, QEvent* AEvent) {
    // The filter sees the event before the combo does, so the list is new when it drops down. The
    // event is passed on, or the combo would not open.
    if (AWatched == ui->dxBarComboLoIp) {
        if (AEvent->type() == QEvent::MouseButtonPress) RefillLocalIps();
        if (AEvent->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(AEvent);
            if (key->key() == Qt::Key_F4 ||
                (key->key() == Qt::Key_Down && key->modifiers() & Qt::AltModifier))
                RefillLocalIps();
        }
    }
    return QWidget::eventFilter(AWatched, AEvent);
}
