#pragma once
// Root opens a device whatever its file mode and past another program's exclusive hold, so the refusals a
// technician meets cannot be seen as root. A test of them runs the program again without the capabilities
// that allow it (setpriv, still as root): WithoutRootPowers() is the command to put before the program.

#include <QFile>
#include <QStringList>

#include <cstdint>

// The process may override file modes (CAP_DAC_OVERRIDE) or exclusive terminals (CAP_SYS_ADMIN).
inline bool HasRootPowers() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return false;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (!line.startsWith("CapEff:")) continue;
        bool ok = false;
        const std::uint64_t caps = line.mid(7).trimmed().toULongLong(&ok, 16);
        return ok && (caps & ((std::uint64_t(1) << 1) | (std::uint64_t(1) << 21))) != 0;
    }
    return false;
}

// The program and the options that run the program after them without those capabilities.
inline QStringList WithoutRootPowers() {
    return {QStringLiteral("setpriv"), QStringLiteral("--bounding-set"),
            QStringLiteral("-dac_override,-dac_read_search,-sys_admin"), QStringLiteral("--")};
}
