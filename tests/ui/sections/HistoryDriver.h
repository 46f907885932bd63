#pragma once
// HistoryDriver: what the history screen's QML tests do to the sections' scripted model:
// publish its journal from plain QML values.
#include <QObject>
#include <QVariantList>
#include <QVariantMap>

#include "sidebar/SidebarModelDriver.h"

namespace vandrel::test {

class HistoryDriver : public QObject {
    Q_OBJECT

public:
    explicit HistoryDriver(SidebarModelDriver& models) : models_(models) {}

    // Rows {id, jobID, fileID, event, timestamp, bytes, reason}; absent optionals stay absent.
    Q_INVOKABLE void setHistory(const QVariantList& rows) {
        std::vector<HistoryRow> history;
        for (const QVariant& entry : rows) {
            const QVariantMap map = entry.toMap();
            HistoryRow row;
            row.id = map.value("id").toLongLong();
            row.jobID = map.value("jobID").toString().toStdString();
            if (map.contains("fileID")) row.fileID = map.value("fileID").toString().toStdString();
            row.event = map.value("event").toString().toStdString();
            row.timestamp = map.value("timestamp", "2026-12-15 10:00:00").toString().toStdString();
            if (map.contains("bytes")) row.bytes = map.value("bytes").toLongLong();
            if (map.contains("reason")) row.reason = map.value("reason").toString().toStdString();
            history.push_back(std::move(row));
        }
        models_.scripted().setHistory(std::move(history));
    }

private:
    SidebarModelDriver& models_;
};

}  // namespace vandrel::test
