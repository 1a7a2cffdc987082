/*
 * Takes a search text and turns typing, keys and clicks into signals; the searching is left to
 * whoever listens. The arrow buttons and Enter or Shift+Enter end in the same two signals, so a
 * listener handles both alike. The outcome comes back through SetStatus. The bar starts hidden,
 * Open shows it, and both ways of closing hide it before Closed goes out.
 */
#include "workbench/uLogFindBar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

TLogFindBar::TLogFindBar(QWidget* AParent) : QFrame(AParent) {
    setObjectName("frmLogFind");
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 2, 2);
    layout->setSpacing(2);
    FEdit = new QLineEdit(this);
    FEdit->setObjectName("edtLogFind");
    FEdit->setPlaceholderText(QStringLiteral("Find"));
    FEdit->setClearButtonEnabled(true);
    FEdit->setMinimumWidth(160);
    // The line edit has the focus while the user types, so the bar gets to see Enter and Escape by
    // filtering them here.
    FEdit->installEventFilter(this);
    const auto button = [this](const char* AsName, Qt::ArrowType AArrow, const QString& AsTip) {
        auto* b = new QToolButton(this);
        b->setObjectName(AsName);
        b->setArrowType(AArrow);
        b->setToolTip(AsTip);
        b->setAutoRaise(true);
        return b;
    };
    FPrev = button("btnLogFindPrev", Qt::UpArrow, QStringLiteral("Previous (Shift+Enter)"));
    FNext = button("btnLogFindNext", Qt::DownArrow, QStringLiteral("Next (Enter)"));
    FStatus = new QLabel(this);
    FStatus->setObjectName("lblLogFindStatus");
    auto* close = new QToolButton(this);
    close->setObjectName("btnLogFindClose");
    close->setText(QStringLiteral("✕"));
    close->setToolTip(QStringLiteral("Close (Esc)"));
    close->setAutoRaise(true);
    layout->addWidget(FEdit);
    layout->addWidget(FPrev);
    layout->addWidget(FNext);
    layout->addWidget(FStatus);
    layout->addWidget(close);
    connect(FPrev, &QToolButton::clicked, this, &TLogFindBar::FindPrevious);
    connect(FNext, &QToolButton::clicked, this, &TLogFindBar::FindNext);
    // textEdited stays silent on setText, so filling the field from code starts no search.
    connect(FEdit, &QLineEdit::textEdited, this, &TLogFindBar::TextEdited);
    connect(close, &QToolButton::clicked, this, [this] {
        hide();
        emit Closed();
    });
    hide();
}

QString TLogFindBar::Text() const {
    return FEdit->text();
}

void TLogFindBar::Open() {
    show();
    raise();
    FEdit->setFocus(Qt::ShortcutFocusReason);
    FEdit->selectAll();
}

void TLogFindBar::SetStatus(const QString& AsStatus) {
    FStatus->setText(AsStatus);
    // The label grows and shrinks with its text, so the bar takes its new size here; its position
    // stays as it was.
    adjustSize();
}

bool TLogFindBar::eventFilter(QObject* AWatched, QEvent* AEvent) {
    if (AWatched == FEdit && AEvent->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(AEvent);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (key->modifiers() & Qt::ShiftModifier)
                emit FindPrevious();
            else
                emit FindNext();
            // Returning true ends the key press here: neither the line edit nor a parent widget
            // handles it again.
            return true;
        case Qt::Key_Escape:
            hide();
            emit Closed();
            return true;
        default:
            break;
        }
    }
    return QFrame::eventFilter(AWatched, AEvent);
}
