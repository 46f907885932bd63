// The archive screen's panels in the real program on a private X server: the isolated queue
// preview (--queue-smoke: a video project downloading, the queue's totals) shows the project's
// progress panel under the stage card. Screenshots go to the build tree. Skipped with the
// reason when Xvfb or the X tools are missing.
#include <signal.h>

#include "XvfbProgramTest.h"
#include "platform/KeyValueStore.h"

namespace vandrel::test {
namespace {

class XvfbArchivePanelsTest : public XvfbProgramTest {
protected:
    void TearDown() override {
        if (program_) {
            program_->signal(SIGTERM);
            program_->wait(kProgramPatience);
        }
    }

    std::unique_ptr<ChildProcess> program_;
};

TEST_F(XvfbArchivePanelsTest, DownloadShowsTheProjectPanel) {
    platform::FileKeyValueStore defaults(dir_ / "config" / "Vandrel" / "defaults.json");
    defaults.set("catalogGateBypassed", true);
    defaults.set("vandrelRoute", "Архивирование");
    program_ = start({"--queue-smoke"}, "program.log");
    ASSERT_TRUE(awaitWindow(*program_, "Vandrel")) << readFile(dir_ / "program.log");
    // 1,006,632,960 of 14,104,094,723 bytes: about 7 % of a bar over 1,000 px wide.
    EXPECT_TRUE(awaitScreen("archive-panels-xvfb-download",
                            [](const QImage& image) { return distinctColours(image) > 4 && showsAccentRun(image, 300, 60); }))
        << readFile(dir_ / "program.log");
}

}  // namespace
}  // namespace vandrel::test
