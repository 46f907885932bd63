/*
 * Turns transfer figures into the Russian texts of a performance card. Its three functions are
 * independent and hold no state: one maps a bottleneck to a label, one builds the accessible
 * sentence for a rate, and one lists the detail rows. Byte counts and speeds go through the shared
 * formatters, so rounding and units are decided there.
 */
#include "ui/sections/PerformanceCardTexts.h"

#include "support/ByteCountFormat.h"
#include "ui/design/Formatters.h"

namespace vandrel {

BottleneckLabel bottleneckLabel(PerformanceBottleneck bottleneck) {
    switch (bottleneck) {
        case PerformanceBottleneck::normal: return {"Норма", "checkmark.circle.fill", "success"};
        case PerformanceBottleneck::network: return {"Узкое место: сеть", "network", "warning"};
        case PerformanceBottleneck::disk: return {"Узкое место: диск", "externaldrive.fill", "warning"};
        case PerformanceBottleneck::hashVerification:
            return {"Проверка целостности", "checkmark.shield.fill", "warning"};
        case PerformanceBottleneck::hashVerificationConcurrent:
            return {"Проверка + загрузка", "arrow.down.circle.fill", "verification"};
        case PerformanceBottleneck::retry: return {"Повторная попытка", "arrow.clockwise.circle.fill", "danger"};
        case PerformanceBottleneck::paused: return {"Пауза", "pause.circle.fill", "textSecondary"};
        case PerformanceBottleneck::idle: return {"Ожидание", "clock.fill", "textSecondary"};
    }
    // Reached only by a value outside the cases above, which then reads the same as idle.
    return {"Ожидание", "clock.fill", "textSecondary"};
}

std::string performanceMetricAccessibleName(std::string_view title, double currentBytesPerSecond,
                                            double averageBytesPerSecond) {
    // The view is copied into a string first, because the chain of + needs a std::string on its
    // left.
    return std::string(title) + ": сейчас " + megabytesPerSecondText(currentBytesPerSecond) +
           ", средняя за 30 секунд " + megabytesPerSecondText(averageBytesPerSecond);
}

std::vector<PerformanceDetailRow> performanceDetailRows(const PerformanceSnapshot& snapshot,
                                                        const std::optional<std::string>& checkpointTime) {
    // Both sides are floored at zero separately, so a negative fill still shows beside the real
    // capacity.
    const auto pair = [](std::int64_t used, std::int64_t of) {
        return formatByteCountAtLeastZero(used) + " / " + formatByteCountAtLeastZero(of);
    };
    // Rows appear in this order. The two trailing flags are positional: selectable, then
    // monospaced.
    return {
        {"Pipeline phase", snapshot.pipelinePhase.value_or("ожидание"), true, false},
        {"Буфер", pair(snapshot.bufferBytes, snapshot.bufferCapacity), false, true},
        {"Хвост libcurl", formatByteCountAtLeastZero(snapshot.streamTailBytes), false, true},
        {"RAM pipeline", pair(snapshot.ramReservedBytes, snapshot.ramBudgetBytes), false, true},
        {"Пиковый резерв RAM", formatByteCountAtLeastZero(snapshot.ramPeakReservedBytes), false, true},
        {"Checkpoint", checkpointTime.value_or("нет активной записи"), false, false},
        {"Параллельная hash-проверка", snapshot.pendingHashVerification ? "выполняется" : "нет", false, false},
    };
}

}  // namespace vandrel
