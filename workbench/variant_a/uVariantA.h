#pragma once
// Variant A: models 1 (RN3X-A) and 2 (RN52-A).

#include "workbench/uVariant.h"

const TVariant& VariantA();
