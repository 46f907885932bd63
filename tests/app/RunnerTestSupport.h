#pragma once
// Runners in-process: an engine on the test's database with simulated volumes, a sink that
// records the report line and its exit code instead of ending the process.
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "app/RunnerTable.h"
#include "support/Json.h"

namespace vandrel::test {

struct EmittedReport {
    std::string line;
    int exitCode = -1;
    json report() const { return jsonutil::parse(line); }
    // The top-level keys in their order in the line (the parse sorts them anyway: the line
    // is checked against this order by comparing texts).
    std::vector<std::string> keys() const {
        std::vector<std::string> out;
        const json parsed = report();  // items() must not outlive the object it walks
        for (const auto& [key, value] : parsed.items()) out.push_back(key);
        return out;
    }
};

class RunnerTest : public VandrelCoreTest {
protected:
    app::RunnerEnvironment environment() {
        app::RunnerEnvironment environment;
        environment.makeEngine = [this] { return makeCore(); };
        environment.emit = [this](const std::string& line, int exitCode) { emitted_.push_back({line, exitCode}); };
        environment.endpointPolicyContainsMutation = [] { return false; };
        return environment;
    }
    // Runs `runner` once; exactly one report must come out.
    EmittedReport run(app::RunnerFunction runner, const app::Arguments& arguments = {"vandrel"}) {
        emitted_.clear();
        runner(environment(), app::RunnerInvocation{arguments, 1});
        EXPECT_EQ(emitted_.size(), 1u) << "reports emitted";
        return emitted_.empty() ? EmittedReport{} : emitted_.back();
    }

    std::vector<EmittedReport> emitted_;
};

}  // namespace vandrel::test
