/*
 * Turns a folder's include state and depth into the texts, symbols and indents of its row. The
 * state is first reduced to an integer code, and the face, tooltip, checkbox label and lock are
 * then worked out from that code. Nothing here is kept between calls except the constant face
 * table.
 */
#include "ui/sections/SourceFolderTreeDerivations.h"

#include <array>

namespace vandrel {

namespace {

constexpr int kIndentStep = 18;
constexpr int kStatusIndentExtra = 38;

// Indexed by the code from includeStateCode, so the order of rows must match the numbers returned
// there.
const std::array<IncludeStateFace, 5> kFaces{{
    {"Включено явно", "checkmark.square.fill", "accent", "Отключить корневой источник"},
    {"Включено от родительской папки", "minus.square.fill", "accent", "Исключить эту вложенную папку вручную"},
    {"Исключено вручную", "xmark.square.fill", "warning", "Снова включить эту вложенную папку"},
    {"Исключено родительской папкой", "xmark.square", "warning", "Сначала включите исключённую родительскую папку"},
    {"Источник не выбран", "square", "textSecondary", "Сначала включите корневую Dropbox-папку"},
}};

}  // namespace

int includeStateCode(SourceFolderSelectionState state) {
    switch (state) {
    case SourceFolderSelectionState::selected:
        return 0;
    case SourceFolderSelectionState::includedByParent:
        return 1;
    case SourceFolderSelectionState::excluded:
        return 2;
    case SourceFolderSelectionState::excludedByParent:
        return 3;
    case SourceFolderSelectionState::notSelected:
        return 4;
    }
    return 4;
}

const IncludeStateFace& includeStateFace(int code) {
    // Both bounds are checked before the cast: -1 or 5 gives the last face instead of reading
    // outside the table.
    return code >= 0 && code < int(kFaces.size()) ? kFaces[std::size_t(code)] : kFaces.back();
}

// A root folder has depth 0 and is never locked, whatever its code.
bool includeToggleLocked(std::int64_t depth, int code) { return depth > 0 && (code == 3 || code == 4); }

std::string folderRowToolTip(std::string_view pathDisplay, int code) {
    return std::string(pathDisplay) + " • " + std::string(includeStateFace(code).text);
}

std::string folderChevronLabel(std::string_view name, bool expanded) {
    return (expanded ? "Свернуть " : "Показать подпапки ") + std::string(name);
}

std::string folderCheckboxLabel(std::string_view name, int code) {
    return std::string(name) + ": " + std::string(includeStateFace(code).text);
}

std::string excludedCountText(std::size_t excluded) { return "Исключено вручную: " + std::to_string(excluded); }

int folderRowIndent(std::int64_t depth) { return int(depth) * kIndentStep; }

// At depth 1 the row is indented by 18 and its status line by 2 × 18 + 38 = 74.
int folderStatusIndent(std::int64_t depth) { return int(depth + 1) * kIndentStep + kStatusIndentExtra; }

bool folderLoadingLineShown(bool expanded, bool keyLoading, bool childrenStored) {
    return expanded && keyLoading && !childrenStored;
}

}  // namespace vandrel
