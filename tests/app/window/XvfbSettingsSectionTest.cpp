// The settings section of the layout by sections (VANDREL_WINDOW_LAYOUT=sections) in the real
// program on a private X server, paired with the fake catalog server (XvfbCatalogProgramTest:
// its xdg-open stand-in records the pages the program opens), read by OCR. At scale 1, as a
// person does it: Ctrl+7; "Custom" chosen in the speed picker, 80,5 typed and applied; the
// updates card of this build, which carries no update-signing key; "Подключить этот
// компьютер…", the approval page the program opened in the "browser", the device approved
// there; "Отправить изменения сейчас"; "Отозвать доступ…" and its confirmation: the device
// revoked at the server. At scale 2 the section and its updates card are looked at. A
// screenshot of every state in the build tree. Skipped with the reason where
// XvfbCatalogProgramTest is.
#include "XvfbCatalogProgramTest.h"

namespace vandrel::test {
namespace {

class XvfbSettingsSectionTest : public XvfbCatalogProgramTest, public ::testing::WithParamInterface<int> {
protected:
    // The display holds the whole window at the scale.
    XvfbSettingsSectionTest() : XvfbCatalogProgramTest(GetParam() == 1 ? "1600x1000x24" : "2900x1900x24") {}

    int scale() const { return GetParam(); }
    std::string shot(const std::string& state) const {
        return "settings-section-" + state + (scale() == 1 ? "" : "-scale" + std::to_string(scale()));
    }
    std::vector<std::string> extraEnvironment() const override {
        std::vector<std::string> env = XvfbCatalogProgramTest::extraEnvironment();
        env.push_back("VANDREL_WINDOW_LAYOUT=sections");
        return env;
    }
    void SetUp() override {
        XvfbCatalogProgramTest::SetUp();
        if (IsSkipped()) return;
        readArea_ = QRect(0, 0, 1400 * scale(), 900 * scale());
        readEnlarged_ = scale() == 1;
    }

    // The section's content scrolled to its end (the catalog and updates cards in view).
    void scrollToEnd(const std::string& window) {
        runX({"xdotool", "mousemove", "--window", window, std::to_string(700 * scale()), std::to_string(600 * scale()),
              "click", "--repeat", "20", "--delay", "30", "5"});
        parkPointer(window);
    }
    // Ctrl+7 until the section's bar stands on the display.
    bool openSettings() {
        if (pressUntilShown("ctrl+7", shot("opened"), "Рабочие параметры")) return true;
        ADD_FAILURE() << "the settings section did not open\n" << readFile(dir_ / "program.log");
        return false;
    }
    // Any of `phrases` on the display, grabbed into `name`.
    bool showsAny(const std::string& name, const std::vector<std::string>& phrases) {
        bool found = false;
        awaitScreen(name, [&](const QImage& image) {
            if (distinctColours(image) <= 4) return false;
            const auto words = readWords(name);
            for (const std::string& phrase : phrases) found = found || findIn(words, phrase).has_value();
            return true;
        });
        return found;
    }
};

TEST_P(XvfbSettingsSectionTest, LimitPairingUploadRevokeAndTheUpdatesCard) {
    const std::string window = launch(scale() == 1 ? nullptr : "2");
    ASSERT_FALSE(window.empty());
    parkPointer(window);
    ASSERT_TRUE(openSettings());

    if (scale() == 1) {
        // The speed picker's "Custom" shows the field with the last custom value; 80,5 applied.
        ASSERT_TRUE(clickUntilShown(window, "Без ограничения", false, shot("limit"), "Custom"));
        ASSERT_TRUE(clickText(window, "Custom", shot("limit-menu"), true));
        const std::optional<QPoint> field = awaitText(shot("custom"), "100");
        ASSERT_TRUE(field) << readFile(dir_ / "program.log");
        ASSERT_TRUE(typeInto(window, *field, "80,5", shot("custom")));
        ASSERT_TRUE(clickText(window, "Применить", shot("custom-typed")));
        EXPECT_TRUE(awaitText(shot("limit-applied"), "Ограничено до 80,5 Mbps")) << readFile(dir_ / "program.log");
    }

    scrollToEnd(window);
    EXPECT_TRUE(awaitText(shot("updates"), "серверный ключ обновлений ещё не активирован"))
        << readFile(dir_ / "program.log");
    if (scale() != 1) return;

    // Pairing: the program opens the approval page; the "browser" approves; the card follows.
    ASSERT_TRUE(clickUntil(window, "Подключить этот компьютер", false, shot("pair"),
                           [&] { return !openedAddresses().empty(); }))
        << readFile(dir_ / "program.log");
    EXPECT_EQ(openedAddresses().front(),
              catalog_.baseURL() + "/archive/device/approve?user_code=" + FakeCatalogDevice::kUserCode);
    EXPECT_TRUE(awaitText(shot("code"), "Код подтверждения"));
    device_.setApproval(FakeCatalogDevice::Approval::approved);
    ASSERT_TRUE(awaitTrue([&] { return device_.activatedGeneration() > 0; })) << readFile(dir_ / "program.log");
    scrollToEnd(window);
    ASSERT_TRUE(awaitText(shot("paired"), "Это устройство подключено")) << readFile(dir_ / "program.log");

    // "Отправить изменения сейчас": the result line reports the upload.
    ASSERT_TRUE(clickUntil(window, "Отправить изменения сейчас", false, shot("upload"), [&] {
        return showsAny(shot("uploaded"), {"Онлайн-каталог уже актуален", "Онлайн-каталог обновлён"});
    })) << readFile(dir_ / "program.log");

    // "Отозвать доступ…", confirmed: disabled here first, then revoked at the server. The button
    // is found by its first word: OCR may read the ellipsis into the last letter of "доступ".
    ASSERT_TRUE(clickText(window, "Отозвать", shot("uploaded")));
    ASSERT_TRUE(awaitText(shot("revoke-confirm"), "Отозвать доступ этого компьютера"));
    ASSERT_TRUE(clickText(window, "Отключить и отозвать доступ", shot("revoke-confirm"), true));
    EXPECT_TRUE(awaitTrue([&] { return device_.revoked(); })) << readFile(dir_ / "program.log");
    EXPECT_TRUE(awaitText(shot("revoked"), "Фоновая отправка выключена")) << readFile(dir_ / "program.log");
    EXPECT_TRUE(awaitText(shot("revoked-connect"), "Подключить этот компьютер"));
}

INSTANTIATE_TEST_SUITE_P(Scales, XvfbSettingsSectionTest, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return "Scale" + std::to_string(info.param); });

}  // namespace
}  // namespace vandrel::test
