#pragma once
// The find bar over the log: a text, next and previous, and what became of the last search.

#include <QFrame>

class QLabel;
class QLineEdit;
class QToolButton;

class TLogFindBar : public QFrame {
    Q_OBJECT
public:
    explicit TLogFindBar(QWidget* AParent);

    QString Text() const;
    // Shows the bar with its text selected, ready for typing.
    void Open();
    // "": nothing to say; otherwise a short word such as "Not found".
    void SetStatus(const QString& AsStatus);

    QLineEdit* Edit() const { return FEdit; }

signals:
    void FindNext();
    void FindPrevious();
    // The text was changed by typing: search again from the current match.
    void TextEdited();
    void Closed();

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    QLineEdit* FEdit;
    QToolButton* FPrev;
    QToolButton* FNext;
    QLabel* FStatus;
};
