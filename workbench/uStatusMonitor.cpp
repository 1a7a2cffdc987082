#include "workbench/uStatusMonitor.h"

#include "infra/uResStrings.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QStyle>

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
        FRows.append({d.iCode, d.Kind, d.Editor, item});
    }
    FCategory->setExpanded(false);
    FitHeight();
    // The click that opens or closes the category sizes the grid; so does opening it from the keyboard.
    connect(this, &QTreeWidget::itemExpanded, this, [this] { FitHeight(); });
    connect(this, &QTreeWidget::itemCollapsed, this, [this] { FitHeight(); });

    // Designed off, and nothing turns it on: the buffer rows keep the last state reported.
    tmrCanCache.setObjectName(QStringLiteral("tmrCanCache"));
    tmrCanCache.setInterval(1000);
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
    const TRow* r = Find(ACode);
    if (!r || r->Editor != TRowEditor::reImage) return;
    QStyle::StandardPixmap picture = QStyle::SP_DialogApplyButton;
    const char* key = "resCANnormal";
    switch (AState) {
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
    r->Item->setIcon(1, style()->standardIcon(picture));
    r->Item->setText(1, GetResText(QLatin1String(key)));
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

// Expanded: room for every row but two; collapsed: one row.
void TStatusMonitor::FitHeight() {
    const int rows = 1 + static_cast<int>(FRows.size());
    setFixedHeight(FCategory->isExpanded() ? RowHeight * (rows - 2) : RowHeight);
}
