#pragma once
// The variant A parameter panel: every setting of an RN3X-A / RN52-A module in fixed controls, filled
// from read replies, turned into the set orders of a save-all, with the enabling rules between the
// choices and the keyboard filters of the edits. The user's edits set the unsaved-parameters flag
// (iParamChanged); showing that flag is the window's business.

#include "workbench/uPanelCommon.h"
#include "workbench/uParamPanel.h"

#include <QWidget>

#include <memory>

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QKeyEvent;
class QLineEdit;

namespace Ui {
class TPanelA;
}

class TPanelA : public QWidget, public IParamPanel {
    Q_OBJECT

public:
    explicit TPanelA(QWidget* AParent = nullptr);
    ~TPanelA() override;

    QWidget* Widget() override { return this; }
    void ApplyModelLayout(int AiModel) override;
    void ClearValues() override;
    // The model index of the PMODE rules is the process-wide one (iSelect) at the time of the reply.
    void ApplyReply(const QString& AsCmdWord, const QString& AsText) override;
    TSetList BuildSaveAll(int AiModel, bool AbFromAction) override;
    void TranslationChanged() override;

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    // A radio button became chosen, by the user or by a reply: the enabling rules it drives.
    void RadioChosen(QAbstractButton* AButton);
    void ApplyEnablingRules();
    void ChooseFromReply(QAbstractButton* AButton);
    static void ClearChoices(QButtonGroup* AGroup, std::initializer_list<QAbstractButton*> AButtons);
    void ApplyWorkModeRule();
    void ApplyMasterSlaveRule();
    void ApplyWakeRule();
    TUartCombos UartCombos() const;
    QList<QLineEdit*> NumberEdits() const;
    QList<QComboBox*> ChoiceCombos() const;
    bool KeyEditKeyPress(QKeyEvent* AEvent);
    void NumberEditKeyRelease(QObject* AEdit);
    void HexToggled(bool AbChecked);
    void RestrictKeyInput(bool AbHex);
    QString ChosenPowerMode() const;

    std::unique_ptr<Ui::TPanelA> FUi;
    QButtonGroup* FGroupWorkMode;
    QButtonGroup* FGroupMasterSlave;
    QButtonGroup* FGroupMachine;
    QButtonGroup* FGroupPowerMode;
    QButtonGroup* FGroupFec;
};
