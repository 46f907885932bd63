#pragma once
// The outcome of a command whose follow-up steps run after its commit.
#include <optional>
#include <string>

namespace vandrel {

// The result of a command whose main change is durable before its follow-up steps run.
// A follow-up failure does not undo the change and is not thrown: it is reported here,
// and the caller must not repeat the command because of it.
struct CommandOutcome {
    std::optional<std::string> followUpFailure;  // the error text of the failed step
    bool complete() const noexcept { return !followUpFailure; }
    bool operator==(const CommandOutcome&) const = default;
};

}  // namespace vandrel
