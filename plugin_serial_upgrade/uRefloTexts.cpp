#include "plugin_serial_upgrade/uRefloTexts.h"

#include "plugin_platform/uQPlugins.h"

#include <cstring>

namespace {

constexpr int kChinese = 2052;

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
    {"restimerHint", "1、按住[升级键], 给模块上电", "1.Please push [Reload] and repower"},
    {"resSelect", "2、选串口号,产品型号,固件", "2.Select serial port ,product model and FW path"},
    {"resPointButton", "3、点升级按钮,等待完成", "3.Push [Start Update] button"},
    {"resUpStep", "【升级步骤】", "[Update Step]"},
};

} // namespace

QString RefloText(const IQLocalizer* ALocalizer, const char* AsKey) {
    const bool chinese = ALocalizer && ALocalizer->ActiveLocale() == kChinese;
    for (const TRefloText& t : Texts)
        if (std::strcmp(t.sKey, AsKey) == 0) return QString::fromUtf8(chinese ? t.sChinese : t.sEnglish);
    return QString::fromLatin1(AsKey);
}
