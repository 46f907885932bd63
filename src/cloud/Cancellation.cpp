/*
 * Recognises a cancellation by exception type or by error code. The pointer form rethrows what it
 * holds, because that is how the object behind an exception_ptr is reached, and passes it to the
 * reference form.
 */
#include "cloud/Cancellation.h"

#include "cloud/DropboxErrors.h"
#include "support/Cancel.h"
#include "support/UrlError.h"

namespace vandrel {

bool isCancellation(const std::exception& error) {
    if (dynamic_cast<const CancelledError*>(&error) != nullptr) return true;
    if (const auto* url = dynamic_cast<const UrlError*>(&error)) return url->code() == urlerror::cancelled;
    if (const auto* network = dynamic_cast<const DropboxNetworkError*>(&error))
        return network->code() == urlerror::cancelled;
    return false;
}

bool isCancellation(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& thrown) {
        return isCancellation(thrown);
    } catch (...) {
        return false;
    }
}

}  // namespace vandrel
