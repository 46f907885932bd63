#include "ui/screens/CatalogRowModel.h"

#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <iterator>

namespace vandrel {

namespace {

enum Role {
    kKind = Qt::UserRole + 1,
    kRowId,
    kDepth,
    kTitle,
    kTitleColor,
    kDetail,
    kTrailing,
    kState,
    kStateColor,
    kDotColor,
    kSymbolColor,
    kOpen,
    kMounted,
    kRevealed,
    kFlag,
    kInCard,
    kCardBottom,
    kTone,
    kVolumeUUID,
    kRootPath,
    kPath,
    kAbsolutePath,
    kLines,
    kPresenter,
};

QString rowText(const std::string& text) { return QString::fromStdString(text); }

QVariantList rowLines(const CatalogRow& row, QObject* presenter) {
    QVariantList out;
    for (const CatalogRowLine& line : row.lines) {
        out.push_back(QVariantMap{{"lineId", rowText(line.id)},
                                  {"text", rowText(line.text)},
                                  {"detail", rowText(line.detail)},
                                  {"detailColor", rowText(line.detailColor)},
                                  {"tooltip", rowText(line.tooltip)},
                                  {"enabled", line.enabled},
                                  {"owner", rowText(row.title)},
                                  {"presenter", QVariant::fromValue(presenter)}});
    }
    return out;
}

}  // namespace

CatalogRowModel::CatalogRowModel(QObject* parent) : QAbstractListModel(parent) {}

int CatalogRowModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant CatalogRowModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || std::size_t(index.row()) >= rows_.size()) return {};
    const CatalogRow& r = rows_[std::size_t(index.row())];
    switch (role) {
        case kKind: return rowText(std::string(rawValue(r.kind)));
        case kRowId: return rowText(r.id);
        case kDepth: return r.depth;
        case kTitle: return rowText(r.title);
        case kTitleColor: return rowText(r.titleColor);
        case kDetail: return rowText(r.detail);
        case kTrailing: return rowText(r.trailing);
        case kState: return rowText(r.state);
        case kStateColor: return rowText(r.stateColor);
        case kDotColor: return rowText(r.dotColor);
        case kSymbolColor: return rowText(r.symbolColor);
        case kOpen: return r.open;
        case kMounted: return r.mounted;
        case kRevealed: return r.revealed;
        case kFlag: return r.flag;
        case kInCard: return r.inCard;
        case kCardBottom: return r.cardBottom;
        case kTone: return rowText(r.tone);
        case kVolumeUUID: return rowText(r.volumeUUID);
        case kRootPath: return rowText(r.rootPath);
        case kPath: return rowText(r.path);
        case kAbsolutePath: return rowText(r.absolutePath);
        case kLines: return rowLines(r, parent());
        case kPresenter: return QVariant::fromValue(parent());
        default: return {};
    }
}

QHash<int, QByteArray> CatalogRowModel::roleNames() const {
    return {{kKind, "kind"},           {kRowId, "rowId"},         {kDepth, "depth"},
            {kTitle, "title"},         {kTitleColor, "titleColor"}, {kDetail, "detail"},
            {kTrailing, "trailing"},   {kState, "stateText"},         {kStateColor, "stateColor"},
            {kDotColor, "dotColor"},   {kSymbolColor, "symbolColor"}, {kOpen, "open"},
            {kMounted, "mounted"},     {kRevealed, "revealed"},   {kFlag, "flag"},
            {kInCard, "inCard"},       {kCardBottom, "cardBottom"}, {kTone, "tone"},
            {kVolumeUUID, "volumeUUID"}, {kRootPath, "rootPath"}, {kPath, "path"},
            {kAbsolutePath, "absolutePath"}, {kLines, "lines"}, {kPresenter, "presenter"}};
}

bool CatalogRowModel::assign(std::vector<CatalogRow> next) {
    bool notified = false;
    // The common head and tail by identity.
    std::size_t head = 0;
    while (head < rows_.size() && head < next.size() && rows_[head].id == next[head].id) ++head;
    std::size_t tail = 0;
    while (tail < rows_.size() - head && tail < next.size() - head &&
           rows_[rows_.size() - 1 - tail].id == next[next.size() - 1 - tail].id)
        ++tail;
    // One dataChanged per run of changed rows.
    const auto changedIn = [&](std::size_t shownFrom, std::size_t nextFrom, std::size_t count) {
        std::size_t runStart = 0;
        bool inRun = false;
        for (std::size_t i = 0; i <= count; ++i) {
            const bool changed = i < count && !(rows_[shownFrom + i] == next[nextFrom + i]);
            if (changed) {
                rows_[shownFrom + i] = std::move(next[nextFrom + i]);
                if (!inRun) runStart = i;
                inRun = true;
            } else if (inRun) {
                emit dataChanged(index(int(shownFrom + runStart)), index(int(shownFrom + i - 1)));
                notified = true;
                inRun = false;
            }
        }
    };
    changedIn(0, 0, head);
    changedIn(rows_.size() - tail, next.size() - tail, tail);
    const std::size_t removed = rows_.size() - head - tail;
    if (removed > 0) {
        beginRemoveRows(QModelIndex(), int(head), int(head + removed - 1));
        rows_.erase(rows_.begin() + std::ptrdiff_t(head), rows_.begin() + std::ptrdiff_t(head + removed));
        endRemoveRows();
        notified = true;
    }
    const std::size_t inserted = next.size() - head - tail;
    if (inserted > 0) {
        beginInsertRows(QModelIndex(), int(head), int(head + inserted - 1));
        rows_.insert(rows_.begin() + std::ptrdiff_t(head), std::make_move_iterator(next.begin() + std::ptrdiff_t(head)),
                     std::make_move_iterator(next.begin() + std::ptrdiff_t(head + inserted)));
        endInsertRows();
        notified = true;
    }
    return notified;
}

int CatalogRowModel::indexOf(const std::string& id) const {
    const auto it = std::find_if(rows_.begin(), rows_.end(), [&](const CatalogRow& r) { return r.id == id; });
    return it == rows_.end() ? -1 : int(it - rows_.begin());
}

}  // namespace vandrel
