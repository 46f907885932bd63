/*
 * Fixes the texts tied to each transfer state: the raw value used for parsing and JSON, the title
 * and the short label. The tables are matched to kAllTransferStates by position, so a state that
 * is added or moved needs the same edit in both. Further tests cover input that must be rejected
 * and the states that count as waiting for the network.
 */
#include "model/TransferState.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vandrel {
namespace {

TEST(TransferState, RawValuesAndTitlesInDeclarationOrder) {
    // Row order matters: the index of a row must equal the numeric value of its state.
    const std::vector<std::pair<std::string, std::string>> table = {
        {"queued", "В очереди"},
        {"downloading", "Скачивается"},
        {"pause_requested", "Пауза запрошена — докачиваю текущую часть…"},
        {"waiting_for_disk", "Ожидание диска"},
        {"waiting_for_network", "Ожидание сети"},
        {"paused", "На паузе"},
        {"verifying", "Проверяется"},
        {"verified", "На диске"},
        {"retry_backoff", "Повторная попытка"},
        {"failed_needs_attention", "Требует внимания"},
        {"skipped_for_now", "Пропущено пока"},
        {"waiting_for_new_disk", "Ожидает новый диск"},
        {"insufficient_space", "Не хватает места"},
    };
    // Stops on a length mismatch before the loop indexes both containers with the same i.
    ASSERT_EQ(kAllTransferStates.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const TransferState s = kAllTransferStates[i];
        EXPECT_EQ(static_cast<std::size_t>(s), i);
        EXPECT_EQ(rawValue(s), table[i].first);
        EXPECT_EQ(title(s), table[i].second);
        // Raw text must lead back to the same state, directly here and through JSON below.
        EXPECT_EQ(transferStateFromRaw(table[i].first), s);
        json j = s;
        EXPECT_EQ(j, table[i].first);
        EXPECT_EQ(j.get<TransferState>(), s);
    }
}

TEST(TransferState, ParsingIsExact) {
    // Case, surrounding blanks and hyphens are not forgiven. Direct parsing answers with an empty
    // optional, while the JSON conversion throws.
    for (const char* text : {"Queued", " queued", "queued ", "waiting-for-disk", "QUEUED", "", "discovered"}) {
        EXPECT_EQ(transferStateFromRaw(text), std::nullopt) << text;
        EXPECT_THROW(json(text).get<TransferState>(), JsonError) << text;
    }
    // A number is rejected as well, although states have numeric values.
    EXPECT_THROW(json(3).get<TransferState>(), JsonError);
}

TEST(TransferState, NetworkWaitStates) {
    using S = TransferState;
    EXPECT_FALSE(containsNetworkWaitState(std::vector<S>{}));
    EXPECT_FALSE(containsNetworkWaitState(std::vector<S>{S::queued, S::waiting_for_disk, S::failed_needs_attention}));
    // One matching state is enough, and retry_backoff counts as a network wait just as
    // waiting_for_network does.
    EXPECT_TRUE(containsNetworkWaitState(std::vector<S>{S::queued, S::retry_backoff}));
    EXPECT_TRUE(containsNetworkWaitState(std::vector<S>{S::waiting_for_network}));
}

}  // namespace
}  // namespace vandrel

namespace vandrel {
namespace {

TEST(TransferState, ShortLabelsInDeclarationOrder) {
    // Four labels differ from the titles: those for waiting_for_disk, failed_needs_attention,
    // skipped_for_now and waiting_for_new_disk. The rest repeat the title word for word.
    const char* const labels[] = {
        "В очереди",         "Скачивается",       "Пауза запрошена — докачиваю текущую часть…",
        "Ждёт диск",         "Ожидание сети",     "На паузе",
        "Проверяется",       "На диске",          "Повторная попытка",
        "Нужно разобраться", "Отложен",           "Ждёт свой диск",
        "Не хватает места",
    };
    // The array takes its size from its initializers, so a forgotten label shows up here instead
    // of as a read past the end.
    ASSERT_EQ(std::size(labels), kAllTransferStates.size());
    for (std::size_t i = 0; i < kAllTransferStates.size(); ++i) {
        EXPECT_EQ(shortLabel(kAllTransferStates[i]), labels[i]) << rawValue(kAllTransferStates[i]);
    }
}

}  // namespace
}  // namespace vandrel
