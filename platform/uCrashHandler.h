#pragma once
// The launcher's crash report: on a fatal signal (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL) a short text
// file is written beside the program, "<program>-crash-<yyyymmdd-hhmmss>.txt", with the signal, the
// local time, the program's version and a backtrace; then the signal takes its default action, so the
// program ends as it would have without the handler. No Qt here: the handler runs in a broken process.

#include <string>

// Everything the report needs is prepared here, before any crash. AsFolder is the folder of the report
// (the program's own), AsProgram the program's file name, AsVersion its version text. Installing again
// replaces the earlier settings. False when the handlers could not be installed.
bool InstallCrashHandler(const std::string& AsFolder, const std::string& AsProgram,
                         const std::string& AsVersion);
