#pragma once
// What makes a configuration tool variant A or variant B: its family label, the models it knows with
// their labels, the texts it words differently, and its parameter panel. The window and the start-up
// are the same for both.

#include "workbench/uParamPanel.h"

#include <QString>

#include <functional>
#include <memory>

class QWidget;

struct TVariant {
    TProductFamily Family = TProductFamily::pfA;
    QString sFamilyLabel; // title label when no known model is chosen: "LoRa-A"
    QString sFolder;      // the tool's folder below the launcher's: "LoRa-A" (its settings folder per user)
    QString sDesktopId;   // the name of its desktop entry, without ".desktop"
    QString sLauncherMissing; // message when the launcher is not beside the tool
    QString sParamChangeKey;  // key of the unsaved-parameters label's text
    QString sSaveActionKey;   // key of the save-all action's caption
    std::function<bool(int AiModel)> KnowsModel;
    std::function<QString(int AiModel)> ModelLabel; // exact, trailing space included
    std::function<std::unique_ptr<IParamPanel>(QWidget* AParent)> CreatePanel;
    std::function<void()> RegisterTexts; // the variant's keyed texts, before the localiser starts
};

// The model label of the title: the variant's label for a known model, else the family label.
inline QString TitleModelLabel(const TVariant& AVariant, int AiModel) {
    return AVariant.KnowsModel(AiModel) ? AVariant.ModelLabel(AiModel) : AVariant.sFamilyLabel;
}
