#pragma once
// A cloud folder tree as one flat sequence of items, so that one ListView builds only the rows
// in view even for thousands of loaded folders: per visible folder (depth first from the top
// level through the expanded folders; a folder whose id was shown already is skipped with its
// subtree) its row and, while it is expanded, its status lines (loading, error, further page),
// then its children; after all rows the top level's further-page button. Each item carries
// what it shows, already decided (SourceFolderTreeDerivations.h); QML draws it.
//
// folderTreeItems() builds the whole sequence. FolderTreeList keeps a shown sequence equal to
// it across changes of the inputs while touching only what changed: a page inserts its rows,
// an expansion inserts (a collapse removes) the folder's subtree, a loading mark or an error
// changes the folder's status lines, a configuration change the rows whose state changed. A
// change it cannot place (the top level shrank or changed within, a repeated id anywhere in
// the tree) rebuilds the sequence and lets the sink diff it. As the model pages, a level's
// folders change only while its key is loading (or in the update that clears the mark), or
// by the level's entry appearing, going or changing length: an entry of the same length under
// a key that was not loading is taken as unchanged without looking at its folders.
//
// Shown through RecordListModel<FolderTreeItem> (identity: the kind's letter and the folder's
// id). Roles are listed at RowFace<FolderTreeItem>.
#include "app_model/RecordListModel.h"
#include "model/InventoryRecords.h"
#include "model/SourceConfiguration.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vandrel {

struct FolderTreeItem {
    enum class Kind { folder, loading, error, more, rootMore };

    // What an item names, made once and shared by its copies: an item is small and cheap to
    // move, so that a page inserted among many thousand rows shifts little memory.
    struct Names {
        DropboxSourceFolder folder;  // a status line's: its folder's; the root's button: none
        std::string pathKey;         // normalizeDropboxPath of folder.pathLower
        std::string text;            // error: the error; loading: the line; buttons: the title

        bool operator==(const Names&) const = default;
    };

    Kind kind = Kind::folder;
    std::int64_t depth = 0;  // a status line's: its folder's
    int indent = 0;          // the row's, or the status line's
    int state = 4;           // folder: the include state's code (0…4)
    bool locked = false;     // folder: the checkbox refuses
    bool checked = false;    // folder: checked (the reservation tree's checks)
    bool expanded = false;   // folder
    bool enabled = true;     // the further-page buttons

    const DropboxSourceFolder& folder() const { return names_->folder; }
    const std::string& pathKey() const { return names_->pathKey; }
    const std::string& text() const { return names_->text; }
    // std::hash of folder().id, kept in the item: a scan for a few ids reads the names only of
    // the rows whose hash matches.
    std::size_t folderIDHash() const { return folderIDHash_; }
    void setNames(Names names);

    bool operator==(const FolderTreeItem& other) const;

private:
    std::shared_ptr<const Names> names_ = noNames();
    std::size_t folderIDHash_ = std::hash<std::string>{}(std::string());
    static const std::shared_ptr<const Names>& noNames();
};

std::string_view rawValue(FolderTreeItem::Kind kind);  // "folder", "loading", "error", …

// The state and lock of a folder's checkbox.
struct FolderCheck {
    int state = 4;
    bool locked = false;
    bool checked = false;
};

// What differs between the trees: the texts of the lines and buttons, the indents.
struct FolderTreeRules {
    std::string loadingText;
    std::string moreTitle;
    std::string rootMoreTitle;
    int (*rowIndent)(std::int64_t depth) = nullptr;
    int (*statusIndent)(std::int64_t depth) = nullptr;
    // The error line's indent (none: statusIndent's).
    int (*errorIndent)(std::int64_t depth) = nullptr;
    // The loading line also under a folder with children stored (a further page).
    bool loadingOverChildren = false;
};
// The source folder tree's: "Читаем подпапки…", "Показать ещё подпапки…", "Показать ещё
// корневые папки…", depth × 18 and (depth + 1) × 18 + 38.
const FolderTreeRules& sourceFolderTreeRules();
// The reservation folder tree's: "Читаем подпапки…" while any page of the folder loads,
// "Показать ещё…", "Показать ещё папки верхнего уровня…", indents of RetentionViewDerivations.h.
const FolderTreeRules& retentionFolderTreeRules();

using FolderLists = std::map<std::string, std::vector<DropboxSourceFolder>>;

// The model's tree as published; every pointer must be set. Keys are path keys ("" the top).
struct FolderTreeInputs {
    const std::vector<DropboxSourceFolder>* top = nullptr;
    const FolderLists* children = nullptr;
    const std::set<std::string>* expanded = nullptr;  // folder ids
    const std::set<std::string>* loading = nullptr;
    const std::set<std::string>* hasMore = nullptr;
    const std::map<std::string, std::string>* errors = nullptr;
    // A folder's checkbox at its depth (read without copying the folder).
    std::function<FolderCheck(const DropboxSourceFolder& folder, std::int64_t depth)> check;
};

std::vector<FolderTreeItem> folderTreeItems(const FolderTreeInputs& in, const FolderTreeRules& rules);

// Where FolderTreeList puts its edits: the shown items and the edits on them.
class FolderTreeSink {
public:
    virtual ~FolderTreeSink() = default;
    virtual const std::vector<FolderTreeItem>& items() const = 0;
    virtual void insert(std::size_t at, std::vector<FolderTreeItem> items) = 0;
    virtual void remove(std::size_t first, std::size_t count) = 0;
    virtual void replace(std::size_t at, FolderTreeItem item) = 0;
    // The whole sequence, diffed against the shown one.
    virtual void assign(std::vector<FolderTreeItem> items) = 0;
};

// Which inputs changed since the last update.
struct FolderTreeChanges {
    bool top = false, children = false, expanded = false, loading = false, hasMore = false, errors = false;
    // Set when the include states may have changed: true for a folder whose state must be
    // asked again (the others keep theirs).
    std::function<bool(const FolderTreeItem&)> recheck;
};

class FolderTreeList {
public:
    explicit FolderTreeList(const FolderTreeRules& rules) : rules_(rules) {}

    // Brings the sink's items to folderTreeItems(in) (the first call, and after forget(),
    // assigns them whole).
    void update(const FolderTreeInputs& in, const FolderTreeChanges& changes, FolderTreeSink& sink);
    // The next update builds the sequence whole.
    void forget() { built_ = false; }
    // How many updates rebuilt the whole sequence (for tests and benchmarks).
    int rebuilds() const { return rebuilds_; }

private:
    void rebuild(const FolderTreeInputs& in, FolderTreeSink& sink);
    // Returns false when the tree must be rebuilt.
    bool refreshFolder(const FolderTreeInputs& in, std::size_t row, const std::set<std::string>& changedKeys,
                       FolderTreeSink& sink);
    void refreshRootMore(const FolderTreeInputs& in, FolderTreeSink& sink);
    void recheckStates(const FolderTreeInputs& in, const FolderTreeChanges& changes, FolderTreeSink& sink);
    void removeRange(std::size_t first, std::size_t end, FolderTreeSink& sink);
    // The sink's edits, with the open rows' marks kept beside its items.
    static bool isOpenRow(const FolderTreeItem& item);
    void insertItems(FolderTreeSink& sink, std::size_t at, std::vector<FolderTreeItem> items);
    void removeItems(FolderTreeSink& sink, std::size_t first, std::size_t count);
    void replaceItem(FolderTreeSink& sink, std::size_t at, FolderTreeItem item);
    void remember(const FolderTreeInputs& in, const FolderTreeChanges& changes, const std::set<std::string>& keys);

    const FolderTreeRules& rules_;
    bool built_ = false;
    bool duplicates_ = false;  // the last whole build skipped a repeated id
    int rebuilds_ = 0;
    std::unordered_set<std::string> shownIDs_;
    // Per shown item, whether it is a folder shown open (found without reading the items).
    std::vector<char> open_;
    // The inputs as last shown.
    std::vector<DropboxSourceFolder> top_;
    std::map<std::string, std::size_t> childCounts_;  // per level, the number of its folders
    std::set<std::string> expanded_, loading_, hasMore_;
    std::map<std::string, std::string> errors_;
};

template <>
struct RowFace<FolderTreeItem> {
    static std::string id(const FolderTreeItem& item);
    static const RoleTable<FolderTreeItem>& roles();
    static const DerivedRoleTable<FolderTreeItem>& derived();
    static std::uint64_t timeKey(const FolderTreeItem&, SystemTime) { return 0; }
};

// A sink over a RecordListModel: its rows are the items.
class RecordListFolderTreeSink final : public FolderTreeSink {
public:
    explicit RecordListFolderTreeSink(RecordListModel<FolderTreeItem>& list) : list_(list) {}
    const std::vector<FolderTreeItem>& items() const override { return list_.rows(); }
    void insert(std::size_t at, std::vector<FolderTreeItem> items) override { list_.insertAt(at, std::move(items)); }
    void remove(std::size_t first, std::size_t count) override { list_.removeAt(first, count); }
    void replace(std::size_t at, FolderTreeItem item) override { list_.replaceRow(at, std::move(item)); }
    void assign(std::vector<FolderTreeItem> items) override { list_.assign(std::move(items), SystemTime{}); }

private:
    RecordListModel<FolderTreeItem>& list_;
};

}  // namespace vandrel
