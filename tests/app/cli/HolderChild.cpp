// A stand-in for a running application: takes the single-instance lock (as an ordinary
// launch does) and the in-flight work lock of the database given, writes the ready file,
// then waits to be killed.
// Usage: vandrel_app_holder_child <database> <ready file>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "app/SingleInstanceGuard.h"
#include "engine/InFlightWorkLock.h"

int main(int argc, char** argv) {
    if (argc != 3) return 64;
    try {
        if (vandrel::app::findOtherRunningInstance({argv[0]})) {
            std::fprintf(stderr, "instance lock busy\n");
            return 3;
        }
        std::filesystem::create_directories(std::filesystem::path(argv[1]).parent_path());
        const std::optional<vandrel::InFlightWorkLock> work = vandrel::InFlightWorkLock::tryAcquire(argv[1]);
        if (!work) {
            std::fprintf(stderr, "in-flight work lock busy\n");
            return 4;
        }
        std::ofstream(argv[2]) << "ready\n";
        for (;;) ::pause();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 5;
    }
}
