#pragma once
// Whole-file reads and writes for tests that look at what a component left on disk.

#include <QFile>
#include <QtTest>

inline QByteArray ReadAll(const QString& AsPath) {
    QFile f(AsPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void WriteAll(const QString& AsPath, const QByteArray& AData) {
    QFile f(AsPath);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(AData);
}
