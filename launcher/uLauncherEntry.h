#pragma once
// The start of the launcher: its Cfg.ini loaded first, then the command line or the automatic choice
// starts a tool at once, or the window asks; Cfg.ini is written back however the program ends.

#include "launcher/uFrmHome.h"

#include <QStringList>

#include <functional>

// The tool that serves a model, relative to the launcher's folder, and its arguments.
struct TToolCommand {
    QString sProgram;
    QStringList Args;
};

// Models 1 and 2 are served by variant A, 3 and 4 by variant B; any other index has no tool.
bool ToolCommand(int AiModel, TToolCommand& ACommand);
// Starts the tool of AiModel from the launcher's folder, which it also gets as working directory.
// False when the model has none, its program is missing or cannot be run, or the start failed; AsWhy
// then names the program and the reason.
bool StartTool(int AiModel, const TFrmmain::TStartProgram& AStartProgram, QString* AsWhy = nullptr);

// The model the launcher starts without asking, or 0 when it shows the window. AArgs are the command
// line, program name first.
int DirectModel(const QStringList& AArgs, int AiSelect, bool AbAutoSelect);

struct TLauncherHooks {
    TFrmmain::TStartProgram StartProgram;
    // Tells the user something (a tool that could not be started); a message box unless a test replaces it.
    TFrmmain::TMessage Message;
    // Runs the message loop of the shown window; the application's loop unless a test replaces it.
    std::function<int(TFrmmain& AWindow)> RunLoop;
};

// Everything after the application object exists.
int RunLauncherWith(const QStringList& AArgs, TLauncherHooks AHooks = {});
