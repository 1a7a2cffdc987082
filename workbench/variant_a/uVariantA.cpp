/*
 * Describes the variant A tool as one table of labels, resource keys and functions, which main
 * hands to RunConfigTool; the panel is made when CreatePanel is called.
 */
#include "workbench/variant_a/uVariantA.h"

#include "workbench/variant_a/uPanelA.h"

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference.
const TVariant& VariantA() {
    static const TVariant variant = [] {
        TVariant v;
        v.Family = TProductFamily::pfA;
        v.sFamilyLabel = QStringLiteral("LoRa-A");
        v.sFolder = QStringLiteral("LoRa-A");
        v.sDesktopId = QStringLiteral("orvex-lora-a");
        v.sLauncherMissing = QStringLiteral("file not exist!");
        v.sParamChangeKey = QStringLiteral("resCptlblParamChange");
        v.sSaveActionKey = QStringLiteral("resCptActionUartSet");
        v.KnowsModel = [](int AiModel) { return AiModel == 1 || AiModel == 2; };
        // Expects a model that KnowsModel accepts: anything but 1 gets the label of model 2.
        v.ModelLabel = [](int AiModel) {
            return AiModel == 1 ? QStringLiteral("RN3X-A ") : QStringLiteral("RN52-A");
        };
        v.CreatePanel = [](QWidget* AParent) -> std::unique_ptr<IParamPanel> {
            return std::make_unique<TPanelA>(AParent);
        };
        return v;
    }();
    return variant;
}
