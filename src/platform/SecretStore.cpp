/*
 * Hands out the process-wide store and answers keychain calls from a map in memory. A find,
 * update, add or remove takes the mutex, passes gate() and goes on to its result only when gate()
 * gives nullopt; a status from gate() ends the call. The setters script what gate() will answer,
 * while put, peek and itemCount go round it. The mutex is not recursive, so gate() relies on its
 * caller to hold it.
 */
#include "platform/SecretStore.h"

namespace vandrel::platform {

std::shared_ptr<SecretStore> SecretStore::system() {
    static const std::shared_ptr<SecretStore> instance = std::make_shared<LibsecretStore>();
    return instance;
}

// ---- MemorySecretStore

std::optional<int> MemorySecretStore::gate(SecretTier tier, Operation operation,
                                           SecretInteraction interaction, bool needsSecret) {
    // Counted before any check, so calls that end in a forced status, a refusal or itemNotFound
    // show up in callCount() too.
    ++counts_[{tier, operation}];
    // A forced status wins over the lock: the call neither prompts nor changes the tier's locked
    // state.
    if (auto it = forced_.find({tier, operation}); it != forced_.end())
        return it->second;
    // A reference, because an answered prompt must clear the tier's own flag: after one unlock,
    // later calls on that tier pass without another prompt.
    bool& locked = locked_[static_cast<int>(tier)];
    if (!needsSecret || !locked)
        return std::nullopt;
    if (interaction == SecretInteraction::notAllowed)
        return secstatus::interactionNotAllowed;
    ++prompts_;
    switch (promptAnswer_) {
    case PromptAnswer::unlock:
        locked = false;
        return std::nullopt;
    case PromptAnswer::cancel:
        return secstatus::userCanceled;
    case PromptAnswer::fail:
        return secstatus::authFailed;
    }
    return secstatus::authFailed;
}

SecretLookup MemorySecretStore::find(const SecretItemKey& key, SecretInteraction interaction,
                                     bool returnData) {
    std::lock_guard lock(mutex_);
    auto it = items_.find(key);
    // Only an existing item's secret is guarded by the lock: a search never needs one.
    if (auto status = gate(key.tier, Operation::find, interaction, returnData && it != items_.end()))
        return {*status, {}};
    if (it == items_.end())
        return {secstatus::itemNotFound, {}};
    return {secstatus::success, returnData ? it->second : Bytes{}};
}

int MemorySecretStore::update(const SecretItemKey& key, const Bytes& data, SecretInteraction interaction) {
    std::lock_guard lock(mutex_);
    auto it = items_.find(key);
    // A missing item needs no secret, so a locked tier answers itemNotFound here without
    // prompting.
    if (auto status = gate(key.tier, Operation::update, interaction, it != items_.end()))
        return *status;
    if (it == items_.end())
        return secstatus::itemNotFound;
    it->second = data;
    return secstatus::success;
}

int MemorySecretStore::add(const SecretItemKey& key, const Bytes& data, SecretInteraction interaction) {
    std::lock_guard lock(mutex_);
    // Creating always needs the tier unlocked, and this comes before the duplicate check: adding
    // an existing item to a locked tier without interaction gives interactionNotAllowed, not
    // duplicateItem.
    if (auto status = gate(key.tier, Operation::add, interaction, true))
        return *status;
    // emplace leaves an existing entry as it was, so a duplicate keeps its old secret.
    if (!items_.emplace(key, data).second)
        return secstatus::duplicateItem;
    return secstatus::success;
}

int MemorySecretStore::remove(const SecretItemKey& key) {
    std::lock_guard lock(mutex_);
    // With needsSecret false the lock is never looked at, so an item can be deleted from a locked
    // tier; only a forced status stops it.
    if (auto status = gate(key.tier, Operation::remove, SecretInteraction::notAllowed, false))
        return *status;
    return items_.erase(key) ? secstatus::success : secstatus::itemNotFound;
}

void MemorySecretStore::forceStatus(SecretTier tier, Operation operation, std::optional<int> status) {
    std::lock_guard lock(mutex_);
    if (status)
        forced_[{tier, operation}] = *status;
    else
        forced_.erase({tier, operation});
}

void MemorySecretStore::setLocked(SecretTier tier, bool locked) {
    std::lock_guard lock(mutex_);
    locked_[static_cast<int>(tier)] = locked;
}

bool MemorySecretStore::isLocked(SecretTier tier) const {
    std::lock_guard lock(mutex_);
    return locked_[static_cast<int>(tier)];
}

void MemorySecretStore::setPromptAnswer(PromptAnswer answer) {
    std::lock_guard lock(mutex_);
    promptAnswer_ = answer;
}

int MemorySecretStore::promptCount() const {
    std::lock_guard lock(mutex_);
    return prompts_;
}

void MemorySecretStore::put(const SecretItemKey& key, Bytes data) {
    std::lock_guard lock(mutex_);
    items_[key] = std::move(data);
}

std::optional<Bytes> MemorySecretStore::peek(const SecretItemKey& key) const {
    std::lock_guard lock(mutex_);
    auto it = items_.find(key);
    if (it == items_.end())
        return std::nullopt;
    return it->second;
}

std::size_t MemorySecretStore::itemCount() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

int MemorySecretStore::callCount(SecretTier tier, Operation operation) const {
    std::lock_guard lock(mutex_);
    auto it = counts_.find({tier, operation});
    return it == counts_.end() ? 0 : it->second;
}

// Sums the tier's counts over its operations: two finds and one add give 3.
int MemorySecretStore::callCount(SecretTier tier) const {
    std::lock_guard lock(mutex_);
    int total = 0;
    for (const auto& [key, count] : counts_) {
        if (key.first == tier)
            total += count;
    }
    return total;
}

void MemorySecretStore::resetCounts() {
    std::lock_guard lock(mutex_);
    // Only the counters go back to zero; items, locks, forced statuses and the prompt answer stay.
    counts_.clear();
    prompts_ = 0;
}

} // namespace vandrel::platform
