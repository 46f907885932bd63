// The report line: sorted compact JSON, "/" escaped, Russian as UTF-8, invalid bytes made
// U+FFFD, secrets redacted from error texts; the frame's success and failure reports.
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/RunnerFrame.h"
#include "app/RunnerReport.h"

namespace vandrel::test {
namespace {

TEST(RunnerReportTest, LineForm) {
    struct Case {
        json report;
        std::string line;
    };
    const Case cases[] = {
        {json{{"b", 1}, {"a", true}, {"c", {{"z", "x/y"}, {"y", -5}}}}, R"({"a":true,"b":1,"c":{"y":-5,"z":"x\/y"}})"},
        {json{{"error", "Архивная папка не найдена: /media/a"}}, "{\"error\":\"Архивная папка не найдена: \\/media\\/a\"}"},
        {json{{"error", std::string("bad \xff byte")}}, "{\"error\":\"bad \xEF\xBF\xBD byte\"}"},
        {json{{"n", std::int64_t{9007199254740993}}}, R"({"n":9007199254740993})"},
        {json{{"list", {"a", "b"}}}, R"({"list":["a","b"]})"},
    };
    for (const Case& c : cases) EXPECT_EQ(app::runnerReportLine(c.report), c.line);
}

TEST(RunnerReportTest, ErrorTexts) {
    EXPECT_EQ(app::runnerErrorText(std::make_exception_ptr(std::runtime_error("нет диска"))), "нет диска");
    EXPECT_EQ(app::runnerErrorText(std::make_exception_ptr(42)), app::kGenericErrorText);
    const std::string redacted =
        app::runnerErrorText(std::make_exception_ptr(std::runtime_error("Authorization: Bearer sl.ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")));
    EXPECT_EQ(redacted.find("ABCDEFGHIJ"), std::string::npos) << redacted;
    // The home folder is not shortened.
    const std::string home = std::string(std::getenv("HOME") ? std::getenv("HOME") : "/root");
    EXPECT_EQ(app::runnerErrorText(std::make_exception_ptr(std::runtime_error(home + "/x"))), home + "/x");
}

TEST(RunnerReportTest, FrameReports) {
    const app::RunnerShape shape{"mode", {"okFlag"}, {"failFlag", "otherFlag"}};
    std::vector<std::pair<std::string, int>> emitted;
    app::RunnerEnvironment environment;
    environment.emit = [&](const std::string& line, int code) { emitted.emplace_back(line, code); };

    app::runRunner(environment, shape, [] { return app::RunnerOutcome{json{{"count", 3}}, 0}; });
    app::runRunner(environment, shape, [] { return app::RunnerOutcome{json{{"mode", "armed"}}, 0}; });
    app::runRunner(environment, shape, []() -> app::RunnerOutcome { throw std::runtime_error("a/b"); });
    // A success report that cannot be serialised becomes the failure report of that error.
    app::runRunner(environment, shape, [] { return app::RunnerOutcome{json{{"x", std::nan("")}}, 0}; });
    ASSERT_EQ(emitted.size(), 4u);
    EXPECT_EQ(emitted[0], (std::pair<std::string, int>{R"({"count":3,"mode":"passed","okFlag":false})", 0}));
    EXPECT_EQ(emitted[1], (std::pair<std::string, int>{R"({"mode":"armed","okFlag":false})", 0}));
    EXPECT_EQ(emitted[2],
              (std::pair<std::string, int>{R"({"error":"a\/b","failFlag":false,"mode":"failed","otherFlag":false})", 2}));
    EXPECT_EQ(emitted[3].second, 2);
    const json failed = jsonutil::parse(emitted[3].first);
    EXPECT_EQ(failed["mode"], "failed");
    EXPECT_EQ(failed.size(), 4u);
}

}  // namespace
}  // namespace vandrel::test
