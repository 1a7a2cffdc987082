#pragma once
// The status monitor: a small grid that shows what a gateway reports about its serial and CAN channels
// (buffers, counters, socket connections), one row per report code, for the device the window works on.
//
// Only the rows with an editor that fits their kind change: rows 00 and 01 show a state (a picture and its
// text), row 04 a number; the other rows keep their captions as they are. A code the grid does not know is
// logged as a warning.

#include "infra/uRichEditCtrl.h"

#include <QTimer>
#include <QTreeWidget>

#include <cstdint>
#include <functional>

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

    // The status-report handler of the network transceiver.
    void RcvCanStatus(TDevice* ADev, std::uint8_t ACanCmd, std::uint32_t ACanValue);

    // The row of a report code (null for a code the grid does not have).
    QTreeWidgetItem* Row(std::uint8_t ACode) const;
    QTreeWidgetItem* Category() const { return FCategory; }
    // What a row shows now: the state's text or the number, empty when nothing was set.
    QString RowValue(std::uint8_t ACode) const;
    QTimer* CacheTimer() { return &tmrCanCache; }

    // Row names as the grid's design has them: "cxdtrw_" and the code in two hex digits.
    static QString RowName(std::uint8_t ACode);

protected:
    void mouseReleaseEvent(QMouseEvent* AEvent) override;

private:
    struct TRow {
        std::uint8_t iCode;
        TRowKind Kind;
        TRowEditor Editor;
        QTreeWidgetItem* Item;
    };

    const TRow* Find(std::uint8_t ACode) const;
    void SetState(std::uint8_t ACode, TState AState);
    void SetNumber(std::uint8_t ACode, std::uint32_t AValue);
    void CacheTick();
    void FitHeight();

    QTreeWidgetItem* FCategory = nullptr;
    QList<TRow> FRows;
    QTimer tmrCanCache;
    std::function<TDevice*()> FCurrentDevice;
    TRichEditCtrl* FLog = nullptr;
};
