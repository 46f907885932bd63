#include "ui/screens/CatalogRows.h"

#include <array>
#include <utility>

#include "app_model/AppModelHelpers.h"
#include "ui/screens/OptionalLookup.h"

namespace vandrel {

namespace {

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

void applyLook(CatalogRow& r, const DiskHeaderLook& look) {
    r.title = look.title;
    r.titleColor = look.titleColor;
    r.dotColor = look.dotColor;
    r.symbolColor = look.symbolColor;
    r.trailing = look.summary;
    r.state = look.state;
    r.stateColor = look.stateColor;
}

class ListBuilder {
public:
    explicit ListBuilder(const CatalogRowInputs& in) : in_(in), texts_(in.texts ? in.texts : &ownTexts_) {}

    std::vector<CatalogRow> build() {
        topBlocks();
        for (std::size_t i = 0; i < in_.disks.size(); ++i) {
            disk(in_.disks[i]);
            if (i + 1 < in_.disks.size()) out_.push_back(makeRow(CatalogRowKind::rule, "rule|" + in_.disks[i].id));
        }
        return std::move(out_);
    }

private:
    void topBlocks() {
        out_.push_back(makeRow(CatalogRowKind::intro, "intro"));
        std::optional<CatalogBannerText> derived;
        if (!in_.crossDiskWarning && in_.sharedVolumes && in_.replaced)
            derived = crossDiskWarning(*in_.sharedVolumes, *in_.replaced);
        {
            const std::optional<CatalogBannerText>& warning = in_.crossDiskWarning ? *in_.crossDiskWarning : derived;
            if (warning) {
                CatalogRow r = makeRow(CatalogRowKind::banner, "crossDisk");
                r.tone = "warning";
                r.title = warning->title;
                r.detail = warning->detail;
                out_.push_back(std::move(r));
            }
        }
        if (!in_.renames.empty()) renameBlock();
        if (!in_.duplicates.empty()) duplicates();
        if (auto note = hiddenDiskNote(in_.retiredCount)) {
            CatalogRow r = makeRow(CatalogRowKind::caption, "hiddenNote");
            r.title = std::move(*note);
            r.titleColor = "textTertiary";
            out_.push_back(std::move(r));
        }
    }

    void renameBlock() {
        const CatalogBannerText banner = renameBanner(in_.renames);
        CatalogRow r = makeRow(CatalogRowKind::banner, "renames");
        r.tone = "info";
        r.title = banner.title;
        r.detail = banner.detail;
        out_.push_back(std::move(r));
        if (in_.renameFeature && !in_.plan.empty()) {
            CatalogRow plan = makeRow(CatalogRowKind::renamePlan, "renamePlan");
            plan.title = renamePlanSummary(in_.plan.size());
            plan.state = in_.renameBusy ? "Переименовываем…" : "Привести к нынешним именам";
            plan.flag = in_.renameBusy;
            for (std::size_t i = 0; i < in_.plan.size() && i < kRenamePlanShownSteps; ++i) {
                const DiskFolderRenameStep& step = in_.plan[i];
                plan.lines.push_back(CatalogRowLine{step.fromPath, renameStepTitle(step), renameStepDetail(step),
                                                    "textTertiary", "", true});
            }
            plan.detail = renamePlanMore(in_.plan.size());
            out_.push_back(std::move(plan));
        }
        if (in_.renameMessage) {
            CatalogRow message = makeRow(CatalogRowKind::caption, "renameMessage");
            message.title = *in_.renameMessage;
            message.titleColor = "textSecondary";
            out_.push_back(std::move(message));
        }
    }

    void duplicates() {
        out_.push_back(makeRow(CatalogRowKind::duplicatesHeader, "duplicatesHeader"));
        for (const DuplicateFolderGroup& group : in_.duplicates) {
            CatalogRow r = makeRow(CatalogRowKind::duplicateGroup, "duplicate|" + group.identity());
            r.title = group.name;
            for (const DuplicateFolderCopy& copy : group.copies) {
                const DuplicateCopyLook look = duplicateCopyLook(group, copy);
                r.lines.push_back(CatalogRowLine{copy.path, look.path, look.stats, look.statsColor, look.keepTooltip,
                                                 look.canKeep});
            }
            out_.push_back(std::move(r));
        }
    }

    void disk(const CatalogDisk& disk) {
        const bool mounted = holds(in_.mounted, disk.id);
        if (hasLocalIndex(disk) || !disk.shared) {
            volumeSection(*disk.local, mounted);
        } else {
            sharedCard(*disk.shared, mounted);
        }
    }

    void sharedCard(const SharedCatalogVolume& volume, bool mounted) {
        const std::string& u = volume.volumeUUID;
        const std::size_t first = out_.size();
        CatalogRow header = makeRow(CatalogRowKind::sharedCard, sharedCardKey(u));
        applyLook(header, sharedCardLook(volume, mounted));
        header.open = holds(in_.expanded, sharedCardKey(u));
        header.volumeUUID = u;
        header.mounted = mounted;
        out_.push_back(std::move(header));
        const bool open = out_.back().open;
        if (open && holds(in_.remoteUnavailable, u)) {
            CatalogRow text = makeRow(CatalogRowKind::cardText, "shootsIntro|" + u);
            text.title =
                "Индекс файлов с того компьютера ещё не пришёл — папки появятся после ближайшей сверки на нём. "
                "Пока — съёмки по каталогу:";
            text.titleColor = "textTertiary";
            out_.push_back(std::move(text));
            for (const auto& project : volume.projects) {
                CatalogRow shoot = makeRow(CatalogRowKind::sharedShoot, "shoot|" + u + "|" + project.relativePath);
                shoot.title = project.name;
                shoot.trailing = project.fileCount + " файл.";
                out_.push_back(std::move(shoot));
            }
        } else if (open) {
            remoteChildren(u, "", 1);
        } else if (volume.projects.empty()) {
            CatalogRow text = makeRow(CatalogRowKind::cardText, "noShoots|" + u);
            text.title = "Проверенных съёмок на этом диске каталог пока не знает.";
            text.titleColor = "textTertiary";
            out_.push_back(std::move(text));
        }
        for (std::size_t i = first; i < out_.size(); ++i) out_[i].inCard = true;
        out_.back().cardBottom = true;
    }

    void remoteChildren(const std::string& u, const std::string& path, int depth) {
        const std::string key = catalogSharedKey(u, path);
        const auto* listing = lookup(in_.remoteEntries, key);
        if (!listing) {
            CatalogRow r = makeRow(CatalogRowKind::loading, "remoteLevel|" + key);
            r.depth = depth;
            r.volumeUUID = u;
            r.path = path;
            out_.push_back(std::move(r));
            return;
        }
        for (const RemoteTreeEntry& entry : *listing) {
            if (entry.isFolder()) {
                const std::string child = path.empty() ? entry.name : path + "/" + entry.name;
                CatalogRow r = makeRow(CatalogRowKind::remoteFolder, remoteFolderKey(u, child));
                r.depth = depth;
                r.title = entry.name;
                r.trailing = texts_->counts(entry.fileCount, entry.totalBytes);
                r.open = holds(in_.expanded, r.id);
                r.volumeUUID = u;
                r.path = child;
                const bool open = r.open;
                out_.push_back(std::move(r));
                if (open) remoteChildren(u, child, depth + 1);
            } else {
                CatalogRow r = makeRow(CatalogRowKind::remoteFile, "remoteFile|" + key + "|" + entry.identity());
                r.depth = depth;
                r.title = entry.name;
                r.trailing = texts_->bytes(entry.totalBytes);
                out_.push_back(std::move(r));
            }
        }
    }

    void volumeSection(const ArchiveVolumeSnapshot& volume, bool mounted) {
        const std::string& u = volume.volumeUUID;
        CatalogRow header = makeRow(CatalogRowKind::volume, volumeSectionKey(u));
        applyLook(header, volumeSectionLook(volume, mounted, holds(in_.replaced, u)));
        header.open = holds(in_.expanded, header.id);
        header.volumeUUID = u;
        header.mounted = mounted;
        const bool open = header.open;
        out_.push_back(std::move(header));
        if (!open) return;
        const auto* roots = lookup(in_.roots, u);
        if (!roots || roots->empty()) {
            if (holds(in_.loading, catalogRootsKey(u))) {
                CatalogRow r = makeRow(CatalogRowKind::loading, "roots|" + u);
                r.depth = 1;
                r.volumeUUID = u;
                out_.push_back(std::move(r));
            } else {
                CatalogRow r = makeRow(CatalogRowKind::cardText, "noRoots|" + u);
                r.title = "На этом диске в каталоге нет файлов.";
                r.titleColor = "textSecondary";
                r.depth = 1;
                out_.push_back(std::move(r));
            }
            return;
        }
        if (roots->size() == 1) {
            localChildren(u, roots->front().rootPath, "", 1, mounted);
            return;
        }
        for (const ArchiveCatalogRoot& root : *roots)
            localFolder(u, root.rootPath, "", lastPathComponent(root.rootPath), root.fileCount, root.totalBytes, 1,
                        mounted, root.rootPath);
    }

    void localChildren(const std::string& u, const std::string& rootPath, const std::string& directory, int depth,
                       bool mounted) {
        const std::string key = catalogListingKey(u, rootPath, directory);
        const auto* listing = lookup(in_.entries, key);
        if (!listing) {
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
            out_.push_back(std::move(r));
            return;
        }
        for (const ArchiveCatalogEntry& entry : *listing) {
            if (entry.kind == ArchiveCatalogEntry::Kind::folder) {
                std::string absolute = rootPath;
                if (!entry.relativePath.empty()) {
                    if (absolute.empty() || absolute.back() != '/') absolute += "/";
                    absolute += entry.relativePath;
                }
                localFolder(u, rootPath, entry.relativePath, entry.name, entry.fileCount, entry.totalBytes, depth,
                            mounted, std::move(absolute));
            } else {
                CatalogRow r = makeRow(CatalogRowKind::localFile, catalogListingKey(u, rootPath, entry.relativePath));
                r.depth = depth;
                r.title = entry.name;
                r.titleColor = mounted ? "textPrimary" : "textSecondary";
                r.trailing = texts_->bytes(entry.totalBytes);
                r.mounted = mounted;
                r.revealed = in_.revealTarget == r.id;
                r.flag = entry.contentHash && !entry.contentHash->empty();
                r.absolutePath = entry.absolutePath.value_or("");
                out_.push_back(std::move(r));
            }
        }
    }

    void localFolder(const std::string& u, const std::string& rootPath, const std::string& directory,
                     const std::string& name, std::int64_t fileCount, std::int64_t totalBytes, int depth, bool mounted,
                     std::string absolutePath) {
        CatalogRow r = makeRow(CatalogRowKind::localFolder, catalogListingKey(u, rootPath, directory));
        r.depth = depth;
        r.title = name;
        r.titleColor = mounted ? "textPrimary" : "textSecondary";
        r.symbolColor = mounted ? "accent" : "textSecondary";
        r.trailing = texts_->counts(fileCount, totalBytes);
        r.open = holds(in_.expanded, r.id);
        r.mounted = mounted;
        r.revealed = in_.revealTarget == r.id;
        r.volumeUUID = u;
        r.rootPath = rootPath;
        r.path = directory;
        r.absolutePath = std::move(absolutePath);
        const bool open = r.open;
        out_.push_back(std::move(r));
        if (open) localChildren(u, rootPath, directory, depth + 1, mounted);
    }

    const CatalogRowInputs& in_;
    CatalogTextMemo ownTexts_;
    CatalogTextMemo* texts_;
    std::vector<CatalogRow> out_;
};

}  // namespace

std::string_view rawValue(CatalogRowKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

std::string sharedCardKey(const std::string& volumeUUID) { return "remote|" + volumeUUID; }
std::string volumeSectionKey(const std::string& volumeUUID) { return "volume|" + volumeUUID; }
std::string remoteFolderKey(const std::string& volumeUUID, const std::string& path) {
    return "remote|" + catalogSharedKey(volumeUUID, path);
}

std::vector<CatalogRow> catalogListRows(const CatalogRowInputs& in) { return ListBuilder(in).build(); }

std::vector<CatalogRow> catalogSearchRows(const SearchRowInputs& in) {
    std::vector<CatalogRow> out;
    if (in.hits.empty() && in.matches.empty()) {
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
        r.flag = hit.isFolder;
        out.push_back(std::move(r));
    }
    if (!in.matches.empty()) {
        out.push_back(makeRow(CatalogRowKind::sharedHeading, "sharedHeading"));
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
