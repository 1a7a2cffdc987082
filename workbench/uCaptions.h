#pragma once
// Keyed captions: which object of a window shows which keyed text, and where (text, tool tip, title).
// A language change re-applies the whole table.

#include <QList>
#include <QString>

class QObject;

enum class TCaptionKind { ckText, ckToolTip, ckTitle, ckPlaceholder };

struct TCaption {
    const char* sObjectName;
    const char* sKey;
    TCaptionKind Kind = TCaptionKind::ckText;
};

// Sets each listed object's text from GetResText; objects that do not exist are skipped.
void ApplyCaptions(QObject* ARoot, const QList<TCaption>& ACaptions);
