// Plan files (JSON, and module rows in CSV): any bytes a technician may hand to orvex-cli apply.
#include "link/uCommCtrl.h"
#include "link/uPlan.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
    const QByteArray bytes(reinterpret_cast<const char*>(AData), static_cast<qsizetype>(ASize));
    TPlan plan;
    QStringList errors;
    // The same bytes as module rows in CSV: whatever it makes of them must be a plan that checks and writes.
    if (ParsePlanCsv(bytes, plan, errors) == !errors.isEmpty()) __builtin_trap();
    (void)CheckPlan(plan);
    (void)PlanToJson(plan);
    const bool ok = ParsePlan(bytes, plan, errors);
    if (ok != errors.isEmpty()) __builtin_trap();
    const bool allowed = CheckPlan(plan).isEmpty();
    for (const TPlanModule& m : plan.Modules) {
        (void)PlanTargets(plan, m, 1);
        // Every entry is found by its key (the lookup halves the sorted list).
        if (ok && plan.FindModule(m.sKey) != &m) __builtin_trap();
        // A serial line a plan may set is one the port can be opened at.
        TrOpenCom line;
        for (const auto& [word, value] : m.Params)
            if (word == QLatin1String("UART") && allowed && !LineFromUartValue(value, line)) __builtin_trap();
    }
    if (!ok) return 0;
    // An entry put in is found, and the plan stays in key order.
    TPlan put = plan;
    put.PutModule({QStringLiteral("02:00:0a:09:00:0a"), 1, {}});
    if (!put.FindModule(QStringLiteral("02000A09000A"))) __builtin_trap();
    for (qsizetype i = 1; i < put.Modules.size(); ++i)
        if (!(put.Modules[i - 1].sKey < put.Modules[i].sKey)) __builtin_trap();
    // A plan that was read writes out, and that text reads again to the same plan.
    const QByteArray text = PlanToJson(plan);
    TPlan again;
    if (!ParsePlan(text, again, errors) || PlanToJson(again) != text) __builtin_trap();
    return 0;
}
