// The libraries the program loads at their first use (app/LazyLibraries.h): a mode that
// reaches neither the cloud nor the keychain starts without them, one that reaches both
// loads them when it gets there and works; every name the program's entry points stand
// for exists in its library.
#include <dlfcn.h>

#include <set>

#include "CommandLineHarness.h"
#include "StoreTestSupport.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;

struct LazyName {
    const char* soname;
    const char* symbol;
};

#define LAZY_LIBRARY(id, soname) constexpr const char* id##Soname = soname;
#define LAZY_SYMBOL(id, name)
#include "app/LazyLibraries.def"
#undef LAZY_LIBRARY
#undef LAZY_SYMBOL

const LazyName kLazyNames[] = {
#define LAZY_LIBRARY(id, soname)
#define LAZY_SYMBOL(id, name) {id##Soname, #name},
#include "app/LazyLibraries.def"
#undef LAZY_LIBRARY
#undef LAZY_SYMBOL
};

TEST(LazyLibrariesTest, EveryNameResolvesInItsLibrary) {
    for (const LazyName& name : kLazyNames) {
        SCOPED_TRACE(std::string(name.soname) + " " + name.symbol);
        void* handle = ::dlopen(name.soname, RTLD_LAZY | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << ::dlerror();
        EXPECT_NE(::dlsym(handle, name.symbol), nullptr);
        ::dlclose(handle);
    }
}

class ProgramLoadingTest : public CommandLineTest {
protected:
    // The deferred libraries the dynamic loader reported loading during one run.
    // `environment`: more variables for the run.
    std::set<std::string> deferredLibrariesLoaded(const std::vector<std::string>& arguments,
                                                  std::vector<std::string> environment, json* report) {
        const fs::path traces = dir_.path() / "loader";
        fs::remove_all(traces);
        fs::create_directories(traces);
        extraEnvironment_ = std::move(environment);
        extraEnvironment_.push_back("LD_DEBUG=files");
        extraEnvironment_.push_back("LD_DEBUG_OUTPUT=" + (traces / "trace").string());
        const ProgramRun result = run(arguments);
        extraEnvironment_.clear();
        EXPECT_EQ(result.exitCode, 0) << result.standardOutput;
        EXPECT_EQ(result.standardError, "");
        *report = result.report();
        std::string trace;
        for (const fs::directory_entry& entry : fs::directory_iterator(traces)) trace += readFile(entry.path());
        EXPECT_NE(trace.find("file="), std::string::npos) << "no loader trace";
        std::set<std::string> loaded;
        for (const LazyName& name : kLazyNames) {
            if (trace.find(std::string("file=") + name.soname + " ") != std::string::npos) loaded.insert(name.soname);
        }
        return loaded;
    }
};

TEST_F(ProgramLoadingTest, LibrariesAreLoadedWhenFirstUsed) {
#if defined(__x86_64__)
    (void)liveStore();
    json report;
    // The cloud addresses as a user has them: none set (set, they are parsed with libcurl).
    const std::vector<std::string> standardEndpoints{"VANDREL_DROPBOX_API_URL=", "VANDREL_DROPBOX_CONTENT_URL=",
                                                     "VANDREL_DROPBOX_OAUTH_URL="};
    EXPECT_EQ(deferredLibrariesLoaded({"--pause-video-local"}, standardEndpoints, &report), std::set<std::string>{});
    EXPECT_EQ(report["video_queue_pause"], "requested");

    storeToken();
    const std::set<std::string> loaded = deferredLibrariesLoaded({"--live-readonly-preflight"}, {}, &report);
    EXPECT_EQ(report["live_readonly_preflight"], "passed");
    EXPECT_TRUE(loaded.count(curlSoname)) << "the cloud is reached through libcurl";
    EXPECT_TRUE(loaded.count(secretSoname)) << "the token is read through libsecret";
    EXPECT_FALSE(loaded.count(archiveSoname));
#else
    GTEST_SKIP() << "the program binds its libraries at start on this processor";
#endif
}

}  // namespace
}  // namespace vandrel::test
