// The model with the program's own engine and user defaults, in a home folder of the test's
// own: the engine opens the program database there and the model's events land in it.
#include <QCoreApplication>

#include "StoreTestSupport.h"
#include "app_model/AppModel.h"
#include "support/TempDir.h"

namespace vandrel::test {
namespace {

class ProgramEngineTest : public TempHomeTest {};

TEST_F(ProgramEngineTest, BuildsTheEngineOnTheProgramDatabase) {
    AppModelEnvironment env;  // every part the program's own
    env.arguments = {"vandrel"};
    auto model = std::make_unique<AppModel>(std::move(env), false);
    ASSERT_NE(model->core, nullptr) << model->errorMessage().value_or("");
    EXPECT_TRUE(model->isBootstrapping());
    model->core->core()->store().migrate();
    model->setErrorMessage("Проверка не завершена");
    for (int round = 0; round < 20; ++round) {
        model->pools().engineCalls().waitForDone();
        QCoreApplication::processEvents();
    }
    const auto database = SQLiteStore::defaultDatabasePath();
    EXPECT_TRUE(database.string().rfind(home().string(), 0) == 0) << database;
    EXPECT_EQ(queryValue(database, "SELECT reason FROM job_history WHERE job_id='application' AND event='error'"),
              Cell("Проверка не завершена"));
    model.reset();
    EXPECT_EQ(DiagnosticsLog::dumps(*platform::FileKeyValueStore::standard()).size(), 1u);
}

}  // namespace
}  // namespace vandrel::test
