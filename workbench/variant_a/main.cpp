// Orvex-LoRa-A: the configuration tool for the variant A modules.

#include "workbench/uAppEntry.h"
#include "workbench/variant_a/uVariantA.h"

int main(int argc, char** argv) {
    return RunConfigTool(argc, argv, VariantA());
}
