#pragma once
// A list the screens show as a list (the queue, the inventory, archive volumes and folders,
// the history, reservations, catalog search hits): a QAbstractListModel over a
// std::vector<T> that QML binds to by a constant pointer.
//
// assign(rows, now) diffs the new rows against the shown ones by identity (RowFace<T>::id):
// rows that are gone are removed, new rows inserted, rows that moved are moved, and a row
// whose record or derived roles changed gets one dataChanged. It never resets the model, so
// a periodic refresh rebuilds no delegates. Derived roles (values computed from the row and
// the current time, such as a queue row's status word) are computed and compared at each
// assign, so a status that depends on time ends within one refresh.
//
// RowFace<T> gives: `static std::string id(const T&)`, `static const RoleTable<T>& roles()`
// (plain roles), `static const DerivedRoleTable<T>& derived()` (roles computed from the row
// and the time of the last assign) and `static std::uint64_t timeKey(const T&, SystemTime)`,
// a small value that changes exactly when a derived role's value does (so assign compares
// one number per row, not the derived texts). data() computes every role on demand.
// A face may name `using Context = …` (something holding more than the time, such as the
// queue rows' QueueRowContext): derived roles, timeKey and assign then take that context
// instead of the time.
// Identities are unique within one assign (a later duplicate is dropped).
// GUI thread only.
#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QVariant>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <functional>
#include <type_traits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "support/Time.h"

namespace vandrel {

template <class T>
struct Role {
    QByteArray name;
    std::function<QVariant(const T&)> value;
};
template <class T>
using RoleTable = std::vector<Role<T>>;

template <class T>
struct RowFace;

// What derived roles are computed from: RowFace<T>::Context when the face names one, else
// the time of the assign.
template <class T, class = void>
struct RowContextOf {
    using type = SystemTime;
};
template <class T>
struct RowContextOf<T, std::void_t<typename RowFace<T>::Context>> {
    using type = typename RowFace<T>::Context;
};
template <class T>
using RowContext = typename RowContextOf<T>::type;

template <class T>
struct DerivedRole {
    QByteArray name;
    std::function<QVariant(const T&, const RowContext<T>& context)> value;
};
template <class T>
using DerivedRoleTable = std::vector<DerivedRole<T>>;

class RecordListModelBase : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    // Counters of the notifications sent, for tests and benchmarks (a run of rows inserted or
    // removed together is one).
    struct Counts {
        int inserted = 0, removed = 0, moved = 0, changed = 0;
    };
    const Counts& counts() const { return counts_; }

protected:
    Counts counts_;
};

template <class T>
class RecordListModel final : public RecordListModelBase {
public:
    explicit RecordListModel(QObject* parent = nullptr) : RecordListModelBase(parent) {}

    const std::vector<T>& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : int(rows_.size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() < 0 || std::size_t(index.row()) >= rows_.size()) return QVariant();
        const auto& plain = RowFace<T>::roles();
        const int offset = role - Qt::UserRole - 1;
        if (offset < 0) return QVariant();
        if (std::size_t(offset) < plain.size()) return plain[std::size_t(offset)].value(rows_[std::size_t(index.row())]);
        const std::size_t d = std::size_t(offset) - plain.size();
        const auto& derived = RowFace<T>::derived();
        return d < derived.size() ? derived[d].value(rows_[std::size_t(index.row())], assignedAt_) : QVariant();
    }

    QHash<int, QByteArray> roleNames() const override {
        QHash<int, QByteArray> names;
        int role = Qt::UserRole + 1;
        for (const auto& r : RowFace<T>::roles()) names.insert(role++, r.name);
        for (const auto& r : RowFace<T>::derived()) names.insert(role++, r.name);
        return names;
    }

    // Returns whether any row was inserted, removed, moved or changed.
    bool assign(std::vector<T> next, const RowContext<T>& now) {
        assignedAt_ = now;
        const Counts before = counts_;
        // Unique identities, first occurrence kept.
        std::unordered_map<std::string, std::size_t> wanted;
        wanted.reserve(next.size());
        {
            std::size_t kept = 0;
            for (std::size_t i = 0; i < next.size(); ++i) {
                if (!wanted.try_emplace(RowFace<T>::id(next[i]), kept).second) continue;
                if (kept != i) next[kept] = std::move(next[i]);
                ++kept;
            }
            next.resize(kept);
        }

        // 1. Remove rows that are gone, in runs from the back.
        for (std::size_t i = rows_.size(); i > 0;) {
            if (wanted.count(RowFace<T>::id(rows_[i - 1]))) {
                --i;
                continue;
            }
            std::size_t last = i - 1, first = last;
            while (first > 0 && !wanted.count(RowFace<T>::id(rows_[first - 1]))) --first;
            beginRemoveRows(QModelIndex(), int(first), int(last));
            rows_.erase(rows_.begin() + std::ptrdiff_t(first), rows_.begin() + std::ptrdiff_t(last + 1));
            timeKeys_.erase(timeKeys_.begin() + std::ptrdiff_t(first), timeKeys_.begin() + std::ptrdiff_t(last + 1));
            endRemoveRows();
            ++counts_.removed;
            i = first;
        }

        // 2. Walk the new order: keep, move into place, or insert; then compare.
        std::unordered_map<std::string, std::size_t> shown;
        auto rebuildShown = [&] {
            shown.clear();
            for (std::size_t j = 0; j < rows_.size(); ++j) shown[RowFace<T>::id(rows_[j])] = j;
        };
        rebuildShown();
        for (std::size_t i = 0; i < next.size(); ++i) {
            const std::string id = RowFace<T>::id(next[i]);
            const std::uint64_t timeKey = RowFace<T>::timeKey(next[i], now);
            auto at = shown.find(id);
            if (at == shown.end()) {
                // The run of new rows starting here goes in with one insertion (a first fill
                // is one), and the shown positions after it are renumbered once.
                std::vector<std::uint64_t> keys{timeKey};
                std::size_t end = i + 1;
                for (; end < next.size(); ++end) {
                    if (shown.count(RowFace<T>::id(next[end]))) break;
                    keys.push_back(RowFace<T>::timeKey(next[end], now));
                }
                beginInsertRows(QModelIndex(), int(i), int(end - 1));
                rows_.insert(rows_.begin() + std::ptrdiff_t(i), std::make_move_iterator(next.begin() + std::ptrdiff_t(i)),
                             std::make_move_iterator(next.begin() + std::ptrdiff_t(end)));
                timeKeys_.insert(timeKeys_.begin() + std::ptrdiff_t(i), keys.begin(), keys.end());
                endInsertRows();
                ++counts_.inserted;
                renumberShown(shown, i, rows_.size());
                i = end - 1;
                continue;
            }
            if (at->second != i) {
                const std::size_t from = at->second;  // always > i: rows before i are in place
                beginMoveRows(QModelIndex(), int(from), int(from), QModelIndex(), int(i));
                std::rotate(rows_.begin() + std::ptrdiff_t(i), rows_.begin() + std::ptrdiff_t(from),
                            rows_.begin() + std::ptrdiff_t(from + 1));
                std::rotate(timeKeys_.begin() + std::ptrdiff_t(i), timeKeys_.begin() + std::ptrdiff_t(from),
                            timeKeys_.begin() + std::ptrdiff_t(from + 1));
                endMoveRows();
                ++counts_.moved;
                renumberShown(shown, i, from + 1);  // only the rows between moved
            }
            if (!(rows_[i] == next[i]) || timeKeys_[i] != timeKey) {
                rows_[i] = std::move(next[i]);
                timeKeys_[i] = timeKey;
                const QModelIndex changed = index(int(i));
                emit dataChanged(changed, changed);
                ++counts_.changed;
            }
        }
        return counts_.inserted != before.inserted || counts_.removed != before.removed ||
               counts_.moved != before.moved || counts_.changed != before.changed;
    }

    // Replaces the row at `i` by `row` of the same identity, with the time or context of the
    // last assign: one dataChanged when it differs. Returns false, doing nothing, when there
    // is no row at `i` or its identity is not the row's. For a caller that knows the order
    // and the identities unchanged since its last assign.
    bool replaceRow(std::size_t i, T row) {
        if (i >= rows_.size() || RowFace<T>::id(rows_[i]) != RowFace<T>::id(row)) return false;
        const std::uint64_t timeKey = RowFace<T>::timeKey(row, assignedAt_);
        if (rows_[i] == row && timeKeys_[i] == timeKey) return true;
        rows_[i] = std::move(row);
        timeKeys_[i] = timeKey;
        const QModelIndex changed = index(int(i));
        emit dataChanged(changed, changed);
        ++counts_.changed;
        return true;
    }

    // For a caller that keeps the order and the identities itself (no duplicate checked):
    // `rows` inserted before row `at` with one insertion, or `count` rows from `first` removed
    // with one removal. Returns false, doing nothing, when the place is out of range or there
    // is nothing to insert or remove.
    bool insertAt(std::size_t at, std::vector<T> rows) {
        if (at > rows_.size() || rows.empty()) return false;
        std::vector<std::uint64_t> keys;
        keys.reserve(rows.size());
        for (const T& row : rows) keys.push_back(RowFace<T>::timeKey(row, assignedAt_));
        beginInsertRows(QModelIndex(), int(at), int(at + rows.size() - 1));
        rows_.insert(rows_.begin() + std::ptrdiff_t(at), std::make_move_iterator(rows.begin()),
                     std::make_move_iterator(rows.end()));
        timeKeys_.insert(timeKeys_.begin() + std::ptrdiff_t(at), keys.begin(), keys.end());
        endInsertRows();
        ++counts_.inserted;
        return true;
    }
    bool removeAt(std::size_t first, std::size_t count) {
        if (count == 0 || first > rows_.size() || count > rows_.size() - first) return false;
        beginRemoveRows(QModelIndex(), int(first), int(first + count - 1));
        rows_.erase(rows_.begin() + std::ptrdiff_t(first), rows_.begin() + std::ptrdiff_t(first + count));
        timeKeys_.erase(timeKeys_.begin() + std::ptrdiff_t(first), timeKeys_.begin() + std::ptrdiff_t(first + count));
        endRemoveRows();
        ++counts_.removed;
        return true;
    }

private:
    // The shown positions of rows [from, to) written again.
    void renumberShown(std::unordered_map<std::string, std::size_t>& shown, std::size_t from, std::size_t to) {
        for (std::size_t j = from; j < to; ++j) shown[RowFace<T>::id(rows_[j])] = j;
    }

    std::vector<T> rows_;
    std::vector<std::uint64_t> timeKeys_;
    RowContext<T> assignedAt_{};
};

}  // namespace vandrel
