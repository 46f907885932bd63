#pragma once
// RetentionDriver: what the archive and storage screen's tests and bench do to a scripted
// model beyond the queue cards' driver: the reservation tree (folders as {id, path}: the name
// is the last part, the lower-cased path its pathLower; keys are path keys, "" the root), its
// marks and errors, the checks, the search's query, results, flag and error, the pending
// reservation operation, and what the screen wrote (the jumped folder, the editor's flag).
#include "sections/FolderTreeFixtures.h"
#include "sections/QueueCardsDriver.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace vandrel::test {

class RetentionDriver : public QueueCardsDriver {
    Q_OBJECT

public:
    Q_INVOKABLE void setChildren(const QString& key, const QVariantList& folders) {
        auto children = scripted().retentionFolderChildren();
        children[key.toStdString()] = scriptedFolders(folders);
        scripted().setRetentionFolderChildren(std::move(children));
    }
    Q_INVOKABLE void setExpanded(const QStringList& ids) { scripted().setRetentionExpandedFolders(textSet(ids)); }
    Q_INVOKABLE void setLoading(const QStringList& keys_) { scripted().setRetentionLoadingPaths(textSet(keys_)); }
    Q_INVOKABLE void setHasMore(const QStringList& keys_) { scripted().setRetentionFolderHasMore(textSet(keys_)); }
    Q_INVOKABLE void setError(const QString& key, const QString& text) {
        auto errors = scripted().retentionFolderErrors();
        errors[key.toStdString()] = text.toStdString();
        scripted().setRetentionFolderErrors(std::move(errors));
    }
    Q_INVOKABLE void setChecked(const QVariantList& folders) {
        AppModel::FolderById checked;
        for (auto& folder : scriptedFolders(folders)) checked.emplace(folder.id, folder);
        scripted().setRetentionSelectedFolders(std::move(checked));
    }
    Q_INVOKABLE QStringList checkedIDs() const {
        QStringList out;
        for (const auto& [id, folder] : scripted().retentionSelectedFolders()) out.push_back(QString::fromStdString(id));
        return out;
    }
    Q_INVOKABLE void setQuery(const QString& text) { scripted().setRetentionSearchQuery(text.toStdString()); }
    Q_INVOKABLE QString query() const { return QString::fromStdString(scripted().retentionSearchQuery()); }
    Q_INVOKABLE void setResults(const QVariantList& folders) { scripted().setRetentionSearchResults(scriptedFolders(folders)); }
    Q_INVOKABLE void setSearchRunning(bool running) { scripted().setRetentionSearchRunning(running); }
    Q_INVOKABLE void setSearchError(const QString& text) {
        scripted().setRetentionSearchError(text.isEmpty() ? std::nullopt : std::optional(text.toStdString()));
    }
    Q_INVOKABLE void setOperationPending(bool pending) { scripted().setReservationOperationPending(pending); }
    Q_INVOKABLE QString jumpedFolder() const {
        const auto& folder = scripted().retentionJumpedFolder();
        return folder ? QString::fromStdString(folder->id) : QString();
    }
    Q_INVOKABLE bool editorShown() const { return scripted().showReservationEditor(); }

};

}  // namespace vandrel::test
