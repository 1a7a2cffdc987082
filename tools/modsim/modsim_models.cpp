// The four models the tools configure, one table each. A word's values are checked in order against its
// forms; the default is what a new module (and AT+RELD) holds. Ranges follow the parameter panels
// of variant A and variant B; README.md repeats them for people.

#include "tools/modsim/modsim_models.h"

namespace {

using A = TSimAccess;
constexpr bool kMasterSlave = true; // a master/slave word: firmware below V1.0.2 answers ERR-2
constexpr bool kAnyFirmware = false;

const QStringList kBauds = {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"};

// UART: baud, data bits, stop bits, parity, flow control — as the panel writes "115200,8,1,NONE,NFC".
const std::vector<TSimValue> kUart = {Choice(kBauds), Choice({"8"}), Choice({"1", "2"}),
                                      Choice({"NONE", "EVEN", "ODD"}), Choice({"NFC", "485"})};

// Wake-up data: up to 32 bytes, as that many characters ("ascii") or two hexadecimal digits each ("hex").
TSimErr McuDataFitsKind(const QStringList& AValues) {
    const QString& data = AValues.value(0);
    if (AValues.value(1) == QLatin1String("ascii"))
        return data.size() <= 32 ? TSimErr::seNone : TSimErr::seRange;
    QString canonical;
    const TSimErr err = Hex(2, 64).Check(data, canonical);
    if (err != TSimErr::seNone) return err;
    return data.size() % 2 == 0 ? TSimErr::seNone : TSimErr::seFormat;
}

// clang-format off
// ---- Model 1: RN3X-A (variant A, with master/slave mode) ----------------------------------------------
const TSimModel kModel1 = {1, "RN3X-A", "A", "V1.0.5", {
    // word     access          default                  value forms
    {"VER",   A::saFirmware,  "",                      {}},
    {"NID",   A::saRead,      "0001A3F2",              {Hex(8, 8)}},
    {"WMODE", A::saReadWrite, "TRANS",                 {Choice({"FP", "TRANS"})}},
    {"RSNUM", A::saReadWrite, "0",                     {Int(0, 10)},          kMasterSlave}, // 0: off
    {"TMODE", A::saReadWrite, "0",                     {Choice({"0", "1"})},  kMasterSlave}, // 1 master
    {"SLOT",  A::saReadWrite, "1000",                  {Int(500, 30000)},     kMasterSlave}, // resend, ms
    {"PMODE", A::saReadWrite, "RUN",                   {Choice({"RUN", "WU"})}},
    {"WTM",   A::saReadWrite, "2000",                  {Int(500, 10000)}},       // wake interval, ms
    {"UART",  A::saReadWrite, "115200,8,1,NONE,NFC",   kUart},
    {"SPD",   A::saReadWrite, "10",                    {Int(1, 10)}},
    {"CH",    A::saReadWrite, "65",                    {Int(0, 127)}},
    {"ADDR",  A::saReadWrite, "0",                     {Int(0, 65535)}},
    {"FEC",   A::saReadWrite, "ON",                    {Choice({"ON", "OFF"})}},
    {"PWR",   A::saReadWrite, "20",                    {Int(10, 20)}},           // dB
    {"KEY",   A::saReadWrite, "0123456789ABCDEF",      {Text(1, 32)}},           // the tools never use it
}};

// ---- Model 2: RN52-A (variant A, four power modes, no master/slave mode) ------------------------------
const TSimModel kModel2 = {2, "RN52-A", "A", "V1.0.5", {
    // word     access          default                  value forms
    {"VER",   A::saFirmware,  "",                      {}},
    {"NID",   A::saRead,      "0002B7C4",              {Hex(8, 8)}},
    {"WMODE", A::saReadWrite, "TRANS",                 {Choice({"FP", "TRANS"})}},
    {"PMODE", A::saReadWrite, "RUN",                   {Choice({"RUN", "WU", "LR", "LSR"})}},
    {"WTM",   A::saReadWrite, "2000",                  {Int(500, 10000)}},
    {"UART",  A::saReadWrite, "115200,8,1,NONE,NFC",   kUart},
    {"SPD",   A::saReadWrite, "10",                    {Int(1, 10)}},
    {"CH",    A::saReadWrite, "65",                    {Int(0, 127)}},
    {"ADDR",  A::saReadWrite, "0",                     {Int(0, 65535)}},
    {"FEC",   A::saReadWrite, "ON",                    {Choice({"ON", "OFF"})}},
    {"PWR",   A::saReadWrite, "20",                    {Int(10, 20)}},
    {"KEY",   A::saReadWrite, "0123456789ABCDEF",      {Text(1, 32)}},
}};

// ---- Model 3: RN34-B (variant B, with wake-up data) ---------------------------------------------------
const TSimModel kModel3 = {3, "RN34-B", "B", "V2.1.3", {
    // word     access          default                  value forms
    {"VER",   A::saFirmware,  "",                      {}},
    {"NID",   A::saReadWrite, "0003C1D5",              {Hex(1, 8)}},
    {"AID",   A::saReadWrite, "00000001",              {Hex(1, 8)}},
    {"UART",  A::saReadWrite, "115200,8,1,NONE,NFC",   kUart},
    {"SPD",   A::saReadWrite, "10",                    {Int(1, 10)}},
    {"CH",    A::saReadWrite, "65",                    {Int(0, 127)}},
    {"MCU",   A::saReadWrite, "55AA,hex",              {Text(1, 64), Choice({"ascii", "hex"})}, kAnyFirmware,
               McuDataFitsKind},
}};

// ---- Model 4: RN52-B (variant B, no wake-up data) -----------------------------------------------------
const TSimModel kModel4 = {4, "RN52-B", "B", "V2.1.3", {
    // word     access          default                  value forms
    {"VER",   A::saFirmware,  "",                      {}},
    {"NID",   A::saReadWrite, "0004E6F7",              {Hex(1, 8)}},
    {"AID",   A::saReadWrite, "00000001",              {Hex(1, 8)}},
    {"UART",  A::saReadWrite, "115200,8,1,NONE,NFC",   kUart},
    {"SPD",   A::saReadWrite, "10",                    {Int(1, 10)}},
    {"CH",    A::saReadWrite, "65",                    {Int(0, 127)}},
}};
// clang-format on

} // namespace

const TSimWord* TSimModel::Find(const QString& AsWord) const {
    for (const TSimWord& w : Words)
        if (w.sWord.compare(AsWord, Qt::CaseInsensitive) == 0) return &w;
    return nullptr;
}

const TSimModel* SimModel(int AiModel) {
    switch (AiModel) {
    case 1:
        return &kModel1;
    case 2:
        return &kModel2;
    case 3:
        return &kModel3;
    case 4:
        return &kModel4;
    default:
        return nullptr;
    }
}
