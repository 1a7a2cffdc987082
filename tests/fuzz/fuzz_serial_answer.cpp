// What a module answers on the serial line, as the serial transceiver cuts it into blocks and orvex-cli
// judges a sent text's answer: the input is cut at every 0xFF byte; the first piece is the text sent, every
// other piece one received block.
#include "link/uUartTrx.h"
#include "tools/cli/uCliSession.h"

#include <QRegularExpression>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
    const QByteArray bytes(reinterpret_cast<const char*>(AData), static_cast<qsizetype>(ASize));
    const QList<QByteArray> pieces = bytes.split('\xFF');
    static const QRegularExpression lineEnds(QStringLiteral("[\\r\\n]+"));
    const QStringList sent = QString::fromLatin1(pieces.front()).split(lineEnds, Qt::SkipEmptyParts);
    QString answer;
    for (const QByteArray& block : pieces.mid(1)) {
        (void)TUartTrx::EndsWithFinalReplyLine(block);
        (void)TUartTrx::EndsWithOkLine(block);
        answer += QString::fromLatin1(block);
        (void)FinishedAnswers(answer, sent);
    }
    (void)ErrorLineOf(answer).size();
    return 0;
}
