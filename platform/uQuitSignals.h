#pragma once
// SIGTERM, SIGINT and SIGHUP end the application's message loop the normal way, so a program that is
// told to stop (a session ending, a script stopping it) still writes its settings on the way out.

// Call once, after the application object exists.
void QuitOnTerminationSignals();
