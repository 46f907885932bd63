#pragma once
// The layout by sections (VANDREL_WINDOW_LAYOUT=sections) of the real program started with the
// test's media folder over /media (its desktop disks, XvfbCatalogProgramTest), for the X runs
// of the destinations section: a cell of the program's database read back, and waiting for a
// condition while the program runs.
#include "StoreTestSupport.h"
#include "XvfbCatalogProgramTest.h"

namespace vandrel::test {

class XvfbSectionsDiskTest : public XvfbCatalogProgramTest {
protected:
    std::vector<std::string> programCommand() const override { return namespaced(withMediaFolder({VANDREL_EXECUTABLE})); }
    std::vector<std::string> extraEnvironment() const override {
        std::vector<std::string> out = XvfbCatalogProgramTest::extraEnvironment();
        out.push_back("VANDREL_WINDOW_LAYOUT=sections");
        return out;
    }

    // The first cell of the database's answer to `sql`, "" without a row.
    std::string queryOne(const std::string& sql) const {
        for (const Row& row : RawConnection(databaseFile()).rows(sql)) return row.at(0).value_or("NULL");
        return {};
    }
    // Whether `holds` holds within `patience` (checked every 200 ms while the program runs).
    bool awaitTrueFor(std::chrono::seconds patience, const std::function<bool()>& holds) {
        const auto until = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < until && !programEnded()) {
            if (holds()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return holds();
    }
};

}  // namespace vandrel::test
