#pragma once
// A parameter panel on its own, for the panel tests of both variants: controls found by name, replies
// applied in order, and the state of a set of controls compared in one go.

#include "infra/uGlobals.h"
#include "link/uModelCmds.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

using TReplies = QList<QPair<QString, QString>>;
using TStates = QMap<QString, QString>; // control name -> "x"/"-" for a check or choice, else its text

Q_DECLARE_METATYPE(TReplies)
Q_DECLARE_METATYPE(TStates)

inline QStringList SetTexts(const TSetList& ASets) {
    QStringList out;
    for (const auto& [word, params] : ASets)
        out << word + "=" + params;
    return out;
}

template <class TPanel> class TPanelFixture {
protected:
    std::unique_ptr<TPanel> FPanel;

    template <class T> T* W(const QString& AsName) {
        T* w = FPanel->template findChild<T*>(AsName);
        if (!w) qFatal("no control %s", qPrintable(AsName));
        return w;
    }

    void MakePanel(int AiModel) {
        iSelect = AiModel;
        FPanel = std::make_unique<TPanel>();
        FPanel->ApplyModelLayout(AiModel);
        FPanel->show();
        QVERIFY(QTest::qWaitForWindowExposed(FPanel.get()));
        iParamChanged = 0;
    }

    void Apply(const TReplies& AReplies) {
        for (const auto& [word, text] : AReplies)
            FPanel->ApplyReply(word, text);
    }

    void Click(const QString& AsName) { QTest::mouseClick(W<QAbstractButton>(AsName), Qt::LeftButton); }

    // A picture of the panel at the size its layout asks for, beside the test for people to look at.
    void Shot(const QString& AsFile) {
        QCoreApplication::processEvents();
        FPanel->adjustSize();
        QVERIFY(FPanel->grab().save(QDir::currentPath() + "/" + AsFile));
    }

    QString StateOf(const QString& AsName) {
        QWidget* w = W<QWidget>(AsName);
        if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->isChecked() ? "x" : "-";
        if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
        if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
        if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
        qFatal("no state for %s", qPrintable(AsName));
    }

    void CompareStates(const TStates& AExpected) {
        for (auto it = AExpected.cbegin(); it != AExpected.cend(); ++it)
            QVERIFY2(
                StateOf(it.key()) == it.value(),
                qPrintable(QString("%1: '%2', expected '%3'").arg(it.key(), StateOf(it.key()), it.value())));
    }
};
