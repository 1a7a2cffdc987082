#include "workbench/uDeviceList.h"

#include "infra/uCommon.h"
#include "infra/uResStrings.h"
#include "link/uTRX.h"
#include "platform/uDiagnostics.h"
#include "ui_uDeviceList.h"

#include <QDesktopServices>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScopeGuard>
#include <QUrl>

namespace {

enum TColumn { colSel, colIp, colName, colMac, colVer, colOp, colCount };

constexpr int ImageSize = 32;

// The row images: an empty box (image 0) and a ticked one (image 1).
QIcon CheckImage(bool AbChecked) {
    QPixmap pixmap(ImageSize, ImageSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(7.5, 7.5, 17, 17);
    p.setPen(QPen(QColor(110, 110, 110), 1.2));
    p.setBrush(AbChecked ? QColor(232, 245, 233) : QColor(Qt::white));
    p.drawRoundedRect(box, 3, 3);
    if (AbChecked) {
        QPainterPath tick;
        tick.moveTo(11, 16.5);
        tick.lineTo(14.5, 20);
        tick.lineTo(21, 12);
        p.setPen(QPen(QColor(46, 125, 50), 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    }
    return QIcon(pixmap);
}

} // namespace

QString DeviceWebAddress(const QString& AsIp) {
    const QString ip = Ipv4TextNormalized(AsIp);
    return ip.isEmpty() ? QString() : QStringLiteral("http://") + ip;
}

// A row refers to its device without owning it: the registry owns devices and may free them first.
class TDeviceList::TDevRow : public QTreeWidgetItem {
public:
    explicit TDevRow(TDevice* ADev) : Dev(ADev->weak_from_this()) {}
    std::weak_ptr<TDevice> Dev;
};

TDeviceList::TDeviceList(THooks AHooks, QWidget* AParent)
    : QWidget(AParent), ui(std::make_unique<Ui::TDeviceList>()), FHooks(std::move(AHooks)),
      FImageUnchecked(CheckImage(false)), FImageChecked(CheckImage(true)) {
    ui->setupUi(this);
    if (!FHooks.OpenUrl)
        FHooks.OpenUrl = [](const QString& AsUrl) { QDesktopServices::openUrl(QUrl(AsUrl)); };

    QTreeWidget* list = ui->cxListViewDevs;
    list->setIconSize(QSize(ImageSize, ImageSize));
    QHeaderView* header = list->header();
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    header->setDefaultAlignment(Qt::AlignCenter);
    // The widths are the least a column gets; a column is widened to hold its longest text in the font in
    // use, so an address or a MAC is never cut.
    const QFontMetrics metrics = list->fontMetrics();
    const auto fit = [&](const char* AsLongest, int AiWidth) {
        return std::max(AiWidth, metrics.horizontalAdvance(QLatin1String(AsLongest)) + 16);
    };
    for (const auto& [column, width] : {std::pair{colSel, 38},
                                        {colIp, fit("255.255.255.255", 100)},
                                        {colMac, fit("DDDDDDDDDDDD", 90)},
                                        {colVer, fit("V10.10.10", 60)}}) {
        header->setSectionResizeMode(column, QHeaderView::Fixed);
        header->resizeSection(column, width);
    }
    header->setSectionResizeMode(colName, QHeaderView::Stretch);
    list->setColumnHidden(colOp, true);
    list->viewport()->installEventFilter(this);
    connect(list, &QTreeWidget::customContextMenuRequested, this,
            [this](const QPoint& APos) { ShowPopup(APos); });

    ui->cxButtonFindNext->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
    ui->cxTextEditPos->installEventFilter(this);
    connect(ui->cxTextEditPos, &QLineEdit::textChanged, this, [this] { FindTextChanged(); });
    connect(ui->cxTextEditPos, &QLineEdit::returnPressed, this, [this] { FindNext(); });
    connect(ui->cxButtonFindNext, &QToolButton::clicked, this, [this] { FindNext(); });
    connect(ui->cxButtonClearLvDevs, &QPushButton::clicked, this, [this] { ClearList(); });
    connect(ui->cxButton8, &QPushButton::clicked, this, [this] { SelectAll(); });
    connect(ui->cxButton4, &QPushButton::clicked, this, [this] { Invert(); });

    FPopup = new QMenu(this);
    FPopup->setObjectName(QStringLiteral("dxBarPopupMenuLv"));
    FPopupTitle = FPopup->addAction(QStringLiteral("模块操作"));
    FPopupTitle->setObjectName(QStringLiteral("dxBarSeparator_PmLvTitle"));
    FPopupTitle->setEnabled(false);
    QFont titleFont = FPopupTitle->font();
    titleFont.setBold(true);
    FPopupTitle->setFont(titleFont);
    FPopup->addSeparator();
    const auto addItem = [this](const char* AsName, const QString& AsCaption,
                                void (TDeviceList::*AHandler)()) {
        QAction* item = FPopup->addAction(AsCaption);
        item->setObjectName(QLatin1String(AsName));
        connect(item, &QAction::triggered, this, AHandler);
    };
    addItem("dxBarLargeButtonLvQuery", QStringLiteral("读取参数"), &TDeviceList::PopupRead);
    addItem("dxBarLargeButtonLvWeb", QStringLiteral("打开网页"), &TDeviceList::PopupWeb);
    addItem("dxBarLargeButtonLvReflo", QStringLiteral("升级固件"), &TDeviceList::PopupUpgrade);
}

TDeviceList::~TDeviceList() = default;

int TDeviceList::PreferredWidth() const {
    const QHeaderView* header = ui->cxListViewDevs->header();
    int width = 2 * ui->cxListViewDevs->frameWidth() + style()->pixelMetric(QStyle::PM_ScrollBarExtent) +
                ui->cxListViewDevs->fontMetrics().horizontalAdvance(QLatin1String("RN52-A ...."));
    for (int c = 0; c < colCount; ++c)
        if (c != colName && !header->isSectionHidden(c)) width += header->sectionSize(c);
    return width;
}

QTreeWidget* TDeviceList::ListView() const {
    return ui->cxListViewDevs;
}
QLineEdit* TDeviceList::FindEdit() const {
    return ui->cxTextEditPos;
}

ISend* TDeviceList::Send() const {
    return FHooks.GetSend ? FHooks.GetSend() : nullptr;
}

int TDeviceList::RowCount() const {
    return ui->cxListViewDevs->topLevelItemCount();
}

TDeviceList::TDevRow* TDeviceList::Row(int AiRow) const {
    return static_cast<TDevRow*>(ui->cxListViewDevs->topLevelItem(AiRow));
}

std::shared_ptr<TDevice> TDeviceList::DeviceOf(const QTreeWidgetItem* AItem) const {
    return AItem ? static_cast<const TDevRow*>(AItem)->Dev.lock() : nullptr;
}

TDevice* TDeviceList::RowDevice(int AiRow) const {
    return DeviceOf(Row(AiRow)).get();
}

void TDeviceList::AttachSearchAction(QAction* AAction, int AiSearchWaitMs) {
    FSearchAction = AAction;
    FiSearchWaitMs = AiSearchWaitMs;
    connect(AAction, &QAction::triggered, this, [this] { Search(); });
}

void TDeviceList::AddDevice(TDevice* ADev) {
    if (!ADev) return;
    auto* row = new TDevRow(ADev);
    row->setIcon(colSel, ADev->DbChecked ? FImageChecked : FImageUnchecked);
    const QString texts[] = {ADev->DsIp, ADev->DsName, ADev->DsMac, ADev->DsVer};
    for (int c = colIp; c <= colVer; ++c) {
        row->setText(c, texts[c - colIp]);
        row->setTextAlignment(c, Qt::AlignCenter);
    }
    ui->cxListViewDevs->addTopLevelItem(row);
}

void TDeviceList::ClearRows() {
    ui->cxListViewDevs->clear();
    FPopupDev.reset();
}

void TDeviceList::ClearList() {
    ClearRows();
    if (ISend* send = Send()) {
        // The transceiver keeps its current device until told: it must not outlive the registry's devices.
        send->SetCurrentDev(nullptr);
        if (TDevices* devs = send->GetDevices()) devs->Clear();
    }
    NotifySelection();
}

void TDeviceList::Search() {
    ISend* send = Send();
    if (!send) return;
    const QPointer<QAction> action(FSearchAction);
    if (action) action->setEnabled(false);
    const auto enable = qScopeGuard([action] {
        if (action) action->setEnabled(true);
    });
    qCDebug(lcWorkbench) << "device search; waiting" << FiSearchWaitMs << "ms for answers";
    send->Search();
    DelayMs(FiSearchWaitMs);
}

std::vector<TLocalAddr> TDeviceList::LocalAddrs() const {
    return FLocalAddrs ? FLocalAddrs() : LocalIpv4Interfaces();
}

bool TDeviceList::Usable(TDevice* ADev, const std::vector<TLocalAddr>& AAddrs) {
    ADev->PingReply = IsInLocalSubnet(AAddrs, ADev->BindIP(), ADev->BindPeerIP());
    if (!ADev->PingReply && FHooks.Warn)
        FHooks.Warn(
            QStringLiteral("%1:\r\n[%2,%3,%4]")
                .arg(GetResText(QStringLiteral("resDevDiffNetwork")), ADev->DsIp, ADev->DsName, ADev->DsMac));
    return ADev->PingReply;
}

bool TDeviceList::Usable(TDevice* ADev) {
    return Usable(ADev, LocalAddrs());
}

bool TDeviceList::ApplyCheck(TDevRow* ARow, bool AbChecked, const std::vector<TLocalAddr>& AAddrs) {
    const std::shared_ptr<TDevice> dev = DeviceOf(ARow);
    if (!dev || dev->DbChecked == AbChecked || !Usable(dev.get(), AAddrs)) return false;
    dev->DbChecked = AbChecked;
    ARow->setIcon(colSel, AbChecked ? FImageChecked : FImageUnchecked);
    return true;
}

void TDeviceList::NotifySelection() {
    ISend* send = Send();
    if (!send || !FHooks.SelectionChanged) return;
    const TDevices* devs = send->GetDevices();
    FHooks.SelectionChanged(devs ? devs->SelectedCount() : 0, send->GetDevsCaption());
}

void TDeviceList::SetRowChecked(int AiRow, bool AbChecked) {
    if (TDevRow* row = Row(AiRow); row && ApplyCheck(row, AbChecked, LocalAddrs())) NotifySelection();
}

void TDeviceList::SelectAll() {
    CheckEveryRow([](const TDevice&) { return true; });
}

void TDeviceList::Invert() {
    CheckEveryRow([](const TDevice& ADev) { return !ADev.DbChecked; });
}

// Every row's mark set within one list update, each through the check-change step.
void TDeviceList::CheckEveryRow(const std::function<bool(const TDevice& ADev)>& AWanted) {
    if (RowCount() == 0) return;
    const std::vector<TLocalAddr> addrs = LocalAddrs();
    ui->cxListViewDevs->setUpdatesEnabled(false);
    bool changed = false;
    for (int i = 0; i < RowCount(); ++i)
        if (const std::shared_ptr<TDevice> dev = DeviceOf(Row(i)))
            changed = ApplyCheck(Row(i), AWanted(*dev), addrs) || changed;
    ui->cxListViewDevs->setUpdatesEnabled(true);
    if (changed) NotifySelection();
}

void TDeviceList::ReadDevice(TDevice* ADev) {
    if (ISend* send = Send()) send->SetCurrentDev(ADev);
    if (FHooks.ReadDevice) FHooks.ReadDevice(ADev);
}

// Mouse up of the left button on the selected row: with "自动单选" the row becomes the only checked one and
// is read; otherwise column 0 toggles the mark and any other column reads the device.
void TDeviceList::LeftClick(const QPoint& AViewportPos) {
    QTreeWidget* list = ui->cxListViewDevs;
    QTreeWidgetItem* item = list->itemAt(AViewportPos);
    if (!item || !item->isSelected() || !list->visualItemRect(item).contains(AViewportPos)) return;
    const std::shared_ptr<TDevice> dev = DeviceOf(item);
    if (!dev) return;
    const std::vector<TLocalAddr> addrs = LocalAddrs();
    if (!Usable(dev.get(), addrs)) return;
    auto* row = static_cast<TDevRow*>(item);
    if (ui->cxCheckBoxAutoSingle->isChecked()) {
        for (int i = 0; i < RowCount(); ++i)
            if (Row(i) != row) ApplyCheck(Row(i), false, addrs);
        ApplyCheck(row, true, addrs);
        NotifySelection();
        ReadDevice(dev.get());
        return;
    }
    if (list->columnAt(AViewportPos.x()) == colSel) {
        if (ApplyCheck(row, !dev->DbChecked, addrs)) NotifySelection();
        if (ISend* send = Send()) send->SetCurrentDev(dev.get());
        return;
    }
    ReadDevice(dev.get());
}

bool TDeviceList::FindFrom(int AiFrom, const QString& AsText) {
    const QString wanted = AsText.toUpper();
    for (int i = std::max(AiFrom, 0); i < RowCount(); ++i) {
        TDevRow* row = Row(i);
        const QString texts =
            QStringList{row->text(colIp), row->text(colName), row->text(colMac), row->text(colVer)}
                .join(QLatin1Char('\n'))
                .toUpper();
        if (texts.contains(wanted)) {
            ui->cxListViewDevs->setCurrentItem(row);
            ui->cxListViewDevs->scrollToItem(row);
            return true;
        }
    }
    return false;
}

void TDeviceList::Find() {
    const QString text = ui->cxTextEditPos->text();
    if (text.isEmpty() || RowCount() == 0) return;
    ui->cxListViewDevs->clearSelection();
    FindFrom(0, text);
}

void TDeviceList::FindNext() {
    const QString text = ui->cxTextEditPos->text();
    if (text.isEmpty() || RowCount() == 0) return;
    const QList<QTreeWidgetItem*> selected = ui->cxListViewDevs->selectedItems();
    const int from = selected.isEmpty() ? 0 : ui->cxListViewDevs->indexOfTopLevelItem(selected.first()) + 1;
    FindFrom(from, text);
}

void TDeviceList::FindTextChanged() {
    const QString text = ui->cxTextEditPos->text();
    if (FHooks.DebugText) {
        if (text == QLatin1String("debug=on"))
            FHooks.DebugText(true);
        else if (text == QLatin1String("debug=off"))
            FHooks.DebugText(false);
    }
    Find();
}

bool TDeviceList::ShowPopup(const QPoint& AViewportPos) {
    QTreeWidget* list = ui->cxListViewDevs;
    QTreeWidgetItem* item = list->itemAt(AViewportPos);
    if (!item || !list->visualItemRect(item).contains(AViewportPos)) return false;
    const std::shared_ptr<TDevice> dev = DeviceOf(item);
    if (!dev || !Usable(dev.get())) return false;
    FPopupTitle->setText(dev->DsMac);
    FPopupDev = dev;
    FPopup->popup(list->viewport()->mapToGlobal(AViewportPos));
    return true;
}

void TDeviceList::PopupRead() {
    if (TDevice* dev = PopupDevice()) ReadDevice(dev);
}

void TDeviceList::PopupWeb() {
    TDevice* dev = PopupDevice();
    if (!dev) return;
    const QString url = DeviceWebAddress(dev->DsIp);
    if (!url.isEmpty() && FHooks.OpenUrl) FHooks.OpenUrl(url);
}

void TDeviceList::PopupUpgrade() {
    TDevice* dev = PopupDevice();
    if (!dev || !Usable(dev)) return;
    if (FOpenUpgrade) FOpenUpgrade(dev);
}

bool TDeviceList::eventFilter(QObject* AWatched, QEvent* AEvent) {
    if (AWatched == ui->cxListViewDevs->viewport() && AEvent->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(AEvent);
        if (mouse->button() == Qt::LeftButton) LeftClick(mouse->position().toPoint());
    }
    // A click into the find box selects its whole text, so typing replaces it.
    if (AWatched == ui->cxTextEditPos && AEvent->type() == QEvent::MouseButtonPress)
        QMetaObject::invokeMethod(ui->cxTextEditPos, &QLineEdit::selectAll, Qt::QueuedConnection);
    return QWidget::eventFilter(AWatched, AEvent);
}

void TDeviceList::TranslationChanged() {
    QTreeWidgetItem* head = ui->cxListViewDevs->headerItem();
    head->setText(colSel, GetResText(QStringLiteral("resCptLvDevSel")));
    head->setText(colIp, GetResText(QStringLiteral("resCptLvDevIP")));
    head->setText(colName, GetResText(QStringLiteral("resCptLvDevName")));
    head->setText(colMac, GetResText(QStringLiteral("resCptLvDevMAC")));
    head->setText(colVer, GetResText(QStringLiteral("resCptLvDevVer")));
    ui->cxListViewDevs->setToolTip(GetResText(QStringLiteral("resHintLvDevs")));
    ui->cxButtonClearLvDevs->setText(GetResText(QStringLiteral("resCptClearLvDevs")));
    ui->cxButton8->setText(GetResText(QStringLiteral("resCptSelectAll")));
    ui->cxButton4->setText(GetResText(QStringLiteral("resCptSelectInvert")));
    ui->cxCheckBoxAutoSingle->setText(GetResText(QStringLiteral("resCptAutoSingle")));
}
