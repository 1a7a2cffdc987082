#pragma once
// The variant B parameter panel: application ID, node ID, the serial parameters, the speed class, the
// channel and (RN34-B) the wake-up data of an RN34-B / RN52-B module, filled from read replies and turned
// into the set orders of a save-all. A mouse click into any of its setting controls marks the panel as
// holding unsaved parameters (iParamChanged); typing alone does not.

#include "workbench/uPanelCommon.h"
#include "workbench/uParamPanel.h"

#include <QWidget>

#include <memory>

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
    void ApplyReply(const QString& AsCmdWord, const QString& AsText) override;
    TSetList BuildSaveAll(int AiModel, bool AbFromAction) override;
    bool ClearsFlagOnSet(const QString& AsCmdWord, int AiModel) const override;
    void TranslationChanged() override;

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void ApplyWakeUpData(const QString& AsText);
    TUartCombos UartCombos() const;

    std::unique_ptr<Ui::TPanelB> FUi;
};
