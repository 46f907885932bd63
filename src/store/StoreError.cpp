/*
 * Composes an error's full user-visible text once, at construction, so that what() can hand out a
 * stored string without building anything.
 */
#include "store/StoreError.h"

#include <utility>

namespace vandrel {

namespace {

std::string describe(StoreError::Kind kind, const std::string& message) {
    switch (kind) {
        case StoreError::Kind::open: return "Не удалось открыть SQLite: " + message;
        case StoreError::Kind::execute: break;
    }
    return "Ошибка SQLite: " + message;
}

}  // namespace

// describe() reads the members because `message` is already moved from; kind_ and message_ must
// therefore stay declared before description_.
StoreError::StoreError(Kind kind, std::string message)
    : kind_(kind), message_(std::move(message)), description_(describe(kind_, message_)) {}

StoreError StoreError::open(std::string message) { return StoreError(Kind::open, std::move(message)); }

StoreError StoreError::execute(std::string message) { return StoreError(Kind::execute, std::move(message)); }

}  // namespace vandrel
