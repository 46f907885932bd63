#pragma once
// What the source folder tree card shows for a folder, decided from plain values (Qt-free):
// the face of each of the five include states (text, checkbox symbol, colour token, hint of
// the checkbox), the row's tooltip and accessible labels, the exclusion count, the indents,
// and when a folder's status lines stand under its row. FolderTreeItems builds the list's
// items from these; the QML recomputes none of it.
#include "model/SourceConfiguration.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vandrel {

// The include state's code as the row shows it: 0 the folder is a chosen source, 1 inside a
// chosen folder, 2 excluded by hand, 3 inside an excluded folder, 4 under no chosen folder.
int includeStateCode(SourceFolderSelectionState state);

struct IncludeStateFace {
    std::string_view text;
    std::string_view symbol;
    std::string_view tone;  // a VandrelTheme colour token
    std::string_view hint;  // the checkbox's accessible description
};
// The face of a code 0…4; any other code gives state 4's.
const IncludeStateFace& includeStateFace(int code);

// The checkbox refuses for a nested folder (depth above 0) in state 3 or 4, as the model's
// sourceIncludeState does; decided from the state already asked (asking the model would work
// the state out again, a page of rows at a time).
bool includeToggleLocked(std::int64_t depth, int code);

// pathDisplay + " • " + the state's text.
std::string folderRowToolTip(std::string_view pathDisplay, int code);
// "Свернуть " + name while expanded, else "Показать подпапки " + name.
std::string folderChevronLabel(std::string_view name, bool expanded);
// name + ": " + the state's text.
std::string folderCheckboxLabel(std::string_view name, int code);
// "Исключено вручную: " + the number of stored exclusions (plain digits).
std::string excludedCountText(std::size_t excluded);

// The row's indent: depth × 18; a status line's: (depth + 1) × 18 + 38 (depth of its folder).
int folderRowIndent(std::int64_t depth);
int folderStatusIndent(std::int64_t depth);

// The loading line stands under an expanded folder only while its key loads and no children
// are stored for it (a further page shows no loading line).
bool folderLoadingLineShown(bool expanded, bool keyLoading, bool childrenStored);

}  // namespace vandrel
