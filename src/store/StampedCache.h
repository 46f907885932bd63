#pragma once
// A value read through a store's connection, kept with the stamp it was read at and what it
// was read for. The queue is polled every second or so and mostly stands still: while the
// stamp holds and the same thing is asked for, the kept value is the database's and is
// given without reading. Internal to the store; the caller holds the store's lock.
#include <cstdint>
#include <optional>
#include <utility>

#include "store/ReadStamp.h"

namespace vandrel::store_detail {

template <class Key, class Value>
class StampedCache {
public:
    // The kept value when `stamp` (the connection's, taken before the caller read anything
    // else) equals the kept one and `key` too; else read() (kept unless there is no stamp:
    // a transaction is open, or read() throws).
    template <class Read>
    Value get(const std::optional<ReadStamp>& stamp, const Key& key, Read&& read) {
        if (stamp && stamp_ == stamp && key_ == key) return value_;
        stamp_.reset();
        ++reads_;
        Value value = std::forward<Read>(read)();
        if (stamp) {
            key_ = key;
            value_ = value;
            stamp_ = stamp;
        }
        return value;
    }
    // Times read() was called.
    std::int64_t reads() const { return reads_; }

private:
    std::optional<ReadStamp> stamp_;
    Key key_{};
    Value value_{};
    std::int64_t reads_ = 0;
};

}  // namespace vandrel::store_detail
