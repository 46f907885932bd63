/*
 * Turns a map of named values into setter calls on a ScriptedAppModel, so a caller states just the
 * parts of the screen it cares about. Each block runs only if its key is present, so an absent key
 * leaves the model as it was and several seedings can be layered on one model. Listed and selected
 * folders are both built by listedFolder from a number, which makes a selected folder agree with
 * its listed row in every field.
 */
#pragma once
// The settings screen's states on a scripted model, from a map of named values (QML tests
// and screenshots pass them as objects). Keys, each optional: connected (bool), listed
// (count of listed folders "Папка N", ids "id:N"; longNames: long Cyrillic names instead),
// selected (list of listed ids, selected in that order), profile (raw value), loading, hasMore, pageLoading (bool), listingError (text),
// appKey, updateFeedURL (text), catalog ("none", "enabled", "enabledNoDevice", "disabled"),
// unavailable, busy (bool), userCode, message (text), history, answers (counts, newest
// first, every third answer refused), serviceAccess (bool).
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <string>
#include <vector>

#include "ScriptedAppModel.h"

namespace vandrel::test {

// The id and the lower-case path depend on n alone; longName changes the name and the display
// path. For example, 3 gives "id:3", "Папка 3", "/Съёмки/Папка 3" and "/съёмки/папка 3".
inline DropboxSourceFolder listedFolder(int n, bool longName = false) {
    const std::string name = longName ? "Свадьба Анастасии и Константина в усадьбе Архангельское, съёмка номер " +
                                            std::to_string(n)
                                      : "Папка " + std::to_string(n);
    return {"id:" + std::to_string(n), name, "/Съёмки/" + name, "/съёмки/папка " + std::to_string(n)};
}

// An unknown key is ignored without a report, so a misspelt one leaves its state unseeded.
inline void seedSettingsState(ScriptedAppModel& model, const QVariantMap& state) {
    // Both helpers give an empty or false value for an absent key too, so contains has to be asked
    // first to tell "not given" from "cleared".
    const auto text = [&](const char* key) { return state.value(key).toString().toStdString(); };
    const auto flag = [&](const char* key) { return state.value(key).toBool(); };
    if (state.contains("connected")) model.setDropboxConnected(flag("connected"));
    if (state.contains("listed")) {
        std::vector<DropboxSourceFolder> folders;
        // A count of zero or less still publishes an empty list, which replaces an earlier one.
        for (int n = 1; n <= state.value("listed").toInt(); ++n)
            folders.push_back(listedFolder(n, state.value("longNames").toBool()));
        model.setAvailableDropboxFolders(std::move(folders));
    }
    if (state.contains("selected") || state.contains("profile")) {
        // Starts from the model's current configuration, so giving only the selection keeps the
        // profile and the other way round.
        SourceConfiguration configuration = model.sourceConfiguration();
        if (state.contains("selected")) {
            configuration.selectedFolders.clear();
            for (const QString& id : state.value("selected").toStringList()) {
                // mid(3) drops the "id:" prefix, so "id:120" becomes 120. The folder is built
                // without looking at the listing; pass the same longNames in both seedings or the
                // names will differ.
                const auto f = listedFolder(id.mid(3).toInt(), state.value("longNames").toBool());
                configuration.selectedFolders.push_back({f.id, f.name, f.pathDisplay, f.pathLower});
            }
        }
        if (state.contains("profile")) {
            // A raw value that names no profile keeps the one already in the configuration.
            if (const auto profile = mediaProfileFromRaw(text("profile"))) configuration.mediaProfile = *profile;
        }
        model.setSourceConfiguration(std::move(configuration));
    }
    if (state.contains("loading")) model.setSourceFoldersLoading(flag("loading"));
    // The model takes a collection here, not a bool: true becomes one empty entry, false no
    // entries.
    if (state.contains("hasMore")) model.setSourceFolderHasMore(flag("hasMore") ? AppModel::Texts{""} : AppModel::Texts{});
    if (state.contains("pageLoading"))
        model.setSourceTreeLoadingPaths(flag("pageLoading") ? AppModel::Texts{""} : AppModel::Texts{});
    if (state.contains("listingError")) {
        const std::string error = text("listingError");
        // Empty text clears the error instead of showing a blank one.
        model.setSourceFoldersErrorMessage(error.empty() ? std::nullopt : std::optional(error));
    }
    if (state.contains("appKey")) model.setDropboxAppKey(text("appKey"));
    if (state.contains("updateFeedURL")) model.setUpdateFeedURL(text("updateFeedURL"));
    if (state.contains("catalog")) {
        const std::string catalog = text("catalog");
        // Stays empty for "none" and for any unrecognised word, which clears the settings.
        std::optional<CatalogSyncSettings> settings;
        if (catalog == "enabled") settings = CatalogSyncSettings{true, "https://catalog", "mac-studio-7", std::nullopt};
        if (catalog == "enabledNoDevice") settings = CatalogSyncSettings{true, "https://catalog", std::nullopt, std::nullopt};
        if (catalog == "disabled") settings = CatalogSyncSettings{false, "https://catalog", std::nullopt, "Отключено вручную"};
        model.setCatalogSyncSettings(settings);
    }
    if (state.contains("unavailable")) model.setCatalogServerUnavailable(flag("unavailable"));
    if (state.contains("busy")) model.setCatalogSyncBusy(flag("busy"));
    if (state.contains("userCode")) {
        std::optional<CatalogAuthorizationStart> start;
        if (!text("userCode").empty()) start = CatalogAuthorizationStart{"device", text("userCode"), "https://catalog/verify", 600, 5, std::nullopt};
        model.setCatalogAuthorization(start);
    }
    if (state.contains("message")) {
        const std::string message = text("message");
        model.setCatalogSyncMessage(message.empty() ? std::nullopt : std::optional(message));
    }
    if (state.contains("history")) {
        std::vector<CatalogSyncHistoryEntry> history;
        // Counts down so the highest id, which also has the latest date, comes first.
        for (int i = state.value("history").toInt(); i >= 1; --i) {
            CatalogSyncHistoryEntry entry;
            entry.id = i;
            entry.event = i % 2 ? "upload" : "status_report";
            entry.records = 12 * i;
            // The entry number is the day of the month, zero-padded: 3 gives "2026-12-03
            // 09:30:00". Counts above 31 would give days that do not exist.
            entry.createdAt = "2026-12-" + std::string(i < 10 ? "0" : "") + std::to_string(i) + " 09:30:00";
            // Only entry 2 carries an error, so a failed row needs a history of at least two.
            if (i == 2) entry.errorCode = "http_503";
            history.push_back(std::move(entry));
        }
        model.setCatalogSyncHistory(std::move(history));
    }
    if (state.contains("answers")) {
        std::vector<ServiceAccessAnswerRecord> answers;
        for (int i = state.value("answers").toInt(); i >= 1; --i) {
            // Each number adds an hour, so higher numbers are later. With 10 answers, numbers 9, 6
            // and 3 are the refused ones.
            answers.push_back({"answer-" + std::to_string(i), kReferenceDate + std::chrono::hours(24 * 9000 + i),
                               i % 2 ? std::vector<std::string>{"status", "queue"} : std::vector<std::string>{"volumes"},
                               i % 3 != 0});
        }
        model.setServiceAccessRecent(std::move(answers));
    }
    if (state.contains("serviceAccess")) model.setServiceAccessEnabled(flag("serviceAccess"));
}

}  // namespace vandrel::test
