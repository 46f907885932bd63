// The catalog screens in a few states, drawn offscreen (software renderer) over scripted
// models and saved as PNGs for people to look at (not compared pixel by pixel).
//   vandrel_ui_catalog_shots <out folder> [state…]
// States: signIn, signInWaiting, list, trees, search, empty, longNames; each saved as
// catalog-<state>.png at 1040 × 900 (longNames also at 720 wide). Exit code 1 when drawing
// logs any warning or a state cannot be drawn or saved.
#include <QtQml/qqmlextensionplugin.h>

#include "CatalogFixtures.h"
#include "ScreenShot.h"

Q_IMPORT_QML_PLUGIN(Vandrel_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Vandrel_ScreensPlugin)

namespace {

bool seed(vandrel::test::ScriptedAppModel& model, const QString& state, QVariantMap& properties) {
    using vandrel::test::applyCatalogStep;
    if (state == "signIn") return true;
    if (state == "signInWaiting") {
        applyCatalogStep(model, "serverUnavailable", true);
        applyCatalogStep(model, "authorization", "https://catalog.example/archive/device/approve?user_code=ABCD-1234");
        applyCatalogStep(model, "message", "В браузере подтвердите код ABCD-1234. Подключение завершится само.");
        return true;
    }
    if (state == "empty") return true;
    if (state == "list") {
        applyCatalogStep(model, "connected", true);
        applyCatalogStep(model, "disks", 3);
        applyCatalogStep(model, "renames", 0);
        applyCatalogStep(model, "duplicates", 0);
        model.setReplacedVolumeUUIDs({"VOL-OLD"});
        model.setCatalogRevealTarget(vandrel::catalogListingKey("VOL-A", "/media/archive/Video", "Папка 1"));
        return true;
    }
    if (state == "trees") {
        applyCatalogStep(model, "disks", 2);
        applyCatalogStep(model, "sharedOpen", 0);
        model.setCatalogRevealTarget(vandrel::catalogListingKey("VOL-A", "/media/archive/Video", "Папка 1/clip_1_2.mov"));
        return true;
    }
    if (state == "search") {
        applyCatalogStep(model, "disks", 0);
        applyCatalogStep(model, "hits", 0);
        properties.insert("query", "Свадьба");
        return true;
    }
    if (state == "longNames") {
        applyCatalogStep(model, "longNames", 0);
        return true;
    }
    return false;
}

bool shoot(const QString& state, const QString& file, QSize size) {
    vandrel::test::ScriptedAppModel model;
    QVariantMap properties{{"model", QVariant::fromValue<QObject*>(&model)}};
    if (!seed(model, state, properties)) return false;
    const bool signIn = state.startsWith("signIn");
    if (!signIn) properties.insert("shell", QVariant::fromValue<QObject*>(nullptr));
    return vandrel::test::shootScreen(signIn ? "qrc:/Vandrel/Screens/CatalogSignInScreen.qml"
                                             : "qrc:/Vandrel/Screens/CatalogScreen.qml",
                                      properties, size, file);
}

}  // namespace

int main(int argc, char** argv) {
    return vandrel::test::runShots(argc, argv, "vandrel_ui_catalog_shots",
                                   {"signIn", "signInWaiting", "list", "trees", "search", "empty", "longNames"},
                                   [](const QDir& out, const QString& state) {
                                       bool ok = shoot(state, out.filePath("catalog-" + state + ".png"), {1040, 900});
                                       if (state == "longNames")
                                           ok = shoot(state, out.filePath("catalog-longNames-narrow.png"), {720, 900}) && ok;
                                       return ok;
                                   });
}
