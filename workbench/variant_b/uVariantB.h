#pragma once
// Variant B: models 3 (RN34-B) and 4 (RN52-B).

#include "workbench/uVariant.h"

const TVariant& VariantB();
