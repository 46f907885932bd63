#pragma once
// What the performance card of a track says about a PerformanceSnapshot: the label of what
// limits the transfer, the accessible name of a rate metric and the seven rows of its
// technical details. Speeds are the layout's decimal texts (megabytesPerSecondText: "12,3
// МБ/с", below 100,000 B/s or not finite "0 МБ/с"); byte counts are formatByteCountAtLeastZero
// (a negative count reads "Ноль КБ"). Colours are theme token names ("success"); the label's
// symbol is a glyph name. Qt-free; none of these fails.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/Performance.h"

namespace vandrel {

struct BottleneckLabel {
    std::string_view title;
    std::string_view symbol;
    std::string_view tone;

    bool operator==(const BottleneckLabel&) const = default;
};

// normal "Норма" (success), network "Узкое место: сеть", disk "Узкое место: диск",
// hashVerification "Проверка целостности" (warning), hashVerificationConcurrent "Проверка +
// загрузка" (verification), retry "Повторная попытка" (danger), paused "Пауза" and idle
// "Ожидание" (textSecondary).
BottleneckLabel bottleneckLabel(PerformanceBottleneck bottleneck);

// title + ": сейчас " + current speed + ", средняя за 30 секунд " + average speed.
std::string performanceMetricAccessibleName(std::string_view title, double currentBytesPerSecond,
                                            double averageBytesPerSecond);

struct PerformanceDetailRow {
    std::string label;
    std::string value;
    bool selectable = false;  // the phase code, to select and copy whole
    bool monospaced = false;  // figures

    bool operator==(const PerformanceDetailRow&) const = default;
};

// "Pipeline phase" (the raw code, or "ожидание"), "Буфер" ("fill / capacity"), "Хвост
// libcurl", "RAM pipeline" ("reserved / budget"), "Пиковый резерв RAM", "Checkpoint"
// (`checkpointTime`, the caller's time of day of the last durable write, or "нет активной
// записи" without a sample), "Параллельная hash-проверка" ("выполняется" / "нет").
std::vector<PerformanceDetailRow> performanceDetailRows(const PerformanceSnapshot& snapshot,
                                                        const std::optional<std::string>& checkpointTime);

}  // namespace vandrel
