#pragma once
// Section "AT" of Cfg.ini.

#include <QString>

#include "infra/uIniSection.h"

class TIniOpt : public TIniSection<TIniOpt> {
public:
    void LoadSettings(const TIniFile* Ini);
    void SaveSettings(TIniFile* Ini) const;

    int ATUartSendIntervalMs() const { return FATUartSendIntervalMs; }
    void SetATUartSendIntervalMs(int A) { FATUartSendIntervalMs = A; }
    int ATUdpSendIntervalMs() const { return FATUdpSendIntervalMs; }
    void SetATUdpSendIntervalMs(int A) { FATUdpSendIntervalMs = A; }
    int ATMaxReSendNum() const { return FATMaxReSendNum; }
    void SetATMaxReSendNum(int A) { FATMaxReSendNum = A; }
    bool ATWaitModuleRespond() const { return FATWaitModuleRespond; }
    void SetATWaitModuleRespond(bool A) { FATWaitModuleRespond = A; }
    bool ATShowStream() const { return FATShowStream; }
    void SetATShowStream(bool A) { FATShowStream = A; }

private:
    int FATUartSendIntervalMs = 1200;
    int FATUdpSendIntervalMs = 1000;
    int FATMaxReSendNum = 3;
    bool FATWaitModuleRespond = true;
    bool FATShowStream = true;
};
