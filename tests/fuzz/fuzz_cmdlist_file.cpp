// Command-list files: any bytes a user may pick in the file dialog.
#include "workbench/uCmdListFile.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
    const QByteArray bytes(reinterpret_cast<const char*>(AData), static_cast<qsizetype>(ASize));
    const QList<TCmdRowData> rows = CmdListFromBytes(bytes);
    // What was read writes back and reads again to the same rows.
    if (CmdListFromBytes(CmdListToBytes(rows)) != rows) __builtin_trap();
    return 0;
}
