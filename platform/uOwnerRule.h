#pragma once
// What the programs take from the file system and act on without asking (plug-ins they load, the flash
// loader they run, links to serial ports they list) must come from a place nobody else can change: a folder
// or file that belongs to this user or to root and that neither its group nor others may write to. It must
// also be what it claims to be, itself: a link is not followed (its target could be swapped after the check),
// and a file must be a regular one. Inside a folder that keeps the rule only its owner (or root) can add,
// rename or replace entries, so what was checked stays what is used.

#include <QString>

enum class TeOwnedKind { okFolder, okFile };

// Empty when the path keeps the rule; otherwise why not, for a log line: "writable by others, mode 0777",
// "a symbolic link", "owned by uid 65534, neither this user nor root", ...
QString OwnerRuleBreach(const QString& AsPath, TeOwnedKind AeKind);
