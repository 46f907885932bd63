#pragma once
// Whether a failure is a cancellation, whichever layer noticed it: CancelledError, or a
// DropboxNetworkError or UrlError of code cancelled. The one rule every layer uses to tell a
// cancellation from a failure; a null pointer and anything that is not a std::exception are
// no cancellation.
#include <exception>

namespace vandrel {

bool isCancellation(const std::exception& error);
bool isCancellation(const std::exception_ptr& error);

}  // namespace vandrel
