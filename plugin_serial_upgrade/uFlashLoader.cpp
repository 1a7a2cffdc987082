#include "plugin_serial_upgrade/uFlashLoader.h"

namespace {

struct TPhrase {
    const char* sPhrase;
    const char* sLog; // null: no log entry
    bool bAppendLine; // the loader's line follows the log text
    TeStatus Status;
    bool bAnswerEmptyLine;
};

// Tested in this order against every line.
const TPhrase Phrases[] = {
    {"file does not exist", "固件文件不存在 \r\n", true, TeStatus::sFail, false},
    {"cannot open file", "固件文件打开失败 \r\n", true, TeStatus::sFail, false},
    {"Cannot open the com port", nullptr, false, TeStatus::sCommErr, true},
    {"Unrecognized device...", "未识别的模块，请确认模块是否进入升级模式 \r\n", true, TeStatus::sFail, false},
    {"The flash may be read protected", "升级中断，请重试 \r\nAbort failure,please try again", false,
     TeStatus::sFail, false},
    {"some pages may be write protected", "校验失败，请重试 \r\nVerify failure,please try again", false,
     TeStatus::sFail, false},
    {"bad parameter", "软件传参错误 \r\n", true, TeStatus::sFail, false},
    {"No response from the target", "未检测到模块 \r\n", true, TeStatus::sRetry, false},
    {"Please, reset your device then restart upgrade", "请重新给模块上电，并重新点击[开始升级] \r\n", true,
     TeStatus::sRetry, false},
    {"Your code is running...", "升级成功 \r\n", true, TeStatus::sSucceed, false},
};

} // namespace

const char* StatusKey(TeStatus AeStatus) {
    switch (AeStatus) {
    case TeStatus::sNoStart:
        return "resStart";
    case TeStatus::sWait:
        return "resPlsWait";
    case TeStatus::sCommErr:
        return "resPortIsOccupied";
    case TeStatus::sRetry:
        return "resRepower";
    case TeStatus::sSucceed:
        return "resSuccess";
    case TeStatus::sFail:
        break;
    }
    return "resFail";
}

QString ChipOfModel(const QString& AsModel) {
    if (AsModel == QLatin1String("RN34") || AsModel == QLatin1String("RN35") ||
        AsModel == QLatin1String("RN52"))
        return QStringLiteral("STM8L_32K");
    if (AsModel == QLatin1String("RN53")) return QStringLiteral("STM32L0_x3_x2_x1_64K");
    return AsModel;
}

QString LoaderPortOf(const QString& AsPortText) {
    return AsPortText.startsWith(QLatin1String("COM"), Qt::CaseSensitive) ? AsPortText.mid(3) : AsPortText;
}

QStringList FlashLoaderArguments(const QString& AsPort, const QString& AsChip, const QString& AsFile,
                                 const QString& AsAddress) {
    return {QStringLiteral("-c"),
            QStringLiteral("--pn"),
            AsPort,
            QStringLiteral("--br"),
            QStringLiteral("115200"),
            QStringLiteral("--db"),
            QStringLiteral("8"),
            QStringLiteral("--pr"),
            QStringLiteral("EVEN"),
            QStringLiteral("--sb"),
            QStringLiteral("1"),
            QStringLiteral("--ec"),
            QStringLiteral("OFF"),
            QStringLiteral("--to"),
            QStringLiteral("3000"),
            QStringLiteral("-i"),
            AsChip,
            QStringLiteral("-d"),
            QStringLiteral("--fn"),
            AsFile,
            QStringLiteral("--v"),
            QStringLiteral("-r"),
            QStringLiteral("--a"),
            QStringLiteral("0x") + AsAddress};
}

QList<TLoaderVerdict> JudgeLoaderLine(const QString& AsLine) {
    QList<TLoaderVerdict> verdicts;
    for (const TPhrase& p : Phrases) {
        if (!AsLine.contains(QString::fromUtf8(p.sPhrase), Qt::CaseSensitive)) continue;
        QString log = p.sLog ? QString::fromUtf8(p.sLog) : QString();
        if (p.bAppendLine) log += AsLine;
        verdicts.append({log, p.Status, p.bAnswerEmptyLine});
    }
    return verdicts;
}
