#pragma once
// The upgrade dialog's path bar: the three steps in a row along the bottom edge, separated by ">", every
// item but the last in bold; an item can carry the failure mark (image 0 of the dialog's image list).

#include <QFrame>
#include <QIcon>

#include <vector>

class QLabel;

class TPathBar : public QFrame {
    Q_OBJECT
public:
    explicit TPathBar(QWidget* AParent = nullptr);

    // Makes AiCount items, separated by ">".
    void SetItemCount(int AiCount);
    int ItemCount() const { return static_cast<int>(FItems.size()); }
    void SetItemText(int AiIndex, const QString& AsText);
    QString ItemText(int AiIndex) const;
    // Shows or removes the failure mark on an item.
    void SetItemFailed(int AiIndex, bool AbFailed);
    bool ItemFailed(int AiIndex) const;

private:
    struct TItem {
        QLabel* Mark = nullptr;
        QLabel* Text = nullptr;
        bool bFailed = false;
    };
    std::vector<TItem> FItems;
    QIcon FFailureMark;
};
