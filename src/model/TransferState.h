#pragma once
// The state of a job, and by the same words of a file's verification.
#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "support/Json.h"

namespace vandrel {

// Declaration order is the order of enumeration (allTransferStates).
enum class TransferState {
    queued,
    downloading,
    pause_requested,
    waiting_for_disk,
    waiting_for_network,
    paused,
    verifying,
    verified,
    retry_backoff,
    failed_needs_attention,
    skipped_for_now,
    waiting_for_new_disk,
    insufficient_space,
};

inline constexpr std::array<TransferState, 13> kAllTransferStates{
    TransferState::queued,
    TransferState::downloading,
    TransferState::pause_requested,
    TransferState::waiting_for_disk,
    TransferState::waiting_for_network,
    TransferState::paused,
    TransferState::verifying,
    TransferState::verified,
    TransferState::retry_backoff,
    TransferState::failed_needs_attention,
    TransferState::skipped_for_now,
    TransferState::waiting_for_new_disk,
    TransferState::insufficient_space,
};

// The stored form ("waiting_for_disk").
std::string_view rawValue(TransferState state);
// Exact, case-sensitive match against the 13 raw values; nullopt for any other text.
std::optional<TransferState> transferStateFromRaw(std::string_view raw);
// The Russian title shown for the state ("В очереди").
std::string_view title(TransferState state);
// The short label of rows and badges ("Ждёт диск"); a table of its own, worded apart from
// the title for waiting_for_disk, failed_needs_attention, skipped_for_now and
// waiting_for_new_disk.
std::string_view shortLabel(TransferState state);

// JSON: the raw value as a string; decoding any other string throws JsonError.
void to_json(json& j, TransferState state);
void from_json(const json& j, TransferState& state);

// True when any state is retry_backoff or waiting_for_network: the network did not
// answer and the queue goes on by itself.
bool containsNetworkWaitState(std::span<const TransferState> states);

}  // namespace vandrel
