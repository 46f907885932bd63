/*
 * Turns a folder tree, given as lists per path key plus sets of marks, into one flat vector of
 * items, and keeps such a vector current by small edits. Builder does the building for the one-off
 * folderTreeItems() and for FolderTreeList alike. An update compares the inputs with the copies
 * kept from the last one, collects the folder rows concerned, edits them through the sink and
 * finally stores the new inputs; whatever it can't place goes to rebuild(). Two records must stay
 * in step with the sink's items: open_, one mark per row, and shownIDs_, the ids of the folder
 * rows.
 */
#include "ui/sections/FolderTreeItems.h"

#include "app_model/FolderTreeWalk.h"
#include "ui/sections/QmlText.h"
#include "ui/sections/RetentionViewDerivations.h"
#include "ui/sections/SourceFolderTreeDerivations.h"

#include <QString>
#include <QVariant>

#include <algorithm>
#include <utility>

namespace vandrel {

namespace {

using Kind = FolderTreeItem::Kind;

// The top level's button is not a status line, so loops over a folder's lines stop at it. The
// three kinds stand in Kind in the order statusLines() emits them, which refreshFolder() relies on
// when it compares kinds with <.
bool isStatusLine(Kind kind) { return kind == Kind::loading || kind == Kind::error || kind == Kind::more; }

// The items of one tree, built from the inputs. `seen` holds the ids already shown; a folder
// met again is skipped with its subtree and noted in `repeated`.
class Builder {
public:
    // Holds references only, so inputs, rules and the id set must outlive the builder.
    // FolderTreeList passes its shownIDs_ as `seen`: building rows there also registers their ids.
    Builder(const FolderTreeInputs& in, const FolderTreeRules& rules, std::unordered_set<std::string>& seen)
        : in_(in), rules_(rules), seen_(seen) {}

    bool repeated() const { return repeated_; }

    // Expansion is looked up by folder id, whereas children, loading, errors and further pages go
    // by path key; `key` is therefore stored in the item for the later lookups.
    FolderTreeItem folderItem(const DropboxSourceFolder& folder, std::int64_t depth, const std::string& key) const {
        // Without a check function the folder gets FolderCheck's defaults: state 4, unlocked,
        // unchecked.
        const FolderCheck check = in_.check ? in_.check(folder, depth) : FolderCheck{};
        FolderTreeItem item;
        item.kind = Kind::folder;
        item.setNames({folder, key, {}});
        item.depth = depth;
        item.indent = rules_.rowIndent(depth);
        item.state = check.state;
        item.locked = check.locked;
        item.checked = check.checked;
        item.expanded = in_.expanded->contains(folder.id);
        return item;
    }

    // The status lines of an expanded folder's row, in their order.
    std::vector<FolderTreeItem> statusLines(const FolderTreeItem& row) const {
        std::vector<FolderTreeItem> lines;
        const auto line = [&](Kind kind, std::string text) {
            FolderTreeItem item;
            item.kind = kind;
            item.setNames({row.folder(), row.pathKey(), std::move(text)});
            item.depth = row.depth;
            // A tree without its own error indent (null pointer) puts the error at the indent of
            // the other status lines.
            item.indent = kind == Kind::error && rules_.errorIndent ? rules_.errorIndent(row.depth)
                                                                    : rules_.statusIndent(row.depth);
            return item;
        };
        const bool loading = in_.loading->contains(row.pathKey());
        // With loadingOverChildren the third argument is false whatever is stored, so children
        // already present have no say in whether the line shows. Otherwise it tells whether the
        // key has an entry, even an empty one.
        if (folderLoadingLineShown(true, loading, !rules_.loadingOverChildren && in_.children->contains(row.pathKey())))
            lines.push_back(line(Kind::loading, rules_.loadingText));
        if (const auto error = in_.errors->find(row.pathKey()); error != in_.errors->end())
            lines.push_back(line(Kind::error, error->second));
        if (in_.hasMore->contains(row.pathKey())) {
            lines.push_back(line(Kind::more, rules_.moreTitle));
            // The button stays in place while a page loads and is merely disabled, so a folder
            // with both marks has a greyed button instead of rows jumping.
            lines.back().enabled = !loading;
        }
        return lines;
    }

    // `folders` from `from` at `depth`, each with its status lines and expanded subtree.
    void append(std::vector<FolderTreeItem>& out, const std::vector<DropboxSourceFolder>& folders,
                std::size_t from, std::int64_t depth) {
        // The flag is only ever raised: a repeat found by one append() is not lost in a later one
        // on the same builder.
        repeated_ |= walkFolderTree(folders, from, depth, *in_.children, *in_.expanded, seen_,
                                    [&](const DropboxSourceFolder& folder, std::int64_t at, const std::string& key) {
                                        out.push_back(folderItem(folder, at, key));
                                        if (!out.back().expanded) return;
                                        // The range is evaluated once, before the first push_back,
                                        // so the reference from out.back() is no longer in use
                                        // when `out` may reallocate.
                                        for (FolderTreeItem& line : statusLines(out.back()))
                                            out.push_back(std::move(line));
                                    });
    }

    // An expanded folder's status lines and subtree.
    std::vector<FolderTreeItem> opened(const FolderTreeItem& row) {
        std::vector<FolderTreeItem> out = statusLines(row);
        // A folder expanded before its children arrived has no entry yet and yields its status
        // lines alone.
        if (const auto entry = in_.children->find(row.pathKey()); entry != in_.children->end())
            append(out, entry->second, 0, row.depth + 1);
        return out;
    }

    // The top level's button as a vector of one item, or empty when there is no further page. It
    // doesn't touch `seen`, so it can be called with a throwaway set.
    std::vector<FolderTreeItem> rootMore() const {
        if (!in_.hasMore->contains(std::string())) return {};
        FolderTreeItem item;
        item.kind = Kind::rootMore;
        item.setNames({{}, {}, rules_.rootMoreTitle});
        item.enabled = !in_.loading->contains(std::string());
        return {std::move(item)};
    }

private:
    const FolderTreeInputs& in_;
    const FolderTreeRules& rules_;
    std::unordered_set<std::string>& seen_;
    bool repeated_ = false;
};

// `shorter` equals the first elements of `longer`.
bool isPrefix(const std::vector<DropboxSourceFolder>& shorter, const std::vector<DropboxSourceFolder>& longer) {
    // The size test must come first: std::equal reads as many elements from `longer` as `shorter`
    // has. An empty `shorter` is a prefix of any list.
    return shorter.size() <= longer.size() && std::equal(shorter.begin(), shorter.end(), longer.begin());
}

// Adds to `out` the elements held by just one of the two sets: {x, y} against {y, z} adds x and z.
// Both must be sorted, as std::set is; what `out` already holds stays, so several differences can
// be gathered in one set.
template <class Set>
void addDifference(const Set& a, const Set& b, std::set<std::string>& out) {
    std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
}

// A missing key reads as an empty list, which lets refreshFolder() treat a level whose entry went
// like one without folders. The reference points into `lists` and lasts as long as that entry.
const std::vector<DropboxSourceFolder>& listOf(const FolderLists& lists, const std::string& key) {
    static const std::vector<DropboxSourceFolder> none;
    const auto entry = lists.find(key);
    return entry == lists.end() ? none : entry->second;
}

}  // namespace

std::string_view rawValue(FolderTreeItem::Kind kind) {
    switch (kind) {
    case Kind::folder:
        return "folder";
    case Kind::loading:
        return "loading";
    case Kind::error:
        return "error";
    case Kind::more:
        return "more";
    case Kind::rootMore:
        return "rootMore";
    }
    // Reached only by a value outside the enumeration; the switch covers each named kind.
    return "folder";
}

// The last two fields keep their defaults: no separate error indent, and stored children count in
// the loading line's decision. The static gives the lifetime FolderTreeList needs, since it keeps
// a reference to its rules.
const FolderTreeRules& sourceFolderTreeRules() {
    static const FolderTreeRules rules{"Читаем подпапки…", "Показать ещё подпапки…", "Показать ещё корневые папки…",
                                       &folderRowIndent, &folderStatusIndent};
    return rules;
}

const FolderTreeRules& retentionFolderTreeRules() {
    static const FolderTreeRules rules{"Читаем подпапки…", "Показать ещё…", "Показать ещё папки верхнего уровня…",
                                       &retentionRowIndent, &retentionStatusIndent, &retentionErrorIndent, true};
    return rules;
}

// The id set lives for this one call, so a repeated folder is dropped from the result without a
// word to the caller. This sequence is the yardstick for FolderTreeList's edits.
std::vector<FolderTreeItem> folderTreeItems(const FolderTreeInputs& in, const FolderTreeRules& rules) {
    std::unordered_set<std::string> seen;
    Builder builder(in, rules, seen);
    std::vector<FolderTreeItem> out;
    builder.append(out, *in.top, 0, 0);
    for (auto& item : builder.rootMore()) out.push_back(std::move(item));
    return out;
}

// One empty Names shared by all default items: creating an item allocates nothing, and the
// accessors can dereference names_ without a null test.
const std::shared_ptr<const FolderTreeItem::Names>& FolderTreeItem::noNames() {
    static const std::shared_ptr<const Names> none = std::make_shared<const Names>();
    return none;
}

void FolderTreeItem::setNames(Names names) {
    // The hash must be taken first, as the next line moves the names away.
    folderIDHash_ = std::hash<std::string>{}(names.folder.id);
    names_ = std::make_shared<const Names>(std::move(names));
}

// Plain fields are compared first, then the shared pointer, and the strings only if two items hold
// different Names objects. The hash is left out because it follows from the folder's id.
bool FolderTreeItem::operator==(const FolderTreeItem& other) const {
    return kind == other.kind && depth == other.depth && indent == other.indent && state == other.state &&
           locked == other.locked && checked == other.checked && expanded == other.expanded &&
           enabled == other.enabled && (names_ == other.names_ || *names_ == *other.names_);
}

// ---- FolderTreeList ---------------------------------------------------------------------

void FolderTreeList::rebuild(const FolderTreeInputs& in, FolderTreeSink& sink) {
    ++rebuilds_;
    // Emptied before the build, which fills it again; an id left over would make its folder look
    // repeated and be skipped.
    shownIDs_.clear();
    Builder builder(in, rules_, shownIDs_);
    std::vector<FolderTreeItem> out;
    builder.append(out, *in.top, 0, 0);
    for (auto& item : builder.rootMore()) out.push_back(std::move(item));
    // While a repeat is in the tree, each update rebuilds: shownIDs_ can't tell which of two
    // places a folder was shown at, so removing one would not bring back the other.
    duplicates_ = builder.repeated();
    sink.assign(std::move(out));
    open_.clear();
    // Read from the sink, as `out` has been moved from. After this open_ has one mark per row.
    for (const FolderTreeItem& item : sink.items()) open_.push_back(isOpenRow(item));
    top_ = *in.top;
    childCounts_.clear();
    // The source map is walked in key order, so each entry belongs at the end and the hint saves
    // the search.
    for (const auto& [key, folders] : *in.children) childCounts_.emplace_hint(childCounts_.end(), key, folders.size());
    expanded_ = *in.expanded;
    loading_ = *in.loading;
    hasMore_ = *in.hasMore;
    errors_ = *in.errors;
    built_ = true;
}

// The order of steps matters: rows are located first, then the tail is added, rows are refreshed,
// the button follows, states are rechecked, and the inputs are stored last because the comparisons
// need the old ones. Turning to rebuild() halfway is fine, since it resets the kept state and
// assigns the whole sequence.
void FolderTreeList::update(const FolderTreeInputs& in, const FolderTreeChanges& changes, FolderTreeSink& sink) {
    if (!built_ || duplicates_ || (changes.top && !isPrefix(top_, *in.top))) return rebuild(in, sink);

    // The folders whose segment may differ: expanded or collapsed ones, and those whose key
    // changed its children, loading mark, error or further-page mark.
    std::set<std::string> ids, keys, changedKeys;
    if (changes.expanded) addDifference(expanded_, *in.expanded, ids);
    if (changes.children) {
        // A level's folders change only by a page, read under its loading mark: an entry of
        // unchanged length is looked at only while its key loads (or did), against the rows
        // shown for it.
        auto a = childCounts_.begin();
        auto b = in.children->begin();
        // Both maps are ordered by key, so one parallel pass finds the differences. With {a: 2, b:
        // 3} shown and {b: 3, c: 1} now, a is noted as gone and c as new, while b is noted only if
        // it is or was loading.
        while (a != childCounts_.end() || b != in.children->end()) {
            if (b == in.children->end() || (a != childCounts_.end() && a->first < b->first)) {
                changedKeys.insert((a++)->first);
            } else if (a == childCounts_.end() || b->first < a->first) {
                changedKeys.insert((b++)->first);
            } else {
                if (a->second != b->second.size() || loading_.contains(a->first) || in.loading->contains(a->first))
                    changedKeys.insert(a->first);
                ++a;
                ++b;
            }
        }
        // `keys` goes on to gather the other reasons to refresh a row. changedKeys stays limited
        // to levels whose children need comparing, and later tells remember() which counts to
        // renew.
        keys = changedKeys;
    }
    if (changes.loading) addDifference(loading_, *in.loading, keys);
    if (changes.hasMore) addDifference(hasMore_, *in.hasMore, keys);
    if (changes.errors) {
        std::set<std::string> errorKeys;
        // Errors are compared by text too: a key whose message went from "x" to "y" needs its line
        // replaced though the key is in both maps.
        for (const auto& [key, text] : errors_) {
            const auto now = in.errors->find(key);
            if (now == in.errors->end() || now->second != text) errorKeys.insert(key);
        }
        for (const auto& [key, text] : *in.errors)
            if (!errors_.contains(key)) errorKeys.insert(key);
        keys.insert(errorKeys.begin(), errorKeys.end());
    }
    keys.erase(std::string());  // the top level: its rows and its button, below

    // Their rows, found in one pass before anything moves, then refreshed from the last to
    // the first, so that an edit never moves a row still to be refreshed. A key's change
    // matters only under a folder shown open (one opened or closed now is among the ids).
    std::vector<std::size_t> rows;
    const auto& items = sink.items();
    // With ids to find, closed folders matter as well, since one may open now, so the items
    // themselves are read. The other branch tests open_ first and reads just the open rows.
    if (!ids.empty()) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            const FolderTreeItem& item = items[i];
            if (item.kind == Kind::folder && (ids.contains(item.folder().id) || (open_[i] && keys.contains(item.pathKey()))))
                rows.push_back(i);
        }
    } else if (!keys.empty()) {
        for (std::size_t i = 0; i < open_.size(); ++i)
            if (open_[i] && keys.contains(items[i].pathKey())) rows.push_back(i);
    }

    // New top-level folders go after the last row (before the top level's button).
    if (changes.top && in.top->size() > top_.size()) {
        // The tail goes behind all rows found above, so their indexes stay valid.
        std::size_t end = sink.items().size();
        if (end > 0 && sink.items()[end - 1].kind == Kind::rootMore) --end;
        Builder builder(in, rules_, shownIDs_);
        std::vector<FolderTreeItem> tail;
        builder.append(tail, *in.top, top_.size(), 0);
        // Ids of rows that a refresh below would still remove count as shown here, so a folder
        // moving from such a place to the top level also ends in a rebuild.
        if (builder.repeated()) return rebuild(in, sink);
        insertItems(sink, end, std::move(tail));
    }
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        // A parent stands before its descendants and is thus handled after them; if it collapses,
        // their refreshed rows simply go with it.
        if (!refreshFolder(in, *row, changedKeys, sink)) return rebuild(in, sink);
    }
    refreshRootMore(in, sink);
    // Runs after the structural edits, so `recheck` is asked about the rows as they now stand,
    // including those just inserted.
    if (changes.recheck) recheckStates(in, changes, sink);
    remember(in, changes, changedKeys);
}

bool FolderTreeList::refreshFolder(const FolderTreeInputs& in, std::size_t row,
                                   const std::set<std::string>& changedKeys, FolderTreeSink& sink) {
    // A copy, because the edits below change the sink's vector and could leave a reference
    // dangling.
    FolderTreeItem folder = sink.items()[row];
    const bool expanded = in.expanded->contains(folder.folder().id);
    // The segment: the status lines and the subtree, up to the next row at this depth or above.
    const auto segmentEnd = [&] {
        const auto& items = sink.items();
        std::size_t end = row + 1;
        // Status lines carry their folder's own depth, so depth ends the segment only at folder
        // rows. For a folder at depth 1 followed by a loading line (1), folders at 2 and 3 and a
        // folder at 1, it ends before that last one. The top level's button is no folder and needs
        // its own test.
        while (end < items.size() && items[end].kind != Kind::rootMore &&
               !(items[end].kind == Kind::folder && items[end].depth <= folder.depth))
            ++end;
        return end;
    };
    std::size_t end = segmentEnd();
    if (folder.expanded != expanded) {
        folder.expanded = expanded;
        replaceItem(sink, row, folder);
    }
    if (!expanded) {
        // removeRange() also releases the ids below, without which opening the folder again would
        // report them as repeated.
        removeRange(row + 1, end, sink);
        return true;
    }
    Builder builder(in, rules_, shownIDs_);
    if (end == row + 1) {
        // Opened now (or open with nothing under it): everything under it built.
        std::vector<FolderTreeItem> under = builder.opened(folder);
        // Ids already registered by the abandoned build do no harm: the caller rebuilds, and that
        // clears the set.
        if (builder.repeated()) return false;
        if (!under.empty()) insertItems(sink, row + 1, std::move(under));
        return true;
    }
    // Open before and now: the status lines matched kind by kind (their order is fixed).
    std::vector<FolderTreeItem> lines = builder.statusLines(folder);
    std::size_t at = row + 1;
    // Merges the wanted lines into the shown ones. With loading and more shown, and error and more
    // wanted: loading is removed as it precedes error, error is inserted before more, and more is
    // replaced in place. `end` follows each insertion and removal.
    for (FolderTreeItem& line : lines) {
        // The status test is needed beside the comparison: Kind::folder is the lowest value, so
        // child rows would otherwise pass as outdated lines and be removed.
        while (at < end && isStatusLine(sink.items()[at].kind) && sink.items()[at].kind < line.kind) {
            removeItems(sink, at, 1);
            --end;
        }
        if (at < end && sink.items()[at].kind == line.kind) {
            replaceItem(sink, at, std::move(line));
        } else {
            insertItems(sink, at, {std::move(line)});
            ++end;
        }
        ++at;
    }
    // Lines after the last wanted one are left over, such as an error when only loading is wanted
    // now.
    std::size_t linesEnd = at;
    while (linesEnd < end && isStatusLine(sink.items()[linesEnd].kind)) ++linesEnd;
    removeRange(at, linesEnd, sink);
    end -= linesEnd - at;
    // The children: a further page appends its rows; any other change replaces them. The
    // rows shown one level down are the level's folders as last shown (no id repeats here).
    if (!changedKeys.contains(folder.pathKey())) return true;
    const auto& now = listOf(*in.children, folder.pathKey());
    std::size_t shown = 0;
    bool prefix = true;
    // Compares the direct children shown with the new list, skipping deeper rows and status lines.
    // Shown A, B against A, B, C leaves `prefix` true and `shown` at 2, so just C is built.
    // Against A, C the second comparison fails, and against A alone the list runs out; both
    // replace all children.
    for (std::size_t i = at; prefix && i < end; ++i) {
        const FolderTreeItem& item = sink.items()[i];
        if (item.kind != Kind::folder || item.depth != folder.depth + 1) continue;
        prefix = shown < now.size() && item.folder() == now[shown];
        ++shown;
    }
    std::vector<FolderTreeItem> added;
    if (prefix) {
        if (shown == now.size()) return true;
        builder.append(added, now, shown, folder.depth + 1);
    } else {
        // Must precede the append: it releases the ids of the old rows, many of which may come
        // again in the new list.
        removeRange(at, end, sink);
        end = at;
        builder.append(added, now, 0, folder.depth + 1);
    }
    if (builder.repeated()) return false;
    // In the paging case `end` lies behind the last child's whole subtree, so the new rows follow
    // it; after a replacement it equals `at`.
    if (!added.empty()) insertItems(sink, end, std::move(added));
    return true;
}

// Runs in each update that didn't rebuild, whatever changed, because the button depends on both
// the further-page and the loading mark of the top level. When shown, it is the last item.
void FolderTreeList::refreshRootMore(const FolderTreeInputs& in, FolderTreeSink& sink) {
    std::unordered_set<std::string> none;
    std::vector<FolderTreeItem> wanted = Builder(in, rules_, none).rootMore();
    const std::size_t size = sink.items().size();
    const bool shown = size > 0 && sink.items()[size - 1].kind == Kind::rootMore;
    if (shown && wanted.empty()) removeItems(sink, size - 1, 1);
    else if (shown) replaceItem(sink, size - 1, std::move(wanted.front()));
    else if (!wanted.empty()) insertItems(sink, size, std::move(wanted));
}

void FolderTreeList::recheckStates(const FolderTreeInputs& in, const FolderTreeChanges& changes,
                                   FolderTreeSink& sink) {
    for (std::size_t i = 0; i < sink.items().size(); ++i) {
        const FolderTreeItem& item = sink.items()[i];
        if (item.kind != Kind::folder || !changes.recheck(item)) continue;
        const FolderCheck check = in.check ? in.check(item.folder(), item.depth) : FolderCheck{};
        // Rows whose answer is the same are left alone, so the sink gets no replacement for them.
        if (check.state == item.state && check.locked == item.locked && check.checked == item.checked) continue;
        // Copied since `item` refers into the sink, which the replacement overwrites. The copy
        // shares its names, so no strings are duplicated.
        FolderTreeItem changed = item;
        changed.state = check.state;
        changed.locked = check.locked;
        changed.checked = check.checked;
        replaceItem(sink, i, std::move(changed));
    }
}

bool FolderTreeList::isOpenRow(const FolderTreeItem& item) { return item.kind == Kind::folder && item.expanded; }

// This, removeItems() and replaceItem() apply each edit to open_ and the sink together. An edit
// sent to the sink directly would shift the marks against the rows, and update() would then miss
// or mistake open folders.
void FolderTreeList::insertItems(FolderTreeSink& sink, std::size_t at, std::vector<FolderTreeItem> items) {
    std::vector<char> open;
    open.reserve(items.size());
    // The marks are taken before the items are moved into the sink.
    for (const FolderTreeItem& item : items) open.push_back(isOpenRow(item));
    open_.insert(open_.begin() + std::ptrdiff_t(at), open.begin(), open.end());
    sink.insert(at, std::move(items));
}

void FolderTreeList::removeItems(FolderTreeSink& sink, std::size_t first, std::size_t count) {
    open_.erase(open_.begin() + std::ptrdiff_t(first), open_.begin() + std::ptrdiff_t(first + count));
    sink.remove(first, count);
}

void FolderTreeList::replaceItem(FolderTreeSink& sink, std::size_t at, FolderTreeItem item) {
    open_[at] = isOpenRow(item);
    sink.replace(at, std::move(item));
}

void FolderTreeList::removeRange(std::size_t first, std::size_t end, FolderTreeSink& sink) {
    if (end <= first) return;
    const auto& items = sink.items();
    // Only folder rows own an id. A status line names its folder too, and erasing by it would
    // release the id of a folder still shown. The ids must be read before the rows go.
    for (std::size_t i = first; i < end; ++i)
        if (items[i].kind == Kind::folder) shownIDs_.erase(items[i].folder().id);
    removeItems(sink, first, end - first);
}

// Stores the inputs just shown, copying only what is flagged as changed; `keys` are the levels
// compared in this update. A change whose flag was not set stays out of these copies.
void FolderTreeList::remember(const FolderTreeInputs& in, const FolderTreeChanges& changes,
                              const std::set<std::string>& keys) {
    // The top level only grew here (a change within it rebuilt): its new folders appended.
    if (changes.top) top_.insert(top_.end(), in.top->begin() + std::ptrdiff_t(top_.size()), in.top->end());
    for (const std::string& key : keys) {
        const auto entry = in.children->find(key);
        // Dropping the count makes the level count as new if its entry comes back.
        if (entry == in.children->end()) childCounts_.erase(key);
        else childCounts_[key] = entry->second.size();
    }
    if (changes.expanded) expanded_ = *in.expanded;
    if (changes.loading) loading_ = *in.loading;
    if (changes.hasMore) hasMore_ = *in.hasMore;
    if (changes.errors) errors_ = *in.errors;
}

// ---- The list model's face --------------------------------------------------------------

std::string RowFace<FolderTreeItem>::id(const FolderTreeItem& item) {
    // Indexed by the value of Kind, so the letters must keep its order and a new kind needs one
    // here. The letter separates rows that share a folder: for id "42" the folder is "f|42" and
    // its loading line "l|42".
    static constexpr char kLetters[] = {'f', 'l', 'e', 'm', 'r'};
    return std::string(1, kLetters[int(item.kind)]) + "|" + item.folder().id;
}

const RoleTable<FolderTreeItem>& RowFace<FolderTreeItem>::roles() {
    using T = FolderTreeItem;
    // Built once, on first use. Texts, symbol and tone that hang on the state are worked out from
    // the item when read, so replacing an item with a new state is enough to change them all.
    static const RoleTable<T> table{
        {"kind", [](const T& r) { return QVariant(qmlText(rawValue(r.kind))); }},
        {"folderID", [](const T& r) { return QVariant(qmlText(r.folder().id)); }},
        {"name", [](const T& r) { return QVariant(qmlText(r.folder().name)); }},
        {"pathDisplay", [](const T& r) { return QVariant(qmlText(r.folder().pathDisplay)); }},
        {"pathLower", [](const T& r) { return QVariant(qmlText(r.folder().pathLower)); }},
        {"depth", [](const T& r) { return QVariant(qlonglong(r.depth)); }},
        {"indent", [](const T& r) { return QVariant(r.indent); }},
        {"state", [](const T& r) { return QVariant(r.state); }},
        {"stateText", [](const T& r) { return QVariant(qmlText(includeStateFace(r.state).text)); }},
        {"symbol", [](const T& r) { return QVariant(qmlText(includeStateFace(r.state).symbol)); }},
        {"tone", [](const T& r) { return QVariant(qmlText(includeStateFace(r.state).tone)); }},
        {"hint", [](const T& r) { return QVariant(qmlText(includeStateFace(r.state).hint)); }},
        {"locked", [](const T& r) { return QVariant(r.locked); }},
        {"checked", [](const T& r) { return QVariant(r.checked); }},
        {"expanded", [](const T& r) { return QVariant(r.expanded); }},
        {"actionEnabled", [](const T& r) { return QVariant(r.enabled); }},
        {"text", [](const T& r) { return QVariant(qmlText(r.text())); }},
        {"toolTip", [](const T& r) { return QVariant(qmlText(folderRowToolTip(r.folder().pathDisplay, r.state))); }},
        {"chevronLabel", [](const T& r) { return QVariant(qmlText(folderChevronLabel(r.folder().name, r.expanded))); }},
        {"checkLabel", [](const T& r) { return QVariant(qmlText(folderCheckboxLabel(r.folder().name, r.state))); }},
    };
    return table;
}

const DerivedRoleTable<FolderTreeItem>& RowFace<FolderTreeItem>::derived() {
    static const DerivedRoleTable<FolderTreeItem> none;
    return none;
}

}  // namespace vandrel
