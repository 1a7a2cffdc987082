#include "workbench/uConsoleBox.h"

#include "infra/uResStrings.h"
#include "link/uConsoleText.h"
#include "link/uTRX.h"

#include "ui_uConsoleBox.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QShortcut>

namespace {
const QKeySequence ClearKey(Qt::CTRL | Qt::Key_Delete);

// Keeps Ctrl+Del from the edit's own word deletion, so the console's shortcut gets it.
class TClearKeyFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override {
        if (AEvent->type() == QEvent::ShortcutOverride) {
            const auto* key = static_cast<QKeyEvent*>(AEvent);
            if (QKeySequence(key->keyCombination()) == ClearKey) return true;
        }
        return QObject::eventFilter(AWatched, AEvent);
    }
};
} // namespace

TConsoleBox::TConsoleBox(QWidget* AParent) : QWidget(AParent), ui(std::make_unique<Ui::TConsoleBox>()) {
    ui->setupUi(this);
    // The shortcut belongs to this area; ActionSendExecute narrows it to the box and the send button.
    ui->ActionSend->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    ui->ActionSend->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(ui->ActionSend);
    connect(ui->ActionSend, &QAction::triggered, this, [this] { ActionSendExecute(); });
    connect(ui->ActionSend, &QAction::changed, this, [this] {
        if (FButtonLink) ui->cxButtonSend->setText(ui->ActionSend->text());
    });
    AttachButton();

    auto* clearKey = new QShortcut(ClearKey, this);
    clearKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(clearKey, &QShortcut::activated, this, [this] { Clear(); });
    ui->cxRichEditSend->installEventFilter(new TClearKeyFilter(this));

    connect(ui->cxButton10, &QPushButton::clicked, this, [this] { Clear(); });
    connect(ui->cxRichEditSend, &QPlainTextEdit::textChanged, this, [this] { EditChanged(); });
}

TConsoleBox::~TConsoleBox() = default;

QAction* TConsoleBox::ActionSend() const {
    return ui->ActionSend;
}
QPlainTextEdit* TConsoleBox::SendEdit() const {
    return ui->cxRichEditSend;
}
QPushButton* TConsoleBox::SendButton() const {
    return ui->cxButtonSend;
}
QPushButton* TConsoleBox::ClearButton() const {
    return ui->cxButton10;
}

void TConsoleBox::AttachButton() {
    if (FButtonLink) return;
    // A click focuses the button, so it counts as a send from the button.
    FButtonLink = connect(ui->cxButtonSend, &QPushButton::clicked, this, [this] {
        if (ui->ActionSend->isEnabled()) Send();
    });
    ui->cxButtonSend->setText(ui->ActionSend->text());
}

void TConsoleBox::DetachButton() {
    disconnect(FButtonLink);
    FButtonLink = {};
}

void TConsoleBox::ActionSendExecute() {
    const QWidget* focus = QApplication::focusWidget();
    if (focus != ui->cxRichEditSend && focus != ui->cxButtonSend) return;
    Send();
}

QString TConsoleBox::TextToSend() const {
    // The box separates lines with LF; the module expects CR LF, as a typed line end gives it.
    static const QRegularExpression bareLf(QStringLiteral("(?<!\\r)\\n"));
    QString text = ui->cxRichEditSend->toPlainText();
    text.replace(bareLf, QStringLiteral("\r\n"));
    return ConsoleSendText(text);
}

void TConsoleBox::Send() {
    if (FbSending) return;
    // The send waits with the event loop running: no second send from the button, the shortcut or
    // typing until it is over, and everything back as it was afterwards, however it ends.
    FbSending = true;
    const bool wasEnabled = ui->ActionSend->isEnabled();
    const bool wasReadOnly = ui->cxRichEditSend->isReadOnly();
    DetachButton();
    ui->ActionSend->setEnabled(false);
    ui->cxRichEditSend->setReadOnly(true);
    const QPointer<TConsoleBox> self(this);
    const auto restore = qScopeGuard([this, self, wasEnabled, wasReadOnly] {
        if (!self) return;
        ui->cxRichEditSend->setReadOnly(wasReadOnly);
        ui->ActionSend->setEnabled(wasEnabled);
        AttachButton();
        FbSending = false;
    });
    const QString text = TextToSend();
    if (ISend* send = FGetSend ? FGetSend() : nullptr) send->SendStrToDevs(text);
}

void TConsoleBox::Clear() {
    ui->cxRichEditSend->clear();
    if (FOnClearLog) FOnClearLog();
}

void TConsoleBox::EditChanged() {
    if (!FOnDebugText) return;
    const QString text = ui->cxRichEditSend->toPlainText();
    if (text == QLatin1String("debug=on"))
        FOnDebugText(true);
    else if (text == QLatin1String("debug=off"))
        FOnDebugText(false);
}

void TConsoleBox::TranslationChanged() {
    ui->ActionSend->setText(GetResText(QStringLiteral("resCptActionSend")));
    ui->cxButton10->setText(GetResText(QStringLiteral("resCptClear")));
}
