#pragma once
// SoftCfg.ini: the texts of the window's serial and network combo boxes, kept between runs. Beside the
// program the file is named without a folder, so it lives in the current directory (GetSoftCfgIniPath).

#include <QList>
#include <QString>

class QComboBox;

// Where the window was left: its size (not maximised), whether it was maximised, and the device list pane's
// width once it was shown; 0 for what was never stored.
struct TWindowPlace {
    int iWidth = 0;
    int iHeight = 0;
    bool bMaximized = false;
    int iDevPaneWidth = 0;
};

class TSoftCfg {
public:
    static constexpr const char* FileName = "SoftCfg.ini";

    // The combos in the order they are stored; each is found by its object name in the file.
    explicit TSoftCfg(QList<QComboBox*> ACombos, QString AsFileName = QString::fromLatin1(FileName));
    // Restores every combo whose entry exists; the others keep their designed text.
    void Restore() const;
    // Stores every combo's text and the window's place (written whole through a temporary file).
    bool Store() const;
    // The window's place as stored (sizes out of 200..16384 count as none), and the one Store writes.
    TWindowPlace Place() const;
    void SetPlace(const TWindowPlace& APlace) { FPlace = APlace; }

private:
    QList<QComboBox*> FCombos;
    QString FsFileName;
    TWindowPlace FPlace;
};

// Shows AsText in a combo: selects the entry with that text or with that stored name (an entry shown as
// "8" is stored as "_8"), or, for an editable combo, shows the text.
void SetComboText(QComboBox* ACombo, const QString& AsText);
// What the file keeps of a combo: its entry's stored name where it has one, else its text.
QString StoredComboText(const QComboBox* ACombo);
