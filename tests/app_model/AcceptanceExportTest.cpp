// The acceptance envelope saved where a scripted save dialog points: one line of sorted
// compact JSON with dates as seconds since 2001, an atomic replace that leaves an earlier
// file whole when the write fails (a full tmpfs, where root may mount one), and nothing at
// all without a report or after a cancelled dialog.
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "AppModelTestSupport.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;

// Answers with the location it is given; records the names it was offered.
class ScriptedSaveLocationChooser final : public SaveLocationChooser {
public:
    // An empty answer stands for a cancelled dialog. The proposed name is recorded before the
    // answer is returned, so a cancelled dialog still counts in `offered`.
    std::optional<fs::path> answer;
    std::vector<std::string> offered;
    std::optional<fs::path> chooseSaveLocation(const std::string& proposedName) override {
        offered.push_back(proposedName);
        return answer;
    }
};

class AcceptanceExportTest : public AppModelTest {
protected:
    // Built in launch mode, so no engine is opened. The model shares `chooser_` with the test,
    // which lets a test change the answer between two exports of the same model.
    std::unique_ptr<AppModel> exportingModel() {
        AppModelEnvironment env = environment({"--ui-smoke"});
        env.saveLocationChooser = chooser_;
        return std::make_unique<AppModel>(std::move(env), true);
    }
    // The note holds a "/" on purpose: the first test looks for its escaped form in the saved
    // text.
    static AcceptanceReport passedReport() {
        AcceptanceReport report;
        report.generatedAt = "2026-05-01T10:00:00Z";
        report.appVersion = "2.0.0";
        report.fixtureIDHash = std::string(64, 'f');
        report.fixtureBytes = 8'388'608;
        report.result = "passed";
        report.notes = {"resumed at offset 4/8"};
        return report;
    }
    // Binary mode keeps the bytes as written. A file that cannot be opened reads as an empty
    // string, which the comparisons in these tests then reject.
    static std::string readAll(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::shared_ptr<ScriptedSaveLocationChooser> chooser_ = std::make_shared<ScriptedSaveLocationChooser>();
};

TEST_F(AcceptanceExportTest, WritesOneLineOfSortedJsonWithDatesInSecondsSince2001) {
    auto model = exportingModel();
    model->setAcceptanceReport(passedReport());
    PhysicalAcceptanceStatus physical;
    physical.phase = PhysicalAcceptancePhase::passed;
    physical.expectedVolumeUUID = "VOL-1";
    // The three times differ, at five minutes ago, one minute ago and now, so a mix-up between the
    // exported fields would show.
    physical.detachedAt = clock_->now() - std::chrono::minutes(5);
    physical.reattachedAt = clock_->now() - std::chrono::minutes(1);
    physical.updatedAt = clock_->now();
    model->setPhysicalAcceptance(physical);
    const fs::path target = dir_.path() / "chosen" / "report.json";
    fs::create_directories(target.parent_path());
    // The old text is not JSON and ends in newlines, so any of it left in the file would fail the
    // newline check or the parse below.
    writeFile(target, "an older and much longer export that the new one replaces whole\n\n\n");
    chooser_->answer = target;

    model->exportAcceptanceReport();
    settle(*model);
    EXPECT_EQ(chooser_->offered, std::vector<std::string>{"Vandrel-acceptance-report.json"});
    const std::string text = readAll(target);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // Checked on the raw text because parsing turns "\/" back into "/", after which the escaping
    // could no longer be seen.
    EXPECT_NE(text.find(R"("resumed at offset 4\/8")"), std::string::npos);  // "/" written as "\/"
    const json j = json::parse(text);
    // Parsing and serialising again gives the same bytes only if the file already had sorted keys,
    // no extra whitespace and the same slash escaping.
    EXPECT_EQ(jsonutil::sortedCompact(j), text);
    EXPECT_TRUE(j.at("generatedAt").is_number());
    // The top-level date is the model clock's time of export as a number; the report's own
    // generatedAt was set as text.
    EXPECT_DOUBLE_EQ(j.at("generatedAt").get<double>(), secondsSince2001(clock_->now()));
    EXPECT_DOUBLE_EQ(j.at("physical").at("detachedAt").get<double>(), secondsSince2001(*physical.detachedAt));
    EXPECT_DOUBLE_EQ(j.at("physical").at("reattachedAt").get<double>(), secondsSince2001(*physical.reattachedAt));
    EXPECT_EQ(j.at("oauthTokensIncluded"), false);
    EXPECT_EQ(j.at("combinedResult"), "passed");
    EXPECT_EQ(j.at("report").at("fixtureBytes"), 8'388'608);
    EXPECT_EQ(text.find("VOL-1"), std::string::npos);  // the volume only as its hash
    EXPECT_EQ(fs::directory_iterator(target.parent_path())->path(), target);  // no temporary left
    EXPECT_EQ(model->errorMessage(), std::nullopt);
}

TEST_F(AcceptanceExportTest, NoReportOrACancelledDialogWritesNothing) {
    auto model = exportingModel();
    // A usable answer is ready, so only the absent report can be what stops this first export.
    chooser_->answer = dir_.path() / "never.json";
    model->exportAcceptanceReport();
    settle(*model);
    EXPECT_TRUE(chooser_->offered.empty());  // no dialog without a report

    model->setAcceptanceReport(passedReport());
    // Planted so that the last check can tell a cancel that leaves the message alone from one that
    // clears or replaces it.
    model->setErrorMessage(std::string("earlier"));
    chooser_->answer.reset();
    model->exportAcceptanceReport();
    settle(*model);
    EXPECT_EQ(chooser_->offered.size(), 1u);
    EXPECT_FALSE(fs::exists(dir_.path() / "never.json"));
    EXPECT_EQ(model->errorMessage(), "earlier");
}

TEST_F(AcceptanceExportTest, AFailedWriteKeepsTheEarlierFileAndSaysSo) {
    auto model = exportingModel();
    model->setAcceptanceReport(passedReport());
    // A folder that is not there.
    chooser_->answer = dir_.path() / "gone" / "report.json";
    model->exportAcceptanceReport();
    settle(*model);
    ASSERT_TRUE(model->errorMessage().has_value());
    // rfind with position 0 can match only at the very start, so a result of 0 means the message
    // begins with this prefix.
    EXPECT_EQ(model->errorMessage()->rfind("Acceptance report не экспортирован: ", 0), 0u) << *model->errorMessage();

    // A full disk.
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a full tmpfs needs root";
    const fs::path disk = dir_.path() / "full";
    fs::create_directories(disk);
    if (::mount("vandrel-test", disk.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "mount(2) of tmpfs refused here: " << std::strerror(errno);
    const fs::path target = disk / "report.json";
    const std::string old = "{\"old\":true}";
    // Written before the filler, while the disk still has room for it.
    writeFile(target, old);
    {
        std::ofstream filler(disk / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        // Flushing after each block passes it to the file system at once, so the loop ends when
        // the disk is full. At 4096 bytes a block, 1 MiB holds at most 256 of them.
        while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
        }
    }
    // Clears the message from the missing folder, so whatever is read later comes from the full
    // disk.
    model->setErrorMessage(std::nullopt);
    chooser_->answer = target;
    model->exportAcceptanceReport();
    settle(*model);
    // Everything is collected before the unmount and asserted after it: the files go out of reach
    // with the mount, and a failing ASSERT returns at once, which would leave the tmpfs mounted.
    const auto message = model->errorMessage();
    const std::string oldAfter = readAll(target);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(disk)) left.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before the comparison.
    std::sort(left.begin(), left.end());
    ::umount2(disk.c_str(), MNT_DETACH);
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->rfind("Acceptance report не экспортирован: ", 0), 0u) << *message;
    EXPECT_NE(message->find(std::strerror(ENOSPC)), std::string::npos) << *message;
    EXPECT_EQ(oldAfter, old);
    // Exactly these two names means that the failed export left no temporary file beside the old
    // one.
    EXPECT_EQ(left, (std::vector<std::string>{"filler", "report.json"}));
}

}  // namespace
}  // namespace vandrel::test
