#include "workbench/uStatusMonitor.h"

#include "infra/uGlobals.h"
#include "infra/uResStrings.h"
#include "link/uDevice.h"

#include <QBoxLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollArea>
#include <QSplitter>
#include <QStyle>

#include <algorithm>

namespace {

struct TRowDesign {
    std::uint8_t iCode;
    TStatusMonitor::TRowKind Kind;
    TStatusMonitor::TRowEditor Editor;
    const char* sCaption; // null: the code in two hex digits
};

using K = TStatusMonitor::TRowKind;
using E = TStatusMonitor::TRowEditor;

// The rows in the grid's display order, with the editors the design gives them.
const TRowDesign Rows[] = {
    {0x01, K::rkBuffer, E::reImage, "01CAN发送缓冲区"},
    {0x03, K::rkBuffer, E::reNone, nullptr},
    {0x04, K::rkCounter, E::reText, nullptr},
    {0x09, K::rkCounter, E::reNone, nullptr},
    {0x0A, K::rkCounter, E::reNone, nullptr},
    {0x0B, K::rkCounter, E::reNone, nullptr},
    {0x0C, K::rkCounter, E::reNone, nullptr},
    {0x10, K::rkConnection, E::reNone, nullptr},
    {0x11, K::rkConnection, E::reNone, nullptr},
    {0x20, K::rkBuffer, E::reNone, nullptr},
    {0x21, K::rkBuffer, E::reNone, nullptr},
    {0x22, K::rkCounter, E::reNone, nullptr},
    {0x25, K::rkCounter, E::reNone, nullptr},
    {0x26, K::rkCounter, E::reNone, nullptr},
    {0x27, K::rkConnection, E::reNone, nullptr},
    {0x28, K::rkConnection, E::reNone, nullptr},
    {0x00, K::rkBuffer, E::reImage, "00串口发送缓冲区"},
    {0x02, K::rkBuffer, E::reNone, nullptr},
    {0x0D, K::rkCounter, E::reNone, nullptr},
    {0x0E, K::rkCounter, E::reNone, nullptr},
    {0x12, K::rkConnection, E::reNone, nullptr},
    {0x13, K::rkConnection, E::reNone, nullptr},
};

QString CodeText(std::uint8_t ACode) {
    return QStringLiteral("%1").arg(ACode, 2, 16, QLatin1Char('0')).toUpper();
}

// The buffer rows the cache timer sets back to normal.
constexpr std::uint8_t CachedBuffers[] = {0x00, 0x01, 0x02, 0x03, 0x20, 0x21};

// Expanded, the grid shows at least this many rows, however little room the panel leaves.
constexpr int MinRowsExpanded = 4;

} // namespace

TStatusMonitor::TStatusMonitor(QWidget* AParent) : QTreeWidget(AParent) {
    setObjectName(QStringLiteral("cxVerticalGrid1"));
    setColumnCount(2);
    header()->hide();
    header()->resizeSection(0, 208);
    setIconSize(QSize(24, 24));
    setRootIsDecorated(true);
    FCategory = new QTreeWidgetItem(this, {QStringLiteral("状态监控")});
    QFont bold = FCategory->font(0);
    bold.setBold(true);
    FCategory->setFont(0, bold);
    FCategory->setSizeHint(0, QSize(1, RowHeight));
    setUniformRowHeights(true);
    setAlternatingRowColors(true);
    for (const TRowDesign& d : Rows) {
        auto* item =
            new QTreeWidgetItem(FCategory, {d.sCaption ? QString::fromUtf8(d.sCaption) : CodeText(d.iCode)});
        item->setData(0, Qt::UserRole, RowName(d.iCode));
        item->setSizeHint(0, QSize(1, RowHeight));
        FRows.append({d.iCode, d.Kind, d.Editor, item, std::nullopt});
    }
    FCategory->setExpanded(false);
    FitHeight();
    // The click that opens or closes the category sizes the grid; so does opening it from the keyboard.
    connect(this, &QTreeWidget::itemExpanded, this, [this] { FitHeight(); });
    connect(this, &QTreeWidget::itemCollapsed, this, [this] { FitHeight(); });

    // Off until a buffer overflows; each overflow report starts it anew, so "overflow" stays while reports
    // come and goes one interval after the last.
    tmrCanCache.setObjectName(QStringLiteral("tmrCanCache"));
    tmrCanCache.setInterval(1000);
    tmrCanCache.setSingleShot(true);
    connect(&tmrCanCache, &QTimer::timeout, this, &TStatusMonitor::CacheTick);
}

QString TStatusMonitor::RowName(std::uint8_t ACode) {
    return QStringLiteral("cxdtrw_") + CodeText(ACode);
}

const TStatusMonitor::TRow* TStatusMonitor::Find(std::uint8_t ACode) const {
    for (const TRow& r : FRows)
        if (r.iCode == ACode) return &r;
    return nullptr;
}

TStatusMonitor::TRow* TStatusMonitor::Find(std::uint8_t ACode) {
    for (TRow& r : FRows)
        if (r.iCode == ACode) return &r;
    return nullptr;
}

void TStatusMonitor::PlaceBelow(QWidget* APanel) {
    QWidget* host = APanel ? APanel->parentWidget() : nullptr;
    auto* layout = host ? qobject_cast<QBoxLayout*>(host->layout()) : nullptr;
    if (!layout || layout->indexOf(APanel) < 0) return;
    const int index = layout->indexOf(APanel);
    const int stretch = layout->stretch(index);
    auto* splitter = new QSplitter(Qt::Vertical, host);
    splitter->setObjectName(QStringLiteral("splitterStatus"));
    splitter->setChildrenCollapsible(false);
    layout->insertWidget(index, splitter, stretch);
    splitter->addWidget(APanel);
    splitter->addWidget(this);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    FPanel = APanel;
    splitter->installEventFilter(this);
    APanel->installEventFilter(this);
    connect(splitter, &QSplitter::splitterMoved, this, [this] { FbUserSized = FCategory->isExpanded(); });
    FitHeight();
}

QTreeWidgetItem* TStatusMonitor::Row(std::uint8_t ACode) const {
    const TRow* r = Find(ACode);
    return r ? r->Item : nullptr;
}

QString TStatusMonitor::RowValue(std::uint8_t ACode) const {
    const TRow* r = Find(ACode);
    return r ? r->Item->text(1) : QString();
}

void TStatusMonitor::RcvCanStatus(TDevice* ADev, std::uint8_t ACanCmd, std::uint32_t ACanValue) {
    if (!ADev || !FCurrentDevice || FCurrentDevice() != ADev) return;
    // An unknown code has its warning below, which names code and value: one line per report either way.
    if (bDebug && FLog && Find(ACanCmd))
        FLog->AddLine(QStringLiteral("Status report of %1: code %2, value %3")
                          .arg(ADev->LogName(), CodeText(ACanCmd))
                          .arg(ACanValue),
                      TeLineType::ltRxOk, QString(), THexAscType::haAsc, QString());
    switch (ACanCmd) {
    case 0x00:
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x20:
    case 0x21:
        SetState(ACanCmd, TState::stOverflow); // whatever the value
        break;
    case 0x04:
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x0E:
    case 0x22:
    case 0x25:
    case 0x26:
        SetNumber(ACanCmd, ACanValue);
        break;
    case 0x10:
    case 0x11:
    case 0x12:
    case 0x13:
    case 0x27:
    case 0x28:
        SetState(ACanCmd, ACanValue == 1 ? TState::stConnected : TState::stNotConnected);
        break;
    default:
        if (FLog)
            FLog->AddWarn(QStringLiteral("收到未知CAN状态上报, CMD:%1, Value:%2")
                              .arg(QString::number(ACanCmd, 16))
                              .arg(ACanValue));
        break;
    }
}

// A state shows only in a row whose editor is the picture list.
void TStatusMonitor::SetState(std::uint8_t ACode, TState AState) {
    TRow* r = Find(ACode);
    if (!r || r->Editor != TRowEditor::reImage) return;
    r->State = AState;
    if (AState == TState::stOverflow && r->Kind == TRowKind::rkBuffer) tmrCanCache.start();
    ShowState(*r);
}

void TStatusMonitor::ShowState(TRow& ARow) {
    if (!ARow.State) return;
    QStyle::StandardPixmap picture = QStyle::SP_DialogApplyButton;
    const char* key = "resCANnormal";
    switch (*ARow.State) {
    case TState::stNormal:
        break;
    case TState::stOverflow:
        picture = QStyle::SP_MessageBoxWarning;
        key = "resCANoverflow";
        break;
    case TState::stConnected:
        picture = QStyle::SP_DialogYesButton;
        key = "resConnected";
        break;
    case TState::stNotConnected:
        picture = QStyle::SP_DialogNoButton;
        key = "resununited";
        break;
    }
    ARow.Item->setIcon(1, style()->standardIcon(picture));
    ARow.Item->setText(1, GetResText(QLatin1String(key)));
}

// Rows whose code has a text of its own show the code and that text; the others keep the code alone.
void TStatusMonitor::TranslationChanged() {
    FCategory->setText(0, GetResText(QStringLiteral("resCptcxVGridCateRow_Can")));
    for (TRow& r : FRows) {
        const QString key = QStringLiteral("resCptcxdtw_") + CodeText(r.iCode);
        const QString text = GetResText(key).trimmed();
        r.Item->setText(0, text == key || text.isEmpty() ? CodeText(r.iCode)
                                                         : CodeText(r.iCode) + QLatin1Char(' ') + text);
        ShowState(r);
    }
}

// A number shows only in a row whose editor is a text.
void TStatusMonitor::SetNumber(std::uint8_t ACode, std::uint32_t AValue) {
    const TRow* r = Find(ACode);
    if (!r || r->Editor != TRowEditor::reText) return;
    r->Item->setText(1, QString::number(AValue));
}

void TStatusMonitor::CacheTick() {
    for (const std::uint8_t code : CachedBuffers)
        SetState(code, TState::stNormal);
}

void TStatusMonitor::mouseReleaseEvent(QMouseEvent* AEvent) {
    QTreeWidget::mouseReleaseEvent(AEvent);
    FitHeight();
}

// Expanded: room for every row but two; collapsed: one row. Below the panel, the expanded grid takes what
// the panel leaves (at least a few rows) whenever the room changes, until the user moves the border.
void TStatusMonitor::FitHeight() {
    const int rows = 1 + static_cast<int>(FRows.size());
    const int want = FCategory->isExpanded() ? RowHeight * (rows - 2) : RowHeight;
    if (!Splitter() || !FCategory->isExpanded()) {
        FbUserSized = false;
        setFixedHeight(want);
        return;
    }
    setMinimumHeight(RowHeight * MinRowsExpanded);
    setMaximumHeight(want);
    if (!FbUserSized) ShareHeight();
}

QSplitter* TStatusMonitor::Splitter() const {
    auto* splitter = qobject_cast<QSplitter*>(parentWidget());
    return splitter && FPanel && splitter->indexOf(FPanel) >= 0 ? splitter : nullptr;
}

void TStatusMonitor::ShareHeight() {
    QSplitter* splitter = Splitter();
    if (!splitter || !isVisible() || !FCategory->isExpanded()) return;
    QList<int> sizes = splitter->sizes();
    const int index = splitter->indexOf(this);
    const int panelIndex = splitter->indexOf(FPanel);
    if (sizes.size() != 2) return;
    const int total = sizes[0] + sizes[1];
    if (total <= 0) return;
    int panelWants = FPanel->sizeHint().height();
    // A panel in a scroll area wants its content's height at the width it has (wrapped labels grow).
    if (auto* area = qobject_cast<QScrollArea*>(FPanel.data()); area && area->widget()) {
        const QWidget* content = area->widget();
        int height = std::max(content->sizeHint().height(), content->minimumSizeHint().height());
        if (content->hasHeightForWidth())
            height = std::max(height, content->heightForWidth(area->viewport()->width()));
        panelWants = height + 2 * area->frameWidth();
    }
    sizes[index] = std::clamp(total - panelWants, minimumHeight(), maximumHeight());
    sizes[panelIndex] = std::max(0, total - sizes[index]);
    if (sizes != splitter->sizes()) splitter->setSizes(sizes);
}

void TStatusMonitor::showEvent(QShowEvent* AEvent) {
    QTreeWidget::showEvent(AEvent);
    FitHeight();
}

bool TStatusMonitor::eventFilter(QObject* AWatched, QEvent* AEvent) {
    // The splitter lays its parts out after this: the share is taken once that is done. The panel's own
    // resize counts too (the splitter's handle shows with the grid and takes from the panel).
    if ((AWatched == parentWidget() || AWatched == FPanel) && AEvent->type() == QEvent::Resize &&
        !FbUserSized && !FbSharePosted) {
        FbSharePosted = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                FbSharePosted = false;
                if (!FbUserSized) ShareHeight();
            },
            Qt::QueuedConnection);
    }
    return QTreeWidget::eventFilter(AWatched, AEvent);
}
