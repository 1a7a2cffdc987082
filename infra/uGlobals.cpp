/*
 * Defines the process-wide values with the state the program starts in.
 */
#include "infra/uGlobals.h"

bool bDebug = false;
bool bShowStream = true;
bool bWaitModuleRespond = true;
TsetHeadType MainLogHeadFilter{static_cast<std::uint8_t>(46)};

int iParamChanged = 0;
int iSelect = 0;
QString sComname;
