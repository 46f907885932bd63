#pragma once
// The presenters' write of a shown value: stores `next` into `field` and tells whether it
// differed, so that a presenter signals only the changes its view has to redraw.
#include <utility>

namespace vandrel {

template <class T>
bool assignChanged(T& field, T next) {
    if (field == next) return false;
    field = std::move(next);
    return true;
}

}  // namespace vandrel
