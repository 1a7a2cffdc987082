/*
 * Describes the variant B tool as one table of labels, resource keys and functions, which main
 * hands to RunConfigTool.
 */
#include "workbench/variant_b/uVariantB.h"

#include "infra/uResStrings.h"
#include "workbench/variant_b/uPanelB.h"

// Built once, on the first call, and valid until the program ends.
const TVariant& VariantB() {
    static const TVariant variant = [] {
        TVariant v;
        v.Family = TProductFamily::pfB;
        v.sFamilyLabel = QStringLiteral("LoRa-B");
        v.sFolder = QStringLiteral("LoRa-B");
        v.sDesktopId = QStringLiteral("orvex-lora-b");
        v.sLauncherMissing = QStringLiteral("file not exist");
        v.sParamChangeKey = QStringLiteral("resCptcxlblParamChange");
        v.sSaveActionKey = QStringLiteral("resCptActionSetParams");
        v.KnowsModel = [](int AiModel) { return AiModel == 3 || AiModel == 4; };
        // Expects a model accepted by KnowsModel, since anything but 3 gets the label of model 4.
        v.ModelLabel = [](int AiModel) {
            return AiModel == 3 ? QStringLiteral("RN34-B ") : QStringLiteral("RN52-B");
        };
        v.CreatePanel = [](QWidget* AParent) -> std::unique_ptr<IParamPanel> {
            return std::make_unique<TPanelB>(AParent);
        };
        // Variant B hands over a function for its own resource texts, an entry that variant A
        // leaves unset.
        v.RegisterTexts = ApplyVariantBResTexts;
        return v;
    }();
    return variant;
}
