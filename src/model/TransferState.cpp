/*
 * Maps transfer states to their stored words and Russian texts, and back from the stored word,
 * through one constant table. Lookups by state index the table directly, while parsing searches it
 * by raw text, so both directions agree as long as the table follows the enum. The JSON functions
 * are built on these two lookups.
 */
#include "model/TransferState.h"

#include <string>

namespace vandrel {

namespace {

struct StateRow {
    TransferState state;
    std::string_view raw;
    std::string_view title;
    std::string_view shortLabel;
};

// Row order must equal the enum's declaration order, since row() uses the enum value as the index.
// A new state needs its row at the same position and a larger array size; with too few rows this
// still compiles and leaves zero-filled rows at the end.
constexpr std::array<StateRow, 13> kStateTable{{
    {TransferState::queued, "queued", "В очереди", "В очереди"},
    {TransferState::downloading, "downloading", "Скачивается", "Скачивается"},
    {TransferState::pause_requested, "pause_requested", "Пауза запрошена — докачиваю текущую часть…",
     "Пауза запрошена — докачиваю текущую часть…"},
    {TransferState::waiting_for_disk, "waiting_for_disk", "Ожидание диска", "Ждёт диск"},
    {TransferState::waiting_for_network, "waiting_for_network", "Ожидание сети", "Ожидание сети"},
    {TransferState::paused, "paused", "На паузе", "На паузе"},
    {TransferState::verifying, "verifying", "Проверяется", "Проверяется"},
    {TransferState::verified, "verified", "На диске", "На диске"},
    {TransferState::retry_backoff, "retry_backoff", "Повторная попытка", "Повторная попытка"},
    {TransferState::failed_needs_attention, "failed_needs_attention", "Требует внимания", "Нужно разобраться"},
    {TransferState::skipped_for_now, "skipped_for_now", "Пропущено пока", "Отложен"},
    {TransferState::waiting_for_new_disk, "waiting_for_new_disk", "Ожидает новый диск", "Ждёт свой диск"},
    {TransferState::insufficient_space, "insufficient_space", "Не хватает места", "Не хватает места"},
}};

// For example, paused is enumerator 5 and reads kStateTable[5]. The index is not checked, so the
// state must be one of the declared enumerators.
const StateRow& row(TransferState state) { return kStateTable[static_cast<std::size_t>(state)]; }

}  // namespace

std::string_view rawValue(TransferState state) { return row(state).raw; }

std::optional<TransferState> transferStateFromRaw(std::string_view raw) {
    for (const auto& r : kStateTable) {
        if (r.raw == raw) return r.state;
    }
    return std::nullopt;
}

std::string_view title(TransferState state) { return row(state).title; }
std::string_view shortLabel(TransferState state) { return row(state).shortLabel; }

void to_json(json& j, TransferState state) { j = std::string(rawValue(state)); }

void from_json(const json& j, TransferState& state) {
    // Checked before get_ref, which needs a string value; numbers and null end here.
    if (!j.is_string()) throw JsonError("TransferState: expected a string");
    auto parsed = transferStateFromRaw(j.get_ref<const std::string&>());
    if (!parsed) throw JsonError("TransferState: unknown value \"" + j.get<std::string>() + "\"");
    // Assigned only after parsing has succeeded, so a failed decode leaves the caller's state
    // unchanged.
    state = *parsed;
}

// Stops at the first match; an empty span gives false.
bool containsNetworkWaitState(std::span<const TransferState> states) {
    for (auto s : states) {
        if (s == TransferState::retry_backoff || s == TransferState::waiting_for_network) return true;
    }
    return false;
}

}  // namespace vandrel
