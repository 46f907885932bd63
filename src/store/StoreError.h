#pragma once
// The error of every database failure. what() is the text the user sees.
#include <exception>
#include <string>
#include <string_view>

namespace vandrel {

// Messages of the store's own (shown after "Ошибка SQLite: ").
inline constexpr std::string_view kReadOnlyConnectionMessage = "Соединение только для чтения";
// The store lost its connection (a reopen after compaction failed); a new store is needed.
inline constexpr std::string_view kNoConnectionMessage = "Нет соединения с базой данных";
// A transaction was asked for while the connection was already inside one.
inline constexpr std::string_view kNestedTransactionMessage =
    "Вложенная транзакция: соединение уже находится внутри транзакции";

class StoreError : public std::exception {
public:
    enum class Kind {
        open,     // the connection could not be opened
        execute,  // a statement failed, or the store refused an operation
    };

    StoreError(Kind kind, std::string message);

    // "Не удалось открыть SQLite: " + message
    static StoreError open(std::string message);
    // "Ошибка SQLite: " + message
    static StoreError execute(std::string message);

    Kind kind() const noexcept { return kind_; }
    // SQLite's message, or the store's own.
    const std::string& message() const noexcept { return message_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    Kind kind_;
    std::string message_;
    std::string description_;
};

}  // namespace vandrel
