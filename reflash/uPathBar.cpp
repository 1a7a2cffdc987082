/*
 * Builds a row of mark and text labels in one horizontal layout and changes them by index.
 * SetItemCount has to run first: an index without an item is ignored by the setters and gives an
 * empty text or false from the getters. The labels are children of the bar and FItems only points
 * to them, so both are rebuilt together.
 */
#include "reflash/uPathBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>

namespace {
constexpr int MarkSize = 16;
} // namespace

TPathBar::TPathBar(QWidget* AParent)
    : QFrame(AParent), FFailureMark(style()->standardIcon(QStyle::SP_MessageBoxCritical)) {
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 3, 6, 3);
    layout->setSpacing(4);
}

void TPathBar::SetItemCount(int AiCount) {
    auto* row = static_cast<QHBoxLayout*>(layout());
    // takeAt hands over the layout item without deleting it or its widget; the stretch at the end
    // has no widget, and deleting null does nothing.
    while (QLayoutItem* item = row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    FItems.clear();
    for (int i = 0; i < AiCount; ++i) {
        if (i > 0) row->addWidget(new QLabel(QStringLiteral(">"), this));
        TItem item;
        item.Mark = new QLabel(this);
        item.Mark->setFixedSize(MarkSize, MarkSize);
        // Built from the bar's own object name, which must therefore be set before: RzPathBar1
        // gives RzPathBar1Mark0.
        item.Mark->setObjectName(QStringLiteral("%1Mark%2").arg(objectName()).arg(i));
        item.Text = new QLabel(this);
        item.Text->setObjectName(QStringLiteral("%1Item%2").arg(objectName()).arg(i));
        QFont font = item.Text->font();
        font.setBold(i + 1 < AiCount); // the last item is not bold
        item.Text->setFont(font);
        row->addWidget(item.Mark);
        row->addWidget(item.Text);
        FItems.push_back(item);
    }
    row->addStretch(1);
}

void TPathBar::SetItemText(int AiIndex, const QString& AsText) {
    if (AiIndex >= 0 && AiIndex < ItemCount()) FItems[static_cast<size_t>(AiIndex)].Text->setText(AsText);
}

QString TPathBar::ItemText(int AiIndex) const {
    return AiIndex >= 0 && AiIndex < ItemCount() ? FItems[static_cast<size_t>(AiIndex)].Text->text()
                                                 : QString();
}

void TPathBar::SetItemFailed(int AiIndex, bool AbFailed) {
    if (AiIndex < 0 || AiIndex >= ItemCount()) return;
    TItem& item = FItems[static_cast<size_t>(AiIndex)];
    item.bFailed = AbFailed;
    // An empty pixmap removes the mark; its label keeps its fixed size, so the texts do not shift.
    item.Mark->setPixmap(AbFailed ? FFailureMark.pixmap(MarkSize, MarkSize) : QPixmap());
}

bool TPathBar::ItemFailed(int AiIndex) const {
    return AiIndex >= 0 && AiIndex < ItemCount() && FItems[static_cast<size_t>(AiIndex)].bFailed;
}
