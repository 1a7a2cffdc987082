// Orvex-LoRa-B: the configuration tool for the variant B modules.

#include "workbench/uAppEntry.h"
#include "workbench/variant_b/uVariantB.h"

int main(int argc, char** argv) {
    return RunConfigTool(argc, argv, VariantB());
}
