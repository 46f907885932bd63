// The defaults writer: writes run in call order on its thread, a refused write is dropped
// and the next ones still run, flush waits for everything handed over.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "app_model/DefaultsWriter.h"

namespace vandrel::test {
namespace {

TEST(DefaultsWriter, WritesInCallOrderAndDropsFailures) {
    platform::MemoryKeyValueStore store;
    std::vector<std::string> seen;
    std::thread::id writerThread;
    {
        DefaultsWriter writer(store);
        writer.set("k", "1");
        writer.enqueue([&](platform::KeyValueStore& s) {
            writerThread = std::this_thread::get_id();
            seen.push_back(*s.string("k"));
            throw std::runtime_error("disk full");
        });
        writer.set("k", "2");
        writer.enqueue([&](platform::KeyValueStore& s) { seen.push_back(*s.string("k")); });
        writer.remove("gone");
        writer.flush();
        EXPECT_EQ(seen, (std::vector<std::string>{"1", "2"}));
        EXPECT_NE(writerThread, std::this_thread::get_id());
        writer.set("k", "3");
    }  // the destructor empties the queue
    EXPECT_EQ(store.string("k"), std::optional<std::string>("3"));
}

}  // namespace
}  // namespace vandrel::test
