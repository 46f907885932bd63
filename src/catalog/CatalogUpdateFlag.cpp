/*
 * Holds the update flag in one atomic, so threads can read or set it without a mutex.
 */
#include "catalog/CatalogUpdateFlag.h"

#include <atomic>

namespace vandrel {

namespace {
std::atomic<bool> updateInstalling{false};
} // namespace

bool isUpdateInstalling() noexcept {
    return updateInstalling.load();
}

void setUpdateInstalling(bool installing) noexcept {
    updateInstalling.store(installing);
}

} // namespace vandrel
