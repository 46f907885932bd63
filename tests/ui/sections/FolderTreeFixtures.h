#pragma once
// Cloud folders for the folder trees' tests, drivers and benches: a folder from its id and
// display path (the name is the last part, pathLower the path lower-cased), also from QML's
// {id, path}; and a set of keys or ids from QML's list.
#include "model/SourceConfiguration.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <set>
#include <string>
#include <vector>

namespace vandrel::test {

inline DropboxSourceFolder fixtureFolder(const QString& id, const QString& path) {
    return {id.toStdString(), path.section('/', -1).toStdString(), path.toStdString(), path.toLower().toStdString()};
}

inline DropboxSourceFolder scriptedFolder(const QVariantMap& map) {
    return fixtureFolder(map.value("id").toString(), map.value("path").toString());
}

inline std::vector<DropboxSourceFolder> scriptedFolders(const QVariantList& folders) {
    std::vector<DropboxSourceFolder> out;
    for (const QVariant& folder : folders) out.push_back(scriptedFolder(folder.toMap()));
    return out;
}

inline std::set<std::string> textSet(const QStringList& values) {
    std::set<std::string> out;
    for (const QString& value : values) out.insert(value.toStdString());
    return out;
}

}  // namespace vandrel::test
