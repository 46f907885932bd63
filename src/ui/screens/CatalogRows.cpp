/*
 * Turns the catalog's state into the flat list of rows the screen shows, either the disk list or
 * the search results. For the disk list a one-use builder walks the top notices and then each
 * disk, descending into every open folder right after its row, so tree order becomes list order
 * and depth is only a number. Rows come from two sources: those made by the build, kept in its
 * deque, and those of cached levels, which are referenced and never altered. The list carries
 * owners for both, so its references stay valid after the builder is gone. State such as open or
 * mounted travels in the references, and the shown* functions combine it with the row.
 */
#include "ui/screens/CatalogRows.h"

#include <algorithm>
#include <array>
#include <deque>
#include <utility>

#include "app_model/AppModelHelpers.h"
#include "ui/screens/OptionalLookup.h"

namespace vandrel {

namespace {

// Indexed by the enum's numeric value in rawValue(), so the order must follow CatalogRowKind
// exactly. Too few names would still compile and leave empty ones at the end.
constexpr std::array<std::string_view, 21> kKindNames{
    "intro",   "banner",     "renamePlan",   "caption",    "duplicatesHeader", "duplicateGroup", "sharedCard",
    "cardText", "sharedShoot", "volume",     "loading",    "levelError",       "remoteFolder",   "remoteFile",
    "localFolder", "localFile", "rule",      "noResults",  "hit",              "sharedHeading",  "sharedMatch",
};



CatalogRow makeRow(CatalogRowKind kind, std::string id) {
    CatalogRow r;
    r.kind = kind;
    r.id = std::move(id);
    return r;
}

// The names differ on one point: the look's summary becomes the row's trailing text. The row's
// other fields, its id among them, are left as they were.
void applyLook(CatalogRow& r, DiskHeaderLook look) {
    r.title = std::move(look.title);
    r.titleColor = std::move(look.titleColor);
    r.dotColor = std::move(look.dotColor);
    r.symbolColor = std::move(look.symbolColor);
    r.trailing = std::move(look.summary);
    r.state = std::move(look.state);
    r.stateColor = std::move(look.stateColor);
}

bool isLocalTreeRow(CatalogRowKind kind) {
    return kind == CatalogRowKind::localFolder || kind == CatalogRowKind::localFile;
}

// Good for one build() only, which moves its results out. It keeps a reference to the inputs and
// may point to its own members, so it must neither outlive the inputs nor be copied.
class ListBuilder {
public:
    // Without a caller's memo or level cache the builder's own stand in. The result is the same,
    // but nothing is reused by the next build.
    explicit ListBuilder(const CatalogRowInputs& in)
        : in_(in),
          texts_(in.texts ? in.texts : &ownTexts_),
          levels_(in.levels ? in.levels : &ownLevels_),
          revealLevel_(revealLevelOf(in.revealTarget)) {}

    CatalogRowList build() {
        out_.rows.reserve(in_.rowsHint);
        topBlocks();
        for (std::size_t i = 0; i < in_.disks.size(); ++i) {
            disk(in_.disks[i]);
            // A rule stands between disks and not after the last one. It is named after the disk
            // above it, so its identity holds when other disks come or go.
            if (i + 1 < in_.disks.size()) add(makeRow(CatalogRowKind::rule, "rule|" + in_.disks[i].id));
        }
        // Only after every disk has been walked: by now each level in view has been asked for, and
        // what sweep() drops belongs to folders that are closed or gone. Rows dropped from the
        // cache still live through the owners of a list that shows them.
        levels_->sweep();
        // Moving the shared pointer leaves the deque where it is, so the row addresses already
        // handed out stay good.
        out_.owners.push_back(std::move(made_));
        return std::move(out_);
    }

private:
    // A row made by this build, drawn on the card being built when there is one.
    void add(CatalogRow r) {
        // Rows of cached levels do not pass through here, so the mark is never written into a
        // shared row.
        r.inCard = r.inCard || inCard_;
        made_->push_back(std::move(r));
        // The reference copies open, mounted and revealed at this moment, so callers set them on
        // the row before adding it.
        out_.rows.push_back(refTo(made_->back()));
    }

    void topBlocks() {
        add(makeRow(CatalogRowKind::intro, "intro"));
        std::optional<CatalogBannerText> derived;
        // A warning supplied by the caller is final even when it holds no text; it is derived here
        // only when none was supplied and both inputs are there.
        if (!in_.crossDiskWarning && in_.sharedVolumes && in_.replaced)
            derived = crossDiskWarning(*in_.sharedVolumes, *in_.replaced);
        {
            const std::optional<CatalogBannerText>& warning = in_.crossDiskWarning ? *in_.crossDiskWarning : derived;
            if (warning) {
                CatalogRow r = makeRow(CatalogRowKind::banner, "crossDisk");
                r.tone = "warning";
                r.title = warning->title;
                r.detail = warning->detail;
                add(std::move(r));
            }
        }
        if (!in_.renames.empty()) renameBlock();
        if (!in_.duplicates.empty()) duplicates();
        if (auto note = hiddenDiskNote(in_.retiredCount)) {
            CatalogRow r = makeRow(CatalogRowKind::caption, "hiddenNote");
            r.title = std::move(*note);
            r.titleColor = "textTertiary";
            add(std::move(r));
        }
    }

    void renameBlock() {
        const CatalogBannerText banner = renameBanner(in_.renames);
        CatalogRow r = makeRow(CatalogRowKind::banner, "renames");
        r.tone = "info";
        r.title = banner.title;
        r.detail = banner.detail;
        add(std::move(r));
        if (in_.renameFeature && !in_.plan.empty()) {
            CatalogRow plan = makeRow(CatalogRowKind::renamePlan, "renamePlan");
            plan.title = renamePlanSummary(in_.plan.size());
            plan.state = in_.renameBusy ? "Переименовываем…" : "Привести к нынешним именам";
            plan.flag = in_.renameBusy;
            // Only the first kRenamePlanShownSteps steps become lines, while the summary and the
            // closing detail are given the size of the whole plan.
            for (std::size_t i = 0; i < in_.plan.size() && i < kRenamePlanShownSteps; ++i) {
                const DiskFolderRenameStep& step = in_.plan[i];
                plan.lines.push_back(CatalogRowLine{step.fromPath, renameStepTitle(step), renameStepDetail(step),
                                                    "textTertiary", "", true});
            }
            plan.detail = renamePlanMore(in_.plan.size());
            add(std::move(plan));
        }
        // Independent of the plan above, so a message still shows once the plan is empty.
        if (in_.renameMessage) {
            CatalogRow message = makeRow(CatalogRowKind::caption, "renameMessage");
            message.title = *in_.renameMessage;
            message.titleColor = "textSecondary";
            add(std::move(message));
        }
    }

    void duplicates() {
        add(makeRow(CatalogRowKind::duplicatesHeader, "duplicatesHeader"));
        for (const DuplicateFolderGroup& group : in_.duplicates) {
            CatalogRow r = makeRow(CatalogRowKind::duplicateGroup, "duplicate|" + group.identity());
            r.title = group.name;
            for (const DuplicateFolderCopy& copy : group.copies) {
                const DuplicateCopyLook look = duplicateCopyLook(group, copy);
                // The copy's path serves as the line's id, and canKeep decides whether the line is
                // enabled.
                r.lines.push_back(CatalogRowLine{copy.path, look.path, look.stats, look.statsColor, look.keepTooltip,
                                                 look.canKeep});
            }
            add(std::move(r));
        }
    }

    void disk(const CatalogDisk& disk) {
        const bool mounted = holds(in_.mounted, disk.id);
        // A disk known both ways is shown from its local index. A disk with no shared volume takes
        // this branch even without an index, so it must carry a local one, which is dereferenced
        // unchecked.
        if (hasLocalIndex(disk) || !disk.shared) {
            volumeSection(*disk.local, mounted);
        } else {
            sharedCard(*disk.shared, mounted);
        }
    }

    void sharedCard(const SharedCatalogVolume& volume, bool mounted) {
        const std::string& u = volume.volumeUUID;
        // Set before the header is added and cleared after the last row, so everything add() takes
        // in between is drawn on the card.
        inCard_ = true;
        CatalogRow header = makeRow(CatalogRowKind::sharedCard, sharedCardKey(u));
        applyLook(header, sharedCardLook(volume, mounted, lookup(in_.sharedCards, u)));
        header.open = holds(in_.expanded, sharedCardKey(u));
        header.volumeUUID = u;
        header.mounted = mounted;
        const bool open = header.open;
        add(std::move(header));
        // An open card has two forms: with the file index unavailable it lists the shoots known
        // from the catalog, otherwise it shows the folder tree. A closed card adds a row only when
        // there are no shoots at all.
        if (open && holds(in_.remoteUnavailable, u)) {
            CatalogRow text = makeRow(CatalogRowKind::cardText, "shootsIntro|" + u);
            text.title =
                "Индекс файлов с того компьютера ещё не пришёл — папки появятся после ближайшей сверки на нём. "
                "Пока — съёмки по каталогу:";
            text.titleColor = "textTertiary";
            add(std::move(text));
            for (const auto& project : volume.projects) {
                CatalogRow shoot = makeRow(CatalogRowKind::sharedShoot, "shoot|" + u + "|" + project.relativePath);
                shoot.title = project.name;
                shoot.trailing = project.fileCount + " файл.";
                add(std::move(shoot));
            }
        } else if (open) {
            remoteChildren(u, "", 1);
        } else if (volume.projects.empty()) {
            CatalogRow text = makeRow(CatalogRowKind::cardText, "noShoots|" + u);
            text.title = "Проверенных съёмок на этом диске каталог пока не знает.";
            text.titleColor = "textTertiary";
            add(std::move(text));
        }
        inCard_ = false;
        // Marked on the reference, not the row, because the last row may belong to a cached level
        // that other lists share. The header was added above, so there is always a last row.
        out_.rows.back().cardBottom = true;
    }

    // The rows of a kept level in order, each open folder followed by what `children` adds
    // for it; the revealed row marked when the level holds the reveal target.
    template <class Children>
    void level(const std::string& key, const CatalogLevel& level, bool mounted, Children children) {
        const auto kept = level.rows;  // held while children are made
        out_.owners.push_back(kept);
        const auto& rows = *kept;
        // The open folders are collected before any child is made, and `level` is not read after
        // that, so work on the cache by the recursion cannot disturb this loop.
        std::vector<std::uint32_t> open;
        if (in_.expanded && !in_.expanded->empty())
            for (const std::uint32_t i : level.folders)
                if (in_.expanded->count(rows[i]->id)) open.push_back(i);
        // The row count stands for "none": no position equals it, and a search that finds nothing
        // gives the same number. Only the level whose key matches the target's parent is searched,
        // so other levels cost no string comparison per row.
        std::size_t revealed = rows.size();
        if (revealLevel_ && key == *revealLevel_) {
            const auto it =
                std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r->id == *in_.revealTarget; });
            revealed = std::size_t(it - rows.begin());
        }
        std::size_t nextOpen = 0;
        for (std::uint32_t i = 0; i < rows.size(); ++i) {
            // Both lists ascend, so one cursor is enough. With folders at 0, 2 and 5 of which 2
            // and 5 are open, the cursor waits at 2, moves on when i reaches it, then waits at 5.
            const bool isOpen = nextOpen < open.size() && open[nextOpen] == i;
            if (isOpen) ++nextOpen;
            out_.rows.push_back(CatalogRowRef{rows[i].get(), mounted, isOpen, i == revealed, false});
            // Called straight after the folder's own reference is pushed, which puts its whole
            // subtree before the next sibling.
            if (isOpen) children(*rows[i]);
        }
    }

    // The listing key of the level that would hold the reveal target (its parent folder).
    static std::optional<std::string> revealLevelOf(const std::optional<std::string>& target) {
        if (!target) return std::nullopt;
        // The target is a row id in the form of a listing key; one that does not split yields no
        // level, and nothing is revealed inside a listing.
        const auto parts = splitCatalogListingKey(*target);
        if (!parts) return std::nullopt;
        // For the folder path "a/b/c" the parent is "a/b"; for "a", without a slash, it is the
        // root's own listing.
        const auto slash = parts->folderPath.rfind('/');
        const std::string parent = slash == std::string::npos ? "" : parts->folderPath.substr(0, slash);
        return catalogListingKey(parts->volumeUUID, parts->rootPath, parent);
    }

    void remoteChildren(const std::string& u, const std::string& path, int depth) {
        const std::string key = catalogSharedKey(u, path);
        const auto* listing = lookup(in_.remoteEntries, key);
        // No listing yet means a loading row in its place, while a listing that is present but
        // empty adds no rows.
        if (!listing) {
            CatalogRow r = makeRow(CatalogRowKind::loading, "remoteLevel|" + key);
            r.depth = depth;
            r.volumeUUID = u;
            r.path = path;
            add(std::move(r));
            return;
        }
        // Mounted is passed as false since the shown colours consult it only for local tree rows.
        // Recursion goes one level deeper for each open folder.
        level("", levels_->remote(key, u, path, *listing, depth, in_.listingsVersion, *texts_), false,
              [&](const CatalogRow& folder) { remoteChildren(u, folder.path, depth + 1); });
    }

    void volumeSection(const ArchiveVolumeSnapshot& volume, bool mounted) {
        const std::string& u = volume.volumeUUID;
        CatalogRow header = makeRow(CatalogRowKind::volume, volumeSectionKey(u));
        applyLook(header, volumeSectionLook(volume, mounted, holds(in_.replaced, u)));
        header.open = holds(in_.expanded, header.id);
        header.volumeUUID = u;
        header.mounted = mounted;
        const bool open = header.open;
        add(std::move(header));
        if (!open) return;
        const auto* roots = lookup(in_.roots, u);
        // Roots not yet known and roots known to be empty are treated alike; whether a load is
        // under way decides between the loading row and the text that there are no files.
        if (!roots || roots->empty()) {
            if (holds(in_.loading, catalogRootsKey(u))) {
                CatalogRow r = makeRow(CatalogRowKind::loading, "roots|" + u);
                r.depth = 1;
                r.volumeUUID = u;
                add(std::move(r));
            } else {
                CatalogRow r = makeRow(CatalogRowKind::cardText, "noRoots|" + u);
                r.title = "На этом диске в каталоге нет файлов.";
                r.titleColor = "textSecondary";
                r.depth = 1;
                add(std::move(r));
            }
            return;
        }
        // A single root gets no row of its own: its contents start at depth 1 directly under the
        // disk. With several, each root is a folder at depth 1 and its contents start at depth 2.
        if (roots->size() == 1) {
            localChildren(u, roots->front().rootPath, "", 1, mounted);
            return;
        }
        for (const ArchiveCatalogRoot& root : *roots) {
            CatalogRow r = localFolderRow(u, root.rootPath, "", lastPathComponent(root.rootPath), root.fileCount,
                                          root.totalBytes, 1, root.rootPath, *texts_);
            r.open = holds(in_.expanded, r.id);
            r.mounted = mounted;
            // The search in level() covers only rows inside a listing, so a root's row is compared
            // here. Without a target the comparison is false.
            r.revealed = in_.revealTarget == r.id;
            const bool rootOpen = r.open;
            add(std::move(r));
            if (rootOpen) localChildren(u, root.rootPath, "", 2, mounted);
        }
    }

    void localChildren(const std::string& u, const std::string& rootPath, const std::string& directory, int depth,
                       bool mounted) {
        const std::string key = catalogListingKey(u, rootPath, directory);
        const auto* listing = lookup(in_.entries, key);
        if (!listing) {
            // Failure is inferred: the level was asked for, is no longer loading and still has no
            // listing. A level not asked for yet counts as loading.
            const bool failed = holds(in_.askedLevels, key) && !holds(in_.loading, key);
            CatalogRow r = makeRow(failed ? CatalogRowKind::levelError : CatalogRowKind::loading,
                                   (failed ? "levelError|" : "localLevel|") + key);
            r.depth = depth;
            r.volumeUUID = u;
            r.rootPath = rootPath;
            r.path = directory;
            if (failed) {
                r.title = localLevelErrorText(in_.localArchiveScanError);
                r.titleColor = "warning";
            }
            add(std::move(r));
            return;
        }
        level(key, levels_->local(key, u, rootPath, directory, *listing, depth, in_.listingsVersion, *texts_), mounted,
              [&](const CatalogRow& folder) { localChildren(u, rootPath, folder.path, depth + 1, mounted); });
    }

    // Held by reference, not copied: the inputs must live through build().
    const CatalogRowInputs& in_;
    CatalogTextMemo ownTexts_;
    CatalogTextMemo* texts_;
    // Used when the caller passes no cache. It dies with the builder, but level() has already put
    // each level's rows among the list's owners.
    CatalogLevelCache ownLevels_;
    CatalogLevelCache* levels_;
    std::optional<std::string> revealLevel_;
    // Rows made by this build; a deque, so the references to them stay put as it grows.
    std::shared_ptr<std::deque<CatalogRow>> made_ = std::make_shared<std::deque<CatalogRow>>();
    bool inCard_ = false;
    CatalogRowList out_;
};

}  // namespace

// Unchecked indexing: a kind added to the enum needs its name in the table.
std::string_view rawValue(CatalogRowKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

// The prefix keeps a disk's card and its section apart in the one set of expanded keys, although
// both are built from the same volume id.
std::string sharedCardKey(const std::string& volumeUUID) { return "remote|" + volumeUUID; }
std::string volumeSectionKey(const std::string& volumeUUID) { return "volume|" + volumeUUID; }
std::string remoteFolderKey(const std::string& volumeUUID, const std::string& path) {
    return "remote|" + catalogSharedKey(volumeUUID, path);
}

// Stores the row's address, so the row must stay where it is for as long as the reference is used.
CatalogRowRef refTo(const CatalogRow& row) {
    return CatalogRowRef{&row, row.mounted, row.open, row.revealed, row.cardBottom};
}

// The view points either to a literal or into the row itself, so it must not outlive the row.
std::string_view shownTitleColor(const CatalogRowRef& ref) {
    if (!isLocalTreeRow(ref.row->kind)) return ref.row->titleColor;
    return ref.mounted ? "textPrimary" : "textSecondary";
}

std::string_view shownSymbolColor(const CatalogRowRef& ref) {
    // Narrower than the title's rule: a local file keeps the symbol colour stored in its row,
    // mounted or not.
    if (ref.row->kind != CatalogRowKind::localFolder) return ref.row->symbolColor;
    return ref.mounted ? "accent" : "textSecondary";
}

CatalogRow shownRow(const CatalogRowRef& ref) {
    // A copy, because the row itself may be shared by several lists; the reference's state
    // overrides whatever the row held.
    CatalogRow r = *ref.row;
    r.titleColor = shownTitleColor(ref);
    r.symbolColor = shownSymbolColor(ref);
    r.mounted = ref.mounted;
    r.open = ref.open;
    r.revealed = ref.revealed;
    r.cardBottom = ref.cardBottom;
    return r;
}

bool sameShownRow(const CatalogRowRef& a, const CatalogRowRef& b) {
    // The cheap tests go first: differing flags settle it at once, the same address makes the
    // contents equal, and only distinct objects are compared value by value.
    return a.mounted == b.mounted && a.open == b.open && a.revealed == b.revealed && a.cardBottom == b.cardBottom &&
           (a.row == b.row || *a.row == *b.row);
}

CatalogRowList catalogRowList(std::vector<CatalogRow> rows) {
    // Addresses are taken only after the vector has reached its final, constant home, as it cannot
    // grow there and move its rows.
    auto owned = std::make_shared<const std::vector<CatalogRow>>(std::move(rows));
    CatalogRowList list;
    list.rows.reserve(owned->size());
    for (const CatalogRow& r : *owned) list.rows.push_back(refTo(r));
    // Moved last, since the loop above still reads through it.
    list.owners.push_back(std::move(owned));
    return list;
}

CatalogRowList catalogDiskList(const CatalogRowInputs& in) { return ListBuilder(in).build(); }

std::vector<CatalogRow> catalogSearchRows(const SearchRowInputs& in) {
    std::vector<CatalogRow> out;
    if (in.hits.empty() && in.matches.empty()) {
        // While the search runs with nothing found yet the list is empty, so the "no results" row
        // cannot appear too early.
        if (!in.running) {
            CatalogRow r = makeRow(CatalogRowKind::noResults, "noResults");
            r.title = std::string(kNoSearchResultsText);
            out.push_back(std::move(r));
        }
        return out;
    }
    for (const ArchiveCatalogSearchHit& hit : in.hits) {
        CatalogRow r = makeRow(CatalogRowKind::hit, hit.identity());
        r.title = hit.name;
        r.detail = hitPlace(hit);
        r.trailing = hitSizeText(hit);
        r.state = hitChip(hit, in.archiveVolumes);
        r.mounted = holds(in.mounted, hit.volumeUUID);
        r.stateColor = r.mounted ? "textPrimary" : "textSecondary";
        // Here the flag tells a folder from a file, whereas on the rename plan's row it means
        // busy; its meaning depends on the row's kind.
        r.flag = hit.isFolder;
        out.push_back(std::move(r));
    }
    if (!in.matches.empty()) {
        out.push_back(makeRow(CatalogRowKind::sharedHeading, "sharedHeading"));
        // Both pointers of a match are dereferenced unchecked, so each match must have its volume
        // and project. Matches follow the local hits under a heading of their own, which is left
        // out when there are none.
        for (const RemoteMatch& match : in.matches) {
            CatalogRow r =
                makeRow(CatalogRowKind::sharedMatch, "match|" + match.volume->volumeUUID + "/" + match.project->relativePath);
            r.title = match.project->name;
            r.trailing = match.project->fileCount + " файл.";
            r.state = volumeDisplayTitle(match.volume->stickerNumber, match.volume->displayName);
            r.stateColor = "textSecondary";
            r.mounted = holds(in.mounted, match.volume->volumeUUID);
            out.push_back(std::move(r));
        }
    }
    return out;
}

}  // namespace vandrel
