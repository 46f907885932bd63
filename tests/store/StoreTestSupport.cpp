#include "StoreTestSupport.h"

#include <sqlite3.h>

namespace vandrel::test {

RawConnection::RawConnection(const std::filesystem::path& file) {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::string message = sqlite3_errmsg(db_);
        sqlite3_close_v2(db_);
        throw StoreError::open(message);
    }
    sqlite3_busy_timeout(db_, 10000);
    exec("PRAGMA foreign_keys=ON;");
}

RawConnection::~RawConnection() { sqlite3_close_v2(db_); }

void RawConnection::exec(std::string_view sql) {
    const std::string text(sql);
    char* error = nullptr;
    if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : "SQLite error";
        sqlite3_free(error);
        throw StoreError::execute(message);
    }
}

Rows RawConnection::rows(std::string_view sql) {
    Statement statement(db_, sql);
    Rows result;
    while (statement.step()) {
        Row current;
        for (int column = 0; column < statement.columnCount(); ++column) {
            current.push_back(statement.optionalText(column));
        }
        result.push_back(std::move(current));
    }
    return result;
}

Rows queryRows(const std::filesystem::path& file, std::string_view sql) {
    RawConnection connection(file);
    return connection.rows(sql);
}

Cell queryValue(const std::filesystem::path& file, std::string_view sql) {
    const Rows result = queryRows(file, sql);
    if (result.empty() || result.front().empty()) return std::nullopt;
    return result.front().front();
}

Row row(std::initializer_list<const char*> cells) {
    Row result;
    for (const char* cell : cells) {
        if (std::string_view(cell) == "NULL") {
            result.emplace_back(std::nullopt);
        } else {
            result.emplace_back(cell);
        }
    }
    return result;
}

std::unique_ptr<SQLiteStore> StoreTest::openStore(int version) {
    auto store = std::make_unique<SQLiteStore>(databaseFile());
    store->migrate(version);
    return store;
}

std::string describe(const Rows& rows) {
    std::string text;
    for (const auto& r : rows) {
        text += "  (";
        for (std::size_t i = 0; i < r.size(); ++i) {
            if (i) text += ", ";
            text += r[i] ? "'" + *r[i] + "'" : "NULL";
        }
        text += ")\n";
    }
    return text;
}

}  // namespace vandrel::test
