#pragma once
// The parameter panel of a configuration tool, as the main window sees it. Variant A and variant B each
// implement it; the window never knows which one it holds.

#include "link/uModelCmds.h"

#include <QString>

class QWidget;

class IParamPanel {
public:
    virtual ~IParamPanel() = default;

    // The panel's widget, placed in the window's parameter area.
    virtual QWidget* Widget() = 0;
    // Shows or hides what the model index asks for; applied once at start-up.
    virtual void ApplyModelLayout(int AiModel) = 0;
    // A read of a module starts: every value shown is dropped (the unsaved-parameters flag with them), so
    // that a read which ends early never leaves another module's values beside this one's, nor sends them
    // at the next save.
    virtual void ClearValues() = 0;
    // A query was answered: applies the module's answer text.
    virtual void ApplyReply(const QString& AsCmdWord, const QString& AsText) = 0;
    // The set orders of a save-all, in their order, from the panel's controls as they are now.
    // AbFromAction: the save came from the bar action rather than the panel's own button.
    virtual TSetList BuildSaveAll(int AiModel, bool AbFromAction) = 0;
    // Sets every keyed caption, hint and placeholder of the panel from the current language.
    virtual void TranslationChanged() = 0;
};
