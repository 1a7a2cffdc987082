#pragma once
// Process-wide values shared by the settings files, the log view, the parser and the workbench.

#include "infra/uRichEditCtrl.h"

#include <QString>

inline constexpr int DefaultUartSendIntervalMs = 1200;
inline constexpr int DefaultUdpSendIntervalMs = 1000;
inline constexpr int DefaultSearchPort = 48899;
// How many devices a network search lists at most, unless Cfg.ini says otherwise (Search, MaxDevices).
inline constexpr int DefaultMaxDevices = 4096;
// The word the modules answer to on the search broadcast.
inline const QString DefaultSearchWord = QStringLiteral("Orvex.Find");
inline const QString MakerWord = QStringLiteral("Orvex");

extern bool bDebug;
extern bool bShowStream;
extern bool bWaitModuleRespond;
// Head fields of the main log and the UDP server log.
extern TsetHeadType MainLogHeadFilter;

// 1 while the parameter panel holds edits not yet written to the module, else 0.
extern int iParamChanged;

// Model index chosen on the command line (0: none) and the last serial port name.
extern int iSelect;
extern QString sComname;
