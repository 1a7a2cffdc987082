#include "workbench/uDeviceList.h"

#include "infra/uCommon.h"
#include "infra/uResStrings.h"
#include "link/uTRX.h"
#include "link/uUdpTrx.h"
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
#include <QTimer>
#include <QUrl>

namespace {

// The result column: how the last command sent to several modules ended on this one.
QString BatchMarkText(TBatchMark AMark) {
    switch (AMark) {
    case TBatchMark::bmNone:
    case TBatchMark::bmNote:
        break;
    case TBatchMark::bmPending:
        return QStringLiteral("…");
    case TBatchMark::bmDone:
        return GetResText(QStringLiteral("resSuccess"));
    case TBatchMark::bmFailed:
        return GetResText(QStringLiteral("resFailure"));
    }
    return QString();
}

// The values number the tree's columns from 0, so colCount, kept last, is their total, 7. A new
// column goes before it and needs its entry in Columns.
enum TColumn { colSel, colIp, colName, colMac, colVer, colOp, colResult, colCount };

// Every column of the list, in order: its caption (keyed, or fixed), its least width (a column with a
// longest text is widened to hold it whole in the font in use), how it sizes, and what of its device it
// shows.
struct TColumnDef {
    // Code addresses a column by this value, not by the entry's place in the table.
    TColumn Column;
    const char* sCaptionKey; // the caption's key, or null for the fixed sCaption
    const char* sCaption;
    int iWidth;
    // Null leaves the width to iWidth alone.
    const char* sLongest;
    QHeaderView::ResizeMode Mode;
    bool bHidden;
    QString (*Text)(const TDevice& ADev); // null: the column shows no text
};

const TColumnDef Columns[] = {
    {colSel, "resCptLvDevSel", nullptr, 38, nullptr, QHeaderView::Fixed, false, nullptr},
    {colIp, "resCptLvDevIP", nullptr, 100, "255.255.255.255", QHeaderView::Fixed, false,
     [](const TDevice& ADev) { return ADev.DsIp; }},
    {colName, "resCptLvDevName", nullptr, 0, nullptr, QHeaderView::Stretch, false,
     [](const TDevice& ADev) { return ADev.DsName; }},
    {colMac, "resCptLvDevMAC", nullptr, 90, "DDDDDDDDDDDD", QHeaderView::Fixed, false,
     [](const TDevice& ADev) { return ADev.DsMac; }},
    {colVer, "resCptLvDevVer", nullptr, 60, "V10.10.10", QHeaderView::Fixed, false,
     [](const TDevice& ADev) { return ADev.DsVer; }},
    {colOp, nullptr, "操作", 0, nullptr, QHeaderView::Fixed, true, nullptr},
    {colResult, "resCptLvDevResult", nullptr, 60, "unchanged", QHeaderView::Fixed, false,
     [](const TDevice& ADev) {
         return ADev.DsBatchText.isEmpty() ? BatchMarkText(ADev.BatchMark) : ADev.DsBatchText;
     }},
};
// This checks the number of entries only; one column entered twice in place of another would still
// pass.
static_assert(std::size(Columns) == colCount);

// Side of the square row images in pixels. The coordinates in CheckImage are written for 32, so
// the two change together.
constexpr int ImageSize = 32;
const QColor UnreachableText(150, 150, 150);
const QColor DoneText(46, 125, 50);
const QColor FailedText(198, 40, 40);

// Why a row is shown as it is, for its tool tip; empty for a module that answers and never moved.
QString ReachText(const TDevice& ADev) {
    QString text;
    switch (ADev.Reach) {
    case TReach::rhAnswers:
        break;
    case TReach::rhNoSearchAnswer:
        text = QStringLiteral("Unreachable: no answer to the last search");
        break;
    case TReach::rhTimedOut:
        text = QStringLiteral("Unreachable: no answer to the last command");
        break;
    case TReach::rhAddressTaken:
        text = QStringLiteral("Unreachable: %1 answers from %2:%3 now. Search again to find this module.")
                   .arg(ADev.DsAddressTakenBy, ADev.BindPeerIP())
                   .arg(ADev.BindPeerPort());
        break;
    }
    // The move note stands alone for a module that answers, and goes on a second line when there
    // is already a reason. It is left out for a taken address, where the text already tells the
    // user to search again.
    if (!ADev.DsMovedFrom.isEmpty() && ADev.Reach != TReach::rhAddressTaken)
        text += (text.isEmpty() ? QString() : QStringLiteral("\n")) +
                QStringLiteral("Moved: answered from %1 before").arg(ADev.DsMovedFrom);
    return text;
}

// The row images: an empty box (image 0) and a ticked one (image 1); a module that does not answer gets a
// red mark at the corner.
QIcon CheckImage(bool AbChecked, bool AbUnreachable) {
    QPixmap pixmap(ImageSize, ImageSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The box runs from 7.5 to 24.5 both ways, which centres it in the 32 pixel image. The red
    // circle below runs from 19 to 30 and so covers the box's lower right corner; it is painted
    // last to lie on top of the tick.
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
    if (AbUnreachable) {
        p.setPen(QPen(Qt::white, 1.2));
        p.setBrush(QColor(198, 40, 40));
        p.drawEllipse(QRectF(19, 19, 11, 11));
        p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(22.2, 22.2), QPointF(26.8, 26.8));
        p.drawLine(QPointF(26.8, 22.2), QPointF(22.2, 26.8));
    }
    return QIcon(pixmap);
}

} // namespace

// When normalizing leaves no address the result is empty, which PopupWeb takes as nothing to open.
QString DeviceWebAddress(const QString& AsIp) {
    const QString ip = Ipv4TextNormalized(AsIp);
    return ip.isEmpty() ? QString() : QStringLiteral("http://") + ip;
}

// A row refers to its device without owning it: the registry owns devices and may free them first.
class TDeviceList::TDevRow : public QTreeWidgetItem {
public:
    // weak_from_this gives a reference that can be locked only if a shared_ptr already owns the
    // device, so a device must be owned before its row is made.
    explicit TDevRow(TDevice* ADev) : Dev(ADev->weak_from_this()) {}
    std::weak_ptr<TDevice> Dev;
};

TDeviceList::TDeviceList(THooks AHooks, QWidget* AParent)
    : QWidget(AParent), ui(std::make_unique<Ui::TDeviceList>()), FHooks(std::move(AHooks)) {
    ui->setupUi(this);
    if (!FHooks.OpenUrl)
        FHooks.OpenUrl = [](const QString& AsUrl) { return QDesktopServices::openUrl(QUrl(AsUrl)); };
    // The four images are drawn once and shared by the rows. ShowCheck picks one as
    // [checked][unreachable], so a ticked module that does not answer shows FImages[1][1].
    for (int checked = 0; checked < 2; ++checked)
        for (int unreachable = 0; unreachable < 2; ++unreachable)
            FImages[checked][unreachable] = CheckImage(checked, unreachable);

    QTreeWidget* list = ui->cxListViewDevs;
    list->setColumnCount(colCount);
    list->setIconSize(QSize(ImageSize, ImageSize));
    QHeaderView* header = list->header();
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    header->setDefaultAlignment(Qt::AlignCenter);
    // The widths are the least a column gets; a column is widened to hold its longest text in the font in
    // use, so an address or a MAC is never cut.
    const QFontMetrics metrics = list->fontMetrics();
    // For example, if the longest address is 95 pixels wide in this font, colIp gets max(100, 95 +
    // 16) = 111; at 80 pixels it stays at 100. The stretching column takes the space left over, so
    // no size is set for it.
    for (const TColumnDef& c : Columns) {
        header->setSectionResizeMode(c.Column, c.Mode);
        if (c.Mode != QHeaderView::Stretch)
            header->resizeSection(
                c.Column,
                std::max(c.iWidth,
                         c.sLongest ? metrics.horizontalAdvance(QLatin1String(c.sLongest)) + 16 : 0));
        list->setColumnHidden(c.Column, c.bHidden);
    }
    // Mouse events of a scroll area arrive at its viewport, so a filter on the tree itself would
    // not see the releases that LeftClick needs.
    list->viewport()->installEventFilter(this);
    // For a scroll area this signal carries viewport coordinates, which is what itemAt and
    // visualItemRect expect, so ShowPopup uses the point as it is.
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
    connect(ui->cxButtonCheckFailed, &QPushButton::clicked, this, [this] { CheckFailed(); });

    FPopup = new QMenu(this);
    FPopup->setObjectName(QStringLiteral("dxBarPopupMenuLv"));
    // This disabled entry serves as the menu's heading; ShowPopup replaces its text with the MAC
    // of the module clicked.
    FPopupTitle = FPopup->addAction(QStringLiteral("模块操作"));
    FPopupTitle->setObjectName(QStringLiteral("dxBarSeparator_PmLvTitle"));
    FPopupTitle->setEnabled(false);
    QFont titleFont = FPopupTitle->font();
    titleFont.setBold(true);
    FPopupTitle->setFont(titleFont);
    FPopup->addSeparator();
    // TranslationChanged finds each item again by the object name set here, so a name changed here
    // has to change there too.
    const auto addItem = [this](const char* AsName, const QString& AsCaption,
                                void (TDeviceList::*AHandler)()) {
        QAction* item = FPopup->addAction(AsCaption);
        item->setObjectName(QLatin1String(AsName));
        connect(item, &QAction::triggered, this, AHandler);
    };
    addItem("dxBarLargeButtonLvQuery", QStringLiteral("读取参数"), &TDeviceList::PopupRead);
    addItem("dxBarLargeButtonLvWeb", QStringLiteral("打开网页"), &TDeviceList::PopupWeb);
    addItem("dxBarLargeButtonLvReflo", QStringLiteral("升级固件"), &TDeviceList::PopupUpgrade);
    addItem("dxBarLargeButtonLvRefresh", QStringLiteral("Refresh"), &TDeviceList::PopupRefresh);
    // Taken while the box still holds the form's own text, so that TranslationChanged can tell the
    // prompt from something typed.
    FsFindPrompt = ui->cxTextEditPos->text();
}

TDeviceList::~TDeviceList() = default;

// Adds up the frame on both sides, a vertical scroll bar and the columns that are not hidden. The
// fixed columns count with their present size, so the result follows the widening done in the
// constructor.
int TDeviceList::PreferredWidth() const {
    const QHeaderView* header = ui->cxListViewDevs->header();
    // A stretching column (the name) gets room for a model name.
    int width = 2 * ui->cxListViewDevs->frameWidth() + style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    for (const TColumnDef& c : Columns)
        if (!header->isSectionHidden(c.Column))
            width += c.Mode == QHeaderView::Stretch
                         ? ui->cxListViewDevs->fontMetrics().horizontalAdvance(QLatin1String("RN52-A ...."))
                         : header->sectionSize(c.Column);
    return width;
}

QTreeWidget* TDeviceList::ListView() const {
    return ui->cxListViewDevs;
}
QLineEdit* TDeviceList::FindEdit() const {
    return ui->cxTextEditPos;
}

// Asked anew on each call because the window may switch transceivers. The result can be null, and
// callers have to test it.
ISend* TDeviceList::Send() const {
    return FHooks.GetSend ? FHooks.GetSend() : nullptr;
}

int TDeviceList::RowCount() const {
    return ui->cxListViewDevs->topLevelItemCount();
}

TDeviceList::TDevRow* TDeviceList::Row(int AiRow) const {
    // The cast holds because AddDevice puts only TDevRow items at the top level. An index outside
    // the list gives null.
    return static_cast<TDevRow*>(ui->cxListViewDevs->topLevelItem(AiRow));
}

// Null for a missing item and for a device that has been freed. A caller that keeps the returned
// pointer keeps the device alive while it works on the row.
std::shared_ptr<TDevice> TDeviceList::DeviceOf(const QTreeWidgetItem* AItem) const {
    return AItem ? static_cast<const TDevRow*>(AItem)->Dev.lock() : nullptr;
}

// The owning pointer ends with this call, so the result is good only as long as the device has
// another owner.
TDevice* TDeviceList::RowDevice(int AiRow) const {
    return DeviceOf(Row(AiRow)).get();
}

QList<TDevice*> TDeviceList::Devices() const {
    QList<TDevice*> devs;
    for (int i = 0; i < RowCount(); ++i)
        if (TDevice* dev = RowDevice(i)) devs.append(dev);
    return devs;
}

QList<TDevice*> TDeviceList::CheckedDevices() const {
    QList<TDevice*> devs = Devices();
    devs.removeIf([](const TDevice* ADev) { return !ADev->DbChecked; });
    return devs;
}

// Search disables this action while it runs. The wait, in milliseconds, is used by Search and by
// Refresh.
void TDeviceList::AttachSearchAction(QAction* AAction, int AiSearchWaitMs) {
    FSearchAction = AAction;
    FiSearchWaitMs = AiSearchWaitMs;
    connect(AAction, &QAction::triggered, this, [this] { Search(); });
}

void TDeviceList::AddDevice(TDevice* ADev) {
    if (!ADev) return;
    auto* row = new TDevRow(ADev);
    for (const TColumnDef& c : Columns)
        if (c.Text) row->setTextAlignment(c.Column, Qt::AlignCenter);
    // The row is filled before it joins the tree, so the view is not notified of each cell
    // separately.
    ShowDevice(row, *ADev);
    ui->cxListViewDevs->addTopLevelItem(row);
    FRowOf.insert(ADev, row);
    // Counted once the answers that came together are listed: counting checked devices walks them all.
    if (!FbCountsDue) {
        // Only the first addition of a run starts the timer: a hundred devices added before the
        // event loop turns lead to one ShowCounts. With this as its context, the timer does not
        // fire once the list is destroyed.
        FbCountsDue = true;
        QTimer::singleShot(0, this, [this] {
            FbCountsDue = false;
            ShowCounts();
        });
    }
}

void TDeviceList::UpdateDevice(TDevice* ADev) {
    TDevRow* row = FRowOf.value(ADev);
    // The map is keyed by a bare address, and a new device can be created where a freed one was.
    // Comparing with the row's own device keeps a stale row from showing the newcomer.
    if (row && DeviceOf(row).get() == ADev) ShowDevice(row, *ADev);
}

void TDeviceList::ShowCheck(TDevRow* ARow, const TDevice& ADev) {
    ARow->setIcon(colSel, FImages[ADev.DbChecked][!ADev.Reachable()]);
}

void TDeviceList::ShowDevice(TDevRow* ARow, const TDevice& ADev) {
    ShowCheck(ARow, ADev);
    const QString why = ReachText(ADev);
    // Most rows answer and never moved: they carry no colour and no tool tip, which keeps a search that
    // lists thousands quick.
    const bool plain = why.isEmpty() && ADev.Reachable();
    const bool wasPlain =
        ARow->toolTip(colSel).isEmpty() && !ARow->data(colSel, Qt::ForegroundRole).isValid();
    const QVariant colour = ADev.Reachable() ? QVariant() : QVariant(QBrush(UnreachableText));
    for (const TColumnDef& c : Columns) {
        if (c.Text) ARow->setText(c.Column, c.Text(ADev));
        if (plain && wasPlain) continue;
        ARow->setData(c.Column, Qt::ForegroundRole, colour);
        ARow->setToolTip(c.Column, why);
    }
    // The result: green when done, red when failed with the reason as its tool tip.
    if (ADev.BatchMark == TBatchMark::bmNone && !ARow->data(colResult, Qt::ForegroundRole).isValid()) return;
    QVariant resultColour = colour;
    if (ADev.BatchMark == TBatchMark::bmDone) resultColour = QBrush(DoneText);
    if (ADev.BatchMark == TBatchMark::bmFailed) resultColour = QBrush(FailedText);
    ARow->setData(colResult, Qt::ForegroundRole, resultColour);
    ARow->setToolTip(colResult, ADev.DsBatchReason.isEmpty() ? why : ADev.DsBatchReason);
    if (ADev.BatchMark == TBatchMark::bmFailed) ui->cxButtonCheckFailed->setEnabled(true);
}

// The predicate decides both ways: a checked row that did not fail is asked to give up its mark,
// so this is a new selection and not an addition to the old one.
void TDeviceList::CheckFailed() {
    CheckEveryRow([](const TDevice& ADev) { return ADev.BatchMark == TBatchMark::bmFailed; });
}

// The first number counts rows and the second comes from the registry; without a transceiver or a
// registry the second is 0.
void TDeviceList::ShowCounts() {
    ISend* send = Send();
    const TDevices* devs = send ? send->GetDevices() : nullptr;
    ui->lblDevCounts->setText(GetResText(QStringLiteral("resDevsListedChecked"))
                                  .arg(RowCount())
                                  .arg(devs ? devs->SelectedCount() : 0));
}

void TDeviceList::ClearRows() {
    ui->cxListViewDevs->clear();
    // clear() has just deleted the row items, so the raw row pointers in this map have to go with
    // them.
    FRowOf.clear();
    FPopupDev.reset();
    ui->cxButtonCheckFailed->setEnabled(false);
    ShowCounts();
}

void TDeviceList::ClearList() {
    ClearRows();
    if (ISend* send = Send()) {
        // The transceiver keeps its current device until told: it must not outlive the registry's devices.
        send->SetCurrentDev(nullptr);
        if (TDevices* devs = send->GetDevices()) devs->Clear();
    }
    // This comes after the registry is emptied, so the count that is reported is the new one.
    NotifySelection();
}

void TDeviceList::Search() {
    ISend* send = Send();
    if (!send) return;
    const QPointer<QAction> action(FSearchAction);
    if (action) action->setEnabled(false);
    // The guard captures the action and not this, because the list may be gone when the wait ends.
    // It runs on every way out, so the action does not stay disabled.
    const auto enable = qScopeGuard([action] {
        if (action) action->setEnabled(true);
    });
    qCDebug(lcWorkbench) << "device search; waiting" << FiSearchWaitMs << "ms for answers";
    const QPointer<TDeviceList> self(this);
    // Null for any other kind of transceiver: the search is still sent and waited for, but no
    // EndSearch follows.
    const QPointer<TUdpTrx> udp = dynamic_cast<TUdpTrx*>(send);
    send->Search();
    DelayMs(FiSearchWaitMs);
    // The window may have closed during the wait; otherwise, still its transceiver: its rows are the ones
    // shown.
    if (self && udp && udp == dynamic_cast<TUdpTrx*>(Send())) udp->EndSearch();
}

void TDeviceList::Refresh(TDevice* ADev) {
    const QPointer<TUdpTrx> udp = dynamic_cast<TUdpTrx*>(Send());
    // Contains is asked before ADev is dereferenced, so a device that has left the registry ends
    // the refresh here.
    if (!ADev || !udp || !udp->Devices()->Contains(ADev)) return;
    // Owning the device through the wait keeps it valid for EndDeviceSearch even if the list is
    // cleared in the meantime.
    const std::shared_ptr<TDevice> dev = ADev->shared_from_this();
    qCDebug(lcWorkbench).noquote() << "refresh" << dev->LogName() << "; waiting" << FiSearchWaitMs
                                   << "ms for its answer";
    // The value is taken before the wait and handed back to EndDeviceSearch after it. From then on
    // only local variables are used, so the list itself may go away during the wait.
    const int answers = udp->SearchDevice(dev.get());
    DelayMs(FiSearchWaitMs);
    if (udp) udp->EndDeviceSearch(dev.get(), answers);
}

// FLocalAddrs, when set, replaces the system's interfaces. Methods that go through many rows ask
// once and pass the result on, so the rows are judged by the same addresses.
std::vector<TLocalAddr> TDeviceList::LocalAddrs() const {
    return FLocalAddrs ? FLocalAddrs() : LocalIpv4Interfaces();
}

bool TDeviceList::Usable(TDevice* ADev, const std::vector<TLocalAddr>& AAddrs) {
    // Whatever is sent to it would reach the module that answers from its address now.
    if (ADev->Reach == TReach::rhAddressTaken) {
        if (FHooks.Warn)
            FHooks.Warn(QStringLiteral("%1: %2 answers from this address now. Search again to find %3.")
                            .arg(ADev->LogName(), ADev->DsAddressTakenBy, ADev->DsMac));
        return false;
    }
    // Despite its name, PingReply is set from a comparison of addresses: whether the address the
    // device was found on and its peer address fit a local subnet. It is renewed on each call that
    // gets this far, and a refusal gives one warning.
    ADev->PingReply = IsInLocalSubnet(AAddrs, ADev->BindIP(), ADev->BindPeerIP());
    if (!ADev->PingReply && FHooks.Warn)
        FHooks.Warn(QStringLiteral("%1:\r\n[%2,%3,%4] found on %5")
                        .arg(GetResText(QStringLiteral("resDevDiffNetwork")), ADev->DsIp, ADev->DsName,
                             ADev->DsMac, ADev->BindIP()));
    return ADev->PingReply;
}

bool TDeviceList::Usable(TDevice* ADev) {
    return Usable(ADev, LocalAddrs());
}

// True only when the mark really changed, which lets callers notify once and only when needed. A
// row that already has the wanted mark leaves before Usable, so it causes no warning.
bool TDeviceList::ApplyCheck(TDevRow* ARow, bool AbChecked, const std::vector<TLocalAddr>& AAddrs) {
    const std::shared_ptr<TDevice> dev = DeviceOf(ARow);
    if (!dev || dev->DbChecked == AbChecked) return false;
    // A device whose address another module took can still be left out of what is sent to the checked.
    const bool release = !AbChecked && dev->Reach == TReach::rhAddressTaken;
    // For a taken address, taking the mark off bypasses Usable, which would refuse it; putting a
    // mark on does not.
    if (!release && !Usable(dev.get(), AAddrs)) return false;
    dev->DbChecked = AbChecked;
    ShowCheck(ARow, *dev);
    return true;
}

// The label is refreshed first, so it follows the change even without a transceiver or a hook.
void TDeviceList::NotifySelection() {
    ShowCounts();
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

// The predicate sees a row's mark as it was before the change, so each row is flipped at most
// once. Rows that ApplyCheck refuses keep theirs.
void TDeviceList::Invert() {
    CheckEveryRow([](const TDevice& ADev) { return !ADev.DbChecked; });
}

// Every row's mark set within one list update, each through the check-change step.
void TDeviceList::CheckEveryRow(const std::function<bool(const TDevice& ADev)>& AWanted) {
    if (RowCount() == 0) return;
    const std::vector<TLocalAddr> addrs = LocalAddrs();
    ui->cxListViewDevs->setUpdatesEnabled(false);
    bool changed = false;
    // ApplyCheck stands left of the || so that it runs for each row with a live device; the other
    // way round, the first change would keep the later rows from being handled.
    for (int i = 0; i < RowCount(); ++i)
        if (const std::shared_ptr<TDevice> dev = DeviceOf(Row(i)))
            changed = ApplyCheck(Row(i), AWanted(*dev), addrs) || changed;
    ui->cxListViewDevs->setUpdatesEnabled(true);
    if (changed) NotifySelection();
}

void TDeviceList::ReadDevice(TDevice* ADev) {
    // Set first, so that the hooks called below already find the new current device.
    if (ISend* send = Send()) send->SetCurrentDev(ADev);
    NotifySelection(); // the current device changed: the command bar may show now
    if (FHooks.ReadDevice) FHooks.ReadDevice(ADev);
}

// Mouse up of the left button on the selected row: with "自动单选" the row becomes the only checked one and
// is read; otherwise column 0 toggles the mark and any other column reads the device.
void TDeviceList::LeftClick(const QPoint& AViewportPos) {
    QTreeWidget* list = ui->cxListViewDevs;
    QTreeWidgetItem* item = list->itemAt(AViewportPos);
    if (!item || !item->isSelected() || !list->visualItemRect(item).contains(AViewportPos)) return;
    // Owned to the end of the method, so the device outlives the hooks called below, whatever they
    // do to the list.
    const std::shared_ptr<TDevice> dev = DeviceOf(item);
    if (!dev) return;
    const std::vector<TLocalAddr> addrs = LocalAddrs();
    auto* row = static_cast<TDevRow*>(item);
    const bool inSel = list->columnAt(AViewportPos.x()) == colSel;
    // This has to come before the Usable test, which refuses a taken address and would leave the
    // mark stuck.
    if (inSel && !ui->cxCheckBoxAutoSingle->isChecked() && dev->DbChecked &&
        dev->Reach == TReach::rhAddressTaken) {
        if (ApplyCheck(row, false, addrs)) NotifySelection(); // its mark can always be taken off
        return;
    }
    // One test covers both the toggle and the read. ApplyCheck repeats it for this row with the
    // same addresses.
    if (!Usable(dev.get(), addrs)) return;
    if (ui->cxCheckBoxAutoSingle->isChecked()) {
        // The other rows are handled first and the clicked one last, and a single NotifySelection
        // covers them together. ReadDevice then notifies once more, because the current device
        // changes only there.
        for (int i = 0; i < RowCount(); ++i)
            if (Row(i) != row) ApplyCheck(Row(i), false, addrs);
        ApplyCheck(row, true, addrs);
        NotifySelection();
        ReadDevice(dev.get());
        return;
    }
    if (inSel) {
        // Current first: the command bar, shown for the checked or the current module, follows both.
        if (ISend* send = Send()) send->SetCurrentDev(dev.get());
        ApplyCheck(row, !dev->DbChecked, addrs);
        NotifySelection();
        return;
    }
    ReadDevice(dev.get());
}

// Selects the first row from AiFrom on that contains the text, ignoring letter case, and does not
// wrap round at the end. A negative start counts as 0. What is searched is the text shown in the
// cells, so the result column can match too.
bool TDeviceList::FindFrom(int AiFrom, const QString& AsText) {
    const QString wanted = AsText.toUpper();
    for (int i = std::max(AiFrom, 0); i < RowCount(); ++i) {
        TDevRow* row = Row(i);
        QStringList parts;
        for (const TColumnDef& c : Columns)
            if (c.Text) parts.append(row->text(c.Column));
        // The line feed between cells keeps a match from running across two of them: a name ending
        // in A next to a MAC starting with B is not found by AB.
        const QString texts = parts.join(QLatin1Char('\n')).toUpper();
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
    // Cleared first, so a text without a match leaves no row selected and the next FindNext starts
    // at the top.
    ui->cxListViewDevs->clearSelection();
    FindFrom(0, text);
}

void TDeviceList::FindNext() {
    const QString text = ui->cxTextEditPos->text();
    if (text.isEmpty() || RowCount() == 0) return;
    const QList<QTreeWidgetItem*> selected = ui->cxListViewDevs->selectedItems();
    // With row 4 selected the search starts at row 5. With the last of 10 rows selected it starts
    // at 10, where FindFrom has nothing to look at, so the selection stays.
    const int from = selected.isEmpty() ? 0 : ui->cxListViewDevs->indexOfTopLevelItem(selected.first()) + 1;
    FindFrom(from, text);
}

// Runs on each change of the text, so rows are found while the user types. The two debug texts
// must match exactly and are afterwards searched for like any other text.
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

// True only when the menu was opened; a point beside the rows, a freed device or one refused by
// Usable gives false.
bool TDeviceList::ShowPopup(const QPoint& AViewportPos) {
    QTreeWidget* list = ui->cxListViewDevs;
    QTreeWidgetItem* item = list->itemAt(AViewportPos);
    if (!item || !list->visualItemRect(item).contains(AViewportPos)) return false;
    const std::shared_ptr<TDevice> dev = DeviceOf(item);
    if (!dev || !Usable(dev.get())) return false;
    FPopupTitle->setText(dev->DsMac);
    FPopupDev = dev;
    // popup returns at once, unlike exec. The handlers run later, which is why the device is
    // remembered in FPopupDev beforehand.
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
    // The method ends here when there is no address or when the browser was started; the message
    // is only for a start that failed. Its single arg fills both places marked %1.
    if (url.isEmpty() || !FHooks.OpenUrl || FHooks.OpenUrl(url)) return;
    if (FHooks.Message)
        FHooks.Message(
            QStringLiteral("No web browser could be started for %1. Open %1 in a web browser by hand.")
                .arg(url));
}

void TDeviceList::PopupUpgrade() {
    TDevice* dev = PopupDevice();
    // Tested again although ShowPopup did so, because the device's state or the local addresses
    // may have changed while the menu was open.
    if (!dev || !Usable(dev)) return;
    if (FOpenUpgrade) FOpenUpgrade(dev);
}

void TDeviceList::PopupRefresh() {
    TDevice* dev = PopupDevice();
    if (dev && Usable(dev)) Refresh(dev);
}

// Both events are only observed and still reach their widgets. The selection in the find box is
// queued so that it happens after the edit has handled the press; done at once, the press would
// place the cursor and drop the selection.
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
    for (const TColumnDef& c : Columns)
        head->setText(c.Column, c.sCaptionKey ? GetResText(QLatin1String(c.sCaptionKey))
                                              : QString::fromUtf8(c.sCaption));
    ui->cxListViewDevs->setToolTip(GetResText(QStringLiteral("resHintLvDevs")));
    ui->cxButtonClearLvDevs->setText(GetResText(QStringLiteral("resCptClearLvDevs")));
    ui->cxButton8->setText(GetResText(QStringLiteral("resCptSelectAll")));
    ui->cxButton4->setText(GetResText(QStringLiteral("resCptSelectInvert")));
    ui->cxCheckBoxAutoSingle->setText(GetResText(QStringLiteral("resCptAutoSingle")));
    ui->cxButtonCheckFailed->setText(GetResText(QStringLiteral("resCheckFailed")));
    const std::initializer_list<std::pair<const char*, const char*>> items = {
        {"dxBarLargeButtonLvQuery", "resCptActionUartQuery"},
        {"dxBarLargeButtonLvWeb", "resCptLvOpenWeb"},
        {"dxBarLargeButtonLvReflo", "resCptLvUpgrade"},
        {"dxBarLargeButtonLvRefresh", "resCptLvRefresh"},
    };
    for (const auto& [name, key] : items)
        if (auto* item = FPopup->findChild<QAction*>(QLatin1String(name)))
            item->setText(GetResText(QLatin1String(key)));
    // The find box shows its prompt as its text until the user types: only the prompt is translated.
    const QString prompt = GetResText(QStringLiteral("resCptFindDevice"));
    if (ui->cxTextEditPos->text() == FsFindPrompt) ui->cxTextEditPos->setText(prompt);
    FsFindPrompt = prompt;
    ShowCounts();
    // The result column's texts are in the language too (a command's own texts are given anew by it).
    for (int i = 0; i < RowCount(); ++i)
        if (const std::shared_ptr<TDevice> dev = DeviceOf(Row(i));
            dev && dev->BatchMark != TBatchMark::bmNone && dev->DsBatchText.isEmpty())
            Row(i)->setText(colResult, BatchMarkText(dev->BatchMark));
}
