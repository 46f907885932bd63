#pragma once
// A range source that can take back the buffer of a range whose bytes are written, to
// receive a later range into it. The engine offers every buffer it is done with to a
// source that implements this (asked with dynamic_cast); others simply free it.
#include "support/Codec.h"

namespace vandrel {

class RangeBufferRecycler {
public:
    virtual ~RangeBufferRecycler() = default;
    virtual void recycle(Bytes&& buffer) = 0;
};

// Asks the kernel to back a large buffer with huge pages where it may (a hint: fewer page
// faults when the buffer is first filled). Does nothing for small buffers.
void adviseHugePages(Bytes& buffer);

}  // namespace vandrel
