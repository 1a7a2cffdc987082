// Plan files (JSON, and module rows in CSV): any bytes a technician may hand to orvex-cli apply.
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
    (void)CheckPlan(plan);
    for (const TPlanModule& m : plan.Modules)
        (void)PlanTargets(plan, m, 1);
    if (!ok) return 0;
    // A plan that was read writes out, and that text reads again to the same plan.
    const QByteArray text = PlanToJson(plan);
    TPlan again;
    if (!ParsePlan(text, again, errors) || PlanToJson(again) != text) __builtin_trap();
    return 0;
}
