#pragma once
// A text of the model (UTF-8) as a QML string: the one conversion the section screens' presenters
// and item lists use.
#include <QString>

#include <string_view>

namespace vandrel {

inline QString qmlText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace vandrel
