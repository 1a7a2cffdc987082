#pragma once
// The status monitor: a small grid that shows what a gateway reports about its serial and CAN channels
// (buffers, counters, socket connections), one row per report code, for the device the window works on.
//
// Only the rows with an editor that fits their kind change: rows 00 and 01 show a state (a picture and its
// text), row 04 a number; the other rows show their captions only. A buffer reported as overflowing shows
// "overflow" until no overflow was reported for the cache timer's interval: then it shows "normal" again. A
// code the grid does not know is logged as a warning; with the debug switch on, every other report of the
// current device is logged as one readable line (code and value).
//
// Expanded, the grid wants room for its rows; placed below the parameter panel (PlaceBelow) it shares the
// height with the panel by a splitter, takes only what the panel leaves, and scrolls the rest.

#include "infra/uRichEditCtrl.h"

#include <QPointer>
#include <QTimer>
#include <QTreeWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QSplitter;
class TDevice;

class TStatusMonitor : public QTreeWidget {
    Q_OBJECT
public:
    enum class TRowKind { rkBuffer, rkCounter, rkConnection };
    enum class TRowEditor { reNone, reImage, reText };
    enum class TState { stNormal, stOverflow, stConnected, stNotConnected };
    static constexpr int RowHeight = 29;

    explicit TStatusMonitor(QWidget* AParent = nullptr);

    // Whose reports count (the window's current device), and where unknown codes are logged.
    void SetCurrentDevice(std::function<TDevice*()> AGetter) { FCurrentDevice = std::move(AGetter); }
    void SetLog(TRichEditCtrl* ALog) { FLog = ALog; }

    // Puts the grid below APanel, in APanel's place in its parent's layout, the two in a vertical splitter.
    void PlaceBelow(QWidget* APanel);

    // The status-report handler of the network transceiver.
    void RcvCanStatus(TDevice* ADev, std::uint8_t ACanCmd, std::uint32_t ACanValue);
    // The captions and the states' texts in the language now chosen.
    void TranslationChanged();

    // The row of a report code (null for a code the grid does not have).
    QTreeWidgetItem* Row(std::uint8_t ACode) const;
    QTreeWidgetItem* Category() const { return FCategory; }
    // What a row shows now: the state's text or the number, empty when nothing was set.
    QString RowValue(std::uint8_t ACode) const;
    // Runs while a buffer shows an overflow; its interval is how long "overflow" stays after the last report.
    QTimer* CacheTimer() { return &tmrCanCache; }

    // Row names as the grid's design has them: "cxdtrw_" and the code in two hex digits.
    static QString RowName(std::uint8_t ACode);

protected:
    void mouseReleaseEvent(QMouseEvent* AEvent) override;
    void showEvent(QShowEvent* AEvent) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    struct TRow {
        std::uint8_t iCode;
        TRowKind Kind;
        TRowEditor Editor;
        QTreeWidgetItem* Item;
        std::optional<TState> State; // what an image row shows
    };

    const TRow* Find(std::uint8_t ACode) const;
    TRow* Find(std::uint8_t ACode);
    void SetState(std::uint8_t ACode, TState AState);
    void ShowState(TRow& ARow);
    void SetNumber(std::uint8_t ACode, std::uint32_t AValue);
    void CacheTick();
    void FitHeight();
    // The splitter the grid shares with the panel, or null.
    QSplitter* Splitter() const;
    // Below the panel: the open grid gets what the panel leaves, within its least and most height.
    void ShareHeight();

    QTreeWidgetItem* FCategory = nullptr;
    QList<TRow> FRows;
    QTimer tmrCanCache;
    std::function<TDevice*()> FCurrentDevice;
    TRichEditCtrl* FLog = nullptr;
    QPointer<QWidget> FPanel; // the panel above, when placed below one
    bool FbUserSized = false; // the user moved the border below the panel while the grid was open
    bool FbSharePosted = false;
};
