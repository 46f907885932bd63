#pragma once
// The jobs that need the user, and what the attention sheet says about a job state. One set
// of attention states serves the sidebar's entry (its count) and the sheet (its rows).
// Plain C++: the presenters bind these to QML, the tests read them as tables.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/QueueRecords.h"
#include "model/TransferState.h"

namespace vandrel {

// failed_needs_attention, waiting_for_disk, waiting_for_new_disk, insufficient_space.
bool isAttentionState(TransferState state);
// The rows of the queue in an attention state.
std::int64_t attentionProjectCount(std::span<const QueueSnapshot> queue);

// The sentence under a job's name, for every state. failed_needs_attention says the
// playability sentence when lastError contains "ffprobe" (case-sensitive), else the
// checkpoint sentence (also without lastError).
std::string_view attentionExplanation(TransferState state, const std::optional<std::string>& lastError);
// The colour token of a job's symbol ("warning"): the queue row's status dot colour.
std::string_view attentionTint(TransferState state);
// "externaldrive.badge.exclamationmark" for insufficient_space, else
// "exclamationmark.triangle.fill".
std::string_view attentionSymbol(TransferState state);

// The buttons of a row: "Подключить диск…" for the three disk states, "Повторить" and
// "Отложить" for failed_needs_attention, none otherwise.
enum class AttentionActions { none, attachDisk, retryOrDefer };
AttentionActions attentionActions(TransferState state);
std::string_view rawValue(AttentionActions actions);  // "none", "attachDisk", "retryOrDefer"

// The banner of videos damaged in the cloud itself: nothing for an empty list; else the title
// counting every entry and the detail naming the first five ("<last path component>
// (<project>)", joined by ", ").
struct DamagedInCloudBanner {
    std::string title;
    std::string detail;

    bool operator==(const DamagedInCloudBanner&) const = default;
};
std::optional<DamagedInCloudBanner> damagedInCloudBanner(std::span<const SourceUnplayableFile> files);

// The last component of a slash-separated path, trailing slashes ignored ("/a/b.mov/" →
// "b.mov"); "/" stays "/", an empty path gives "". Defined once, with the catalog's
// derivations (ui/screens/CatalogDerivations.cpp), which this library links.
std::string lastPathComponent(std::string_view path);

}  // namespace vandrel
