/*
 * Lists the named objects under the main window and hands the chosen one to a property inspector.
 * FList and FObjects are filled in step, so a row number in one is the index of its object in the
 * other. Typing in the find box only moves the selection, while a click or Enter leads to Inspect.
 * The list is a snapshot rebuilt at each showEvent, so objects are held through QPointer and may
 * be null by the time they are picked.
 */
#include "workbench/uFrmView.h"

#include "infra/uResStrings.h"
#include "workbench/uPropertyInspector.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int FrameWidth = 4;

// The frame over a control: each of its pixels the inverse of the control's pixel beneath. It paints
// nothing else and lets the mouse through; taking it away shows the control as it was.
class TFlashFrame : public QWidget {
public:
    explicit TFlashFrame(QWidget* AControl) : QWidget(AControl) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(AControl->rect());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setCompositionMode(QPainter::RasterOp_NotDestination);
        const QRect r = rect();
        // Half the size caps the band, so opposite bands never overlap: inverting a pixel twice
        // would restore it. A control 6 pixels high gets w = 3, one a single pixel high gets 0 and
        // no frame.
        const int w = std::min({FrameWidth, r.width() / 2, r.height() / 2});
        if (w <= 0) return;
        p.fillRect(QRect(r.left(), r.top(), r.width(), w), Qt::black);
        // QRect::bottom() is the last row inside, hence the + 1: with height 20 and w = 4 the band
        // covers rows 16 to 19.
        p.fillRect(QRect(r.left(), r.bottom() - w + 1, r.width(), w), Qt::black);
        // The side bands leave out the top and bottom w rows, so the corners too are inverted only
        // once.
        p.fillRect(QRect(r.left(), r.top() + w, w, r.height() - 2 * w), Qt::black);
        p.fillRect(QRect(r.right() - w + 1, r.top() + w, w, r.height() - 2 * w), Qt::black);
    }
};

// Whether AObject is AAncestor or lies below it.
bool IsWithin(const QObject* AObject, const QObject* AAncestor) {
    for (const QObject* o = AObject; o; o = o->parent())
        if (o == AAncestor) return true;
    return false;
}

} // namespace

void FlashControlFrame(QWidget* AControl, int AiMs) {
    if (!AControl || !AControl->isVisible()) return;
    auto* frame = new TFlashFrame(AControl);
    frame->show();
    frame->raise();
    // The frame is the timer's context object, so the call is dropped if the control takes the
    // frame with it first.
    QTimer::singleShot(std::max(AiMs, 0), frame, [frame] {
        frame->hide();
        frame->deleteLater();
    });
}

TfrmView::TfrmView(QWidget* AMainWindow) : QWidget(AMainWindow, Qt::Window), FMainWindow(AMainWindow) {
    setObjectName(QStringLiteral("frmView"));
    setWindowTitle(GetResText(QStringLiteral("resCptInspector")));
    resize(479, 525);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FSplitter = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(FSplitter);
    auto* left = new QWidget(FSplitter);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(2);
    FFindEdit = new QLineEdit(left);
    FFindEdit->setObjectName(QStringLiteral("cxTextEdit1"));
    FList = new QListWidget(left);
    FList->setObjectName(QStringLiteral("cxListBoxComponents"));
    leftLayout->addWidget(FFindEdit);
    leftLayout->addWidget(FList);
    FInspector = new TPropertyInspector(FSplitter);
    FInspector->setObjectName(QStringLiteral("Inspector"));
    FSplitter->addWidget(left);
    FSplitter->addWidget(FInspector);
    // The two widths add up to the initial window width: 231 for the list, 248 for the inspector.
    FSplitter->setSizes({231, 479 - 231});

    connect(FFindEdit, &QLineEdit::textChanged, this, [this] { FindText(); });
    connect(FFindEdit, &QLineEdit::returnPressed, this, [this] { FindNext(); });
    connect(FList, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* AItem) { Inspect(FList->row(AItem)); });
}

void TfrmView::showEvent(QShowEvent* AEvent) {
    QWidget::showEvent(AEvent);
    FillList();
}

// Qt's own helper objects ("qt_…") are not components of the window, and neither is this inspector.
void TfrmView::FillList() {
    FList->clear();
    FObjects.clear();
    if (!FMainWindow) return;
    FList->addItem(FMainWindow->objectName());
    FObjects.append(FMainWindow.data());
    const QList<QObject*> children = FMainWindow->findChildren<QObject*>();
    for (QObject* child : children) {
        const QString name = child->objectName();
        // This window is a child of the main window, so the recursive search returns its widgets
        // as well; they are told apart by ancestry, not by name.
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")) || IsWithin(child, this)) continue;
        FList->addItem(name);
        FObjects.append(child);
    }
}

int TfrmView::SelectFrom(int AiFrom, const QString& AsText) {
    const QString wanted = AsText.toUpper();
    for (int i = std::max(AiFrom, 0); i < FList->count(); ++i) {
        if (FList->item(i)->text().toUpper().contains(wanted)) {
            FList->setCurrentRow(i);
            FList->scrollToItem(FList->item(i));
            return i;
        }
    }
    return -1;
}

void TfrmView::FindText() {
    const QString text = FFindEdit->text();
    if (text.isEmpty() || FList->count() == 0) return;
    // FindNext starts from the selected items, so a text that matches nothing leaves none selected
    // and the next search begins at row 0.
    FList->clearSelection();
    SelectFrom(0, text);
}

// The entry the typing found is inspected first: the table never shows one object while the list points at
// another, so an edit goes to the object the user sees selected.
void TfrmView::FindNext() {
    const QString text = FFindEdit->text();
    if (text.isEmpty() || FList->count() == 0) return;
    const QList<QListWidgetItem*> selected = FList->selectedItems();
    const int current = selected.isEmpty() ? -1 : FList->row(selected.first());
    // If typing selected row 5, the first Enter inspects row 5; the second finds it already in the
    // inspector and searches from row 6.
    if (current >= 0 && current < FObjects.size() && FObjects[current] &&
        FObjects[current] != FInspector->Object() &&
        FList->item(current)->text().toUpper().contains(text.toUpper())) {
        Inspect(current);
        return;
    }
    const int row = SelectFrom(current + 1, text);
    if (row >= 0) Inspect(row);
}

void TfrmView::Inspect(int AiRow) {
    if (AiRow < 0 || AiRow >= FObjects.size()) return;
    QObject* object = FObjects[AiRow];
    // An object deleted since the list was filled reads as null here; the inspector then keeps
    // what it showed.
    if (!object) return;
    FInspector->SetObject(object);
    // Actions and timers have properties but no area on screen, so only widgets are flashed.
    if (auto* control = qobject_cast<QWidget*>(object)) FlashControlFrame(control, FiFlashMs);
}
