#pragma once
// The start and end of a configuration tool: settings loaded before the window exists, the model index
// from the command line (0 or no number hands over to the launcher), the window, and the settings saved
// after the window's message loop has ended.

#include "workbench/uMain.h"
#include "workbench/uVariant.h"

#include <QStringList>

// What the first argument asks for: 0 for the launcher, a model index, or -1 when there is none.
int ModelArgument(const QStringList& AArgs);
// "--udp" right after the model index: start in network operation with a search.
bool UdpArgument(const QStringList& AArgs);

struct TEntryHooks {
    TfrmMain::THooks Window;
    // The window before it is shown (tests shorten its waits here).
    std::function<void(TfrmMain& AWindow)> WindowCreated;
    // Runs the message loop of the shown window; the application's loop unless a test replaces it.
    std::function<int(TfrmMain& AWindow)> RunLoop;
};

// Everything after the application object exists: AArgs are the command line, program name first.
int RunConfigToolWith(const QStringList& AArgs, const TVariant& AVariant, TEntryHooks AHooks = {});
// The program's main.
int RunConfigTool(int argc, char** argv, const TVariant& AVariant);
