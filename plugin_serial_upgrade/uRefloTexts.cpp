/*
 * Looks up the window's texts by key in one fixed table with a Chinese and an English column. The
 * language is read from the localizer at each call and nothing is kept, so a window changes
 * language by asking for its texts again.
 */
#include "plugin_serial_upgrade/uRefloTexts.h"

#include "plugin_platform/uQPlugins.h"

#include <cstring>

namespace {

// The one locale number that selects the Chinese column; each other locale gets English.
constexpr int kChinese = 2052;

// One row: the key and its text in both languages, all UTF-8 literals that live as long as the
// program. Where a text holds %1, the caller fills it with arg(), so both columns need the same
// marker; without it the value would not appear in that language. No pointer may be null, as the
// key goes to strcmp and the texts are used unchecked.
struct TRefloText {
    const char* sKey;
    const char* sChinese;
    const char* sEnglish;
};

// The status texts in Chinese are the window's status table ("未开始" ... "升级失败").
const TRefloText Texts[] = {
    {"resStart", "未开始", "Not Start"},
    {"resPlsWait", "请耐心等待", "Please wait patiently..."},
    {"resPortIsOccupied", "串口打开失败", "Port Is Occupied"},
    {"resFail", "升级失败", "Update failure"},
    {"resRepower", "模块无回应,请重新上电", "Please reboot and try again"},
    {"resSuccess", "升级成功", "Update success "},
    {"resCptFwForm", "固件升级", "FW Update"},
    {"resCptFwcxLabelComNo", "串口号:", "Serial Port:"},
    {"resProductmodel", "产品型号:", "Product model"},
    {"resCptFwcxLabelFirmPath", "固件路径:", "FW path:"},
    {"resCptFwcxButtonReflo", "开始升级", "Start Update"},
    // The steps at the head of the log.
    {"resUpStep", "【升级步骤】", "[Update Steps]"},
    {"restimerHint", "1、按住[升级键], 给模块上电", "1.Please push [Reload] and repower"},
    {"resSelect", "2、选串口号,产品型号,固件", "2.Select serial port ,product model and FW path"},
    {"resPointButton", "3、点升级按钮,等待完成", "3.Push [Start Update] button"},
    // What the loader's phrases mean; the loader's own line stands just above in the log.
    {"resLogNoFwFile", "固件文件不存在", "The firmware file does not exist"},
    {"resLogFwFileOpen", "固件文件打开失败", "The firmware file cannot be opened"},
    {"resLogUnrecognized", "未识别的模块，请确认模块是否进入升级模式",
     "Unrecognized module: check that it is in upgrade mode"},
    {"resLogReadProtected", "升级中断，请重试", "Abort failure,please try again"},
    {"resLogWriteProtected", "校验失败，请重试", "Verify failure,please try again"},
    {"resLogBadParameter", "软件传参错误", "The flash loader was given a wrong parameter"},
    {"resLogNoResponse", "未检测到模块", "No module answered"},
    {"resLogRepower", "请重新给模块上电，并重新点击[开始升级]",
     "Power the module up again, then press [Start Update] again"},
    {"resLogSuccess", "升级成功", "Update success"},
    // The window's own messages.
    {"resChoosePort", "请选择串口", "Choose a serial port"},
    {"resNoFile", "固件文件不存在", "File does not exist"},
    {"resWaitPrevious", "正在等待上一个升级程序结束……", "Waiting for the previous flash loader to end..."},
    {"resNotStarted", "升级程序无法启动：%1", "The flash loader could not be started: %1"},
    {"resNoResult", "升级程序已结束，没有给出结果（%1）", "The flash loader ended without a result (%1)"},
    {"resEndExit", "退出码 %1", "exit status %1"},
    {"resEndSignal", "被信号 %1 结束", "ended by signal %1"},
    {"resEndSilence", "长时间无输出，已被结束", "ended after a silence"},
    {"resAskStop", "正在升级，要停止吗？", "An upgrade is running. Stop it?"},
    {"resStopped", "升级已停止：升级程序已被结束", "Upgrade stopped: the flash loader was ended"},
    {"resSettingsNotSaved", "设置未保存：%1", "Settings not saved: %1"},
    {"resLinesDropped", "（%1 行输出未显示）", "(%1 lines of output not shown)"},
    {"resInfoTitle", "信息提示", "Information tips"},
    {"resLoaderMissing",
     "找不到升级程序，或它不能运行：\n%1\n请把 STMicroelectronics 的 STMFlashLoader "
     "命令行程序（或接受同样参数"
     "的程序）放在这里，并允许它运行（chmod +x）。",
     "The flash loader is missing or cannot be run:\n%1\nPut STMicroelectronics' STMFlashLoader command-line "
     "program (or a program that takes the same switches) there and make it executable (chmod +x)."},
    {"resLoaderUnsafe",
     "升级程序未运行：%1\n只运行属于本用户或 "
     "root、且别人不能修改的升级程序（它和它所在的文件夹都不能让组或其他"
     "用户写入：chmod go-w）。",
     "The flash loader was not run: %1\nOnly a loader that belongs to this user or root and that nobody else "
     "can change is run (neither it nor its folders may be writable by group or others: chmod go-w)."},
};

} // namespace

// A null localizer means English; a null key is not allowed. For "resFail" the result is "升级失败"
// when the active locale is 2052 and "Update failure" otherwise.
QString RefloText(const IQLocalizer* ALocalizer, const char* AsKey) {
    const bool chinese = ALocalizer && ALocalizer->ActiveLocale() == kChinese;
    // Searched from the top and compared by content, letter case included. The order of the rows
    // does not matter as long as each key stands there once; of two equal keys the first would
    // win.
    for (const TRefloText& t : Texts)
        if (std::strcmp(t.sKey, AsKey) == 0) return QString::fromUtf8(chinese ? t.sChinese : t.sEnglish);
    // A key without a row shows up as itself in the window, so a misspelt key can be seen there
    // instead of leaving an empty label.
    return QString::fromLatin1(AsKey);
}
