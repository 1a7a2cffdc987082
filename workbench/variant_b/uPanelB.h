#pragma once
// The variant B parameter panel: application ID, node ID, the serial parameters, the speed class, the
// channel and (RN34-B) the wake-up data of an RN34-B / RN52-B module, filled from read replies and turned
// into the set orders of a save-all. The user's edits mark the panel as holding unsaved parameters
// (iParamChanged).

#include "workbench/uPanelCommon.h"
#include "workbench/uParamPanel.h"

#include <QWidget>

#include <memory>

class QComboBox;
class QLineEdit;

namespace Ui {
class TPanelB;
}

class TPanelB : public QWidget, public IParamPanel {
    Q_OBJECT

public:
    explicit TPanelB(QWidget* AParent = nullptr);
    ~TPanelB() override;

    QWidget* Widget() override { return this; }
    void ApplyModelLayout(int AiModel) override;
    void ClearValues() override;
    void ApplyReply(const QString& AsCmdWord, const QString& AsText) override;
    TSetList BuildSaveAll(int AiModel, bool AbFromAction) override;
    void TranslationChanged() override;

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void ApplyWakeUpData(const QString& AsText);
    TUartCombos UartCombos() const;
    QList<QLineEdit*> ValueEdits() const;
    QList<QComboBox*> ChoiceCombos() const;

    std::unique_ptr<Ui::TPanelB> FUi;
};
