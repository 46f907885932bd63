/*
 * Turns a step name and a QVariant into setter calls on the scripted model. Each call to
 * applyCatalogStep runs one branch, and state from earlier steps stays unless that branch replaces
 * it, so order matters: "sharedOpen" adds to the open set, while "disks" and "longNames" overwrite
 * it. A tree level appears through two pieces of state that must use the same key, the listing map
 * and the open set, so both are built with the same key helpers. The two record builders supply
 * fixed counts and sizes.
 */
#pragma once
// The catalog screens' states on a scripted model, one named step at a time (the Quick Tests
// seed them through the driver): pairing and catalog flags, disks with their open trees,
// search hits, a duplicate group and a reveal target. Returns false for an unknown step.
#include <QString>
#include <QVariant>

#include <string>

#include "ScriptedAppModel.h"
#include "app_model/AppModelHelpers.h"

namespace vandrel::test {

// The counts equal those given to the single root in the "disks" step, so the disk and its root
// agree. The scan time is left unset.
inline ArchiveVolumeSnapshot catalogFixtureDisk(const std::string& uuid, const std::string& name,
                                                std::optional<std::string> sticker) {
    ArchiveVolumeSnapshot v;
    v.volumeUUID = uuid;
    v.displayName = name;
    v.stickerNumber = std::move(sticker);
    v.presentFiles = 1200;
    v.presentBytes = 1'500'000'000;
    return v;
}

// The volume is always VOL-A, so these entries fit only under that disk. The name is whatever
// follows the last slash. A folder's totals match twelve of the files made here: 12 × 40 MB = 480
// MB.
inline ArchiveCatalogEntry catalogFixtureEntry(const std::string& root, const std::string& relative, bool folder) {
    ArchiveCatalogEntry e;
    e.volumeUUID = "VOL-A";
    e.rootPath = root;
    e.relativePath = relative;
    const auto slash = relative.rfind('/');
    e.name = slash == std::string::npos ? relative : relative.substr(slash + 1);
    e.kind = folder ? ArchiveCatalogEntry::Kind::folder : ArchiveCatalogEntry::Kind::file;
    e.fileCount = folder ? 12 : 1;
    e.totalBytes = folder ? 480'000'000 : 40'000'000;
    // Only files get an absolute path and a content hash; a folder keeps the defaults for both.
    if (!folder) {
        e.absolutePath = root + "/" + relative;
        e.contentHash = "c0ffee";
    }
    return e;
}

inline bool applyCatalogStep(ScriptedAppModel& model, const std::string& step, const QVariant& value) {
    // A null value becomes an empty string here, so a step that must tell null from empty has to
    // ask the QVariant itself.
    const std::string text = value.toString().toStdString();
    if (step == "syncBusy") {
        model.setCatalogSyncBusy(value.toBool());
    } else if (step == "serverUnavailable") {
        model.setCatalogServerUnavailable(value.toBool());
    } else if (step == "message") {
        // Null clears the message, while an empty string is kept as a message, since the sign-in
        // screen treats the two differently.
        model.setCatalogSyncMessage(value.isNull() ? std::nullopt : std::optional<std::string>(text));
    } else if (step == "authorization") {
        CatalogAuthorizationStart start;
        start.userCode = "ABCD-1234";
        start.verificationURL = text;
        model.setCatalogAuthorization(start);
    } else if (step == "connected") {
        CatalogSyncSettings settings;
        settings.enabled = value.toBool();
        model.setCatalogSyncSettings(settings);
        model.setSharedCatalogName("Студия «Кадр»");
        model.setCatalogAccountLabel("anna@studio.example");
    } else if (step == "searchRunning") {
        model.setCatalogSearchRunning(value.toBool());
    } else if (step == "keepPending") {
        model.setDuplicateResolutionPending(value.toBool());
    } else if (step == "disks") {
        // Two local disks (A mounted, its single root open `value` folders deep) and a shared one.
        const std::string root = "/media/archive/Video";
        // The sticker "07 video" has text after its number, so the leading digits have to be
        // picked out of it.
        model.setArchiveVolumes({catalogFixtureDisk("VOL-A", "Archive A", "07 video"),
                                 catalogFixtureDisk("VOL-B", "Archive B", "12")});
        SharedCatalogVolume shared;
        shared.volumeUUID = "VOL-S";
        shared.displayName = "Studio disk";
        shared.stickerNumber = "3";
        shared.projects = {{"Свадьба Ивановых", "Video/Свадьба Ивановых", "240", "1", "2024-05-02T10:00:00Z"},
                           {"Выпускной · готовое", "Video/Выпускной", "12", "1", "2024-04-01T10:00:00Z"}};
        model.setSharedCatalogVolumes({shared});
        model.setMountedVolumeUUIDs({"VOL-A"});
        model.setCatalogRoots({{"VOL-A", {{"VOL-A", root, 1200, 1'500'000'000}}}});
        std::set<std::string> expanded = {"volume|VOL-A"};
        std::map<std::string, std::vector<ArchiveCatalogEntry>> entries;
        std::string directory;
        // Each pass lists one folder and 30 files in the current directory, then opens that folder
        // and moves into it. With 2, the root and "Папка 1" have listings, while "Папка 1/Папка 2"
        // is open without one. With 0, only the disk itself is open.
        for (int depth = 0; depth < value.toInt(); ++depth) {
            std::vector<ArchiveCatalogEntry> level;
            const std::string next = (directory.empty() ? "" : directory + "/") + "Папка " + std::to_string(depth + 1);
            level.push_back(catalogFixtureEntry(root, next, true));
            for (int i = 0; i < 30; ++i)
                level.push_back(catalogFixtureEntry(root, (directory.empty() ? "" : directory + "/") + "clip_" +
                                                              std::to_string(depth) + "_" + std::to_string(i) + ".mov",
                                                    false));
            // The listing belongs to the current directory and the open mark to the next one, so
            // `directory` may change only after both are stored.
            entries[catalogListingKey("VOL-A", root, directory)] = std::move(level);
            expanded.insert(catalogListingKey("VOL-A", root, next));
            directory = next;
        }
        model.setCatalogEntries(entries);
        model.setCatalogExpanded(expanded);
    } else if (step == "sharedOpen") {
        // The shared card open: its top level listed, one folder open and still loading.
        auto expanded = model.catalogExpanded();
        // Extends the current open set so that trees opened earlier stay open. VOL-S itself comes
        // from the "disks" step, which has to run first.
        expanded.insert("remote|VOL-S");
        expanded.insert("remote|" + catalogSharedKey("VOL-S", "Video"));
        model.setCatalogExpanded(expanded);
        model.setRemoteCatalogEntries({{catalogSharedKey("VOL-S", ""),
                                        {{"folder", "Video", 252, 90'000'000'000, std::nullopt},
                                         {"folder", "Photo", 12, 1'000'000'000, std::nullopt},
                                         {"file", "readme.txt", 1, 1200, std::nullopt}}}});
    } else if (step == "unmounted") {
        model.setMountedVolumeUUIDs({});
    } else if (step == "revealTarget") {
        model.setCatalogRevealTarget(text.empty() ? std::nullopt : std::optional<std::string>(text));
    } else if (step == "hits") {
        // The first hit names a file that "disks" creates when its depth is at least 2. The second
        // is a folder at the top of its root, with a negative size.
        model.setCatalogSearchResults(
            {{"VOL-A", "/media/archive/Video", "Папка 1/clip_1_3.mov", "clip_1_3.mov", false, 1, 40'000'000},
             {"VOL-B", "/media/b/Video", "Свадьба", "Свадьба", true, 240, -5}});
    } else if (step == "duplicates") {
        // Two of the first copy's three files are in the second, but all three of the second's are
        // in the first, so only the first may be kept.
        DuplicateFolderGroup group{"Свадьба Ивановых",
                                   {{"/media/a/Video/Свадьба Ивановых", 3, 3000, 3, 2, {{"/media/b/Video/Свадьба Ивановых", 2}}},
                                    {"/media/b/Video/Свадьба Ивановых", 3, 3000, 3, 3, {{"/media/a/Video/Свадьба Ивановых", 3}}}}};
        model.setDuplicateFolderGroups({group});
    } else if (step == "renames") {
        // Six renames are one more than the banner lists, and only the first folder still has its
        // old name. The nine plan steps likewise exceed the eight shown.
        std::vector<ProjectRename> renames;
        for (int i = 1; i <= 6; ++i)
            renames.push_back({"Съёмка " + std::to_string(i), "Съёмка " + std::to_string(i) + " (финал)", 3, "",
                               i == 1 ? "Съёмка 1" : "Съёмка " + std::to_string(i) + " (финал)"});
        model.setProjectRenames(renames);
        std::vector<DiskFolderRenameStep> plan;
        for (int i = 1; i <= 9; ++i)
            plan.push_back({"VOL-A", "Archive A", "/media/a/Video/Съёмка " + std::to_string(i),
                            "/media/a/Video/Съёмка " + std::to_string(i) + " (финал)", 40 + i, 1'000'000'000LL * i, {}});
        model.setDiskFolderRenamePlan(plan);
        model.setCatalogFeatures(CatalogFeatures{true});
        model.setDiskFolderRenameMessage("Переименовано 2 папки.");
    } else if (step == "longNames") {
        // 300 Cyrillic characters, and path texts with "|", "\", "%" and markup.
        std::string longName;
        for (int i = 0; i < 30; ++i) longName += "Архивный_д";
        const std::string root = "/media/a|b\\c%20/<b>Video &amp; фото";
        model.setArchiveVolumes({catalogFixtureDisk("VOL-A", longName, "07")});
        model.setMountedVolumeUUIDs({"VOL-A"});
        model.setCatalogRoots({{"VOL-A", {{"VOL-A", root, 2, 80'000'000}, {"VOL-A", "/media/a/Photo", 1, 10}}}});
        std::vector<ArchiveCatalogEntry> level = {catalogFixtureEntry(root, longName, true),
                                                  catalogFixtureEntry(root, "<i>clip 100% | a\\b " + longName + ".mov", false)};
        // Replaces only the path after the entry is built, so the name stays long while the path
        // contains the "|" that also separates the parts of keys.
        level[0].relativePath = "folder|with\\bars";
        model.setCatalogEntries({{catalogListingKey("VOL-A", root, ""), level}});
        model.setCatalogExpanded({"volume|VOL-A", catalogListingKey("VOL-A", root, "")});
    } else {
        return false;
    }
    return true;
}

}  // namespace vandrel::test
