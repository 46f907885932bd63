#pragma once
// Why the catalog of an archive volume may not be forgotten. what() is the Russian text the
// user sees.
#include <stdexcept>

namespace vandrel {

class VolumeForgetRefusal : public std::runtime_error {
public:
    enum class Kind { notReplaced, stillMounted };

    static VolumeForgetRefusal notReplaced() {
        return {Kind::notReplaced, "Этот диск не был заменён — его каталог нельзя забыть."};
    }
    static VolumeForgetRefusal stillMounted() {
        return {Kind::stillMounted, "Диск подключён — отключите его, чтобы забыть его каталог."};
    }

    Kind kind() const noexcept { return kind_; }

private:
    VolumeForgetRefusal(Kind kind, const char* text) : std::runtime_error(text), kind_(kind) {}
    Kind kind_;
};

}  // namespace vandrel
