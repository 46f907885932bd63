/*
 * Feeds the section sidebar from a followed AppModel. Model signals lead to refreshCounters or
 * refreshSelection, which copy values into the presenter's own fields and signal QML only on a
 * change; the getters then read those fields, not the model. Rows, counters and the selected index
 * share one numbering, the position in kAllSidebarSections, so that order must stay the same for
 * all three. A click travels the other way: select() writes to the model, and selection_ changes
 * only when the model's signal comes back.
 */
#include "ui/sections/SectionSidebarPresenter.h"

#include <QVariantMap>

#include "app_model/AppModel.h"
#include "ui/sections/QmlText.h"
#include "ui/sections/SectionDerivations.h"
#include "ui/sections/SectionSources.h"
#include "ui/sections/SidebarSections.h"
#include "ui/shell/ChangedValue.h"

namespace vandrel {

namespace {

// A count of 3 gives "3"; 0 and negative counts give an empty string, which stands for no counter.
QString counterText(std::int64_t count) { return count > 0 ? QString::number(count) : QString(); }

}  // namespace

SectionSidebarPresenter::SectionSidebarPresenter(QObject* parent) : QObject(parent) {}

QObject* SectionSidebarPresenter::model() const { return model_.data(); }

void SectionSidebarPresenter::setModel(QObject* model) { setAppModel(qobject_cast<AppModel*>(model)); }

void SectionSidebarPresenter::setAppModel(AppModel* model) {
    if (model_ == model) return;
    // Drops the old model's connections first; otherwise it would go on triggering refreshes after
    // the switch.
    if (model_) disconnect(model_, nullptr, this, nullptr);
    model_ = model;
    if (model_) {
        for (auto signal : {&AppModel::queueChanged, &AppModel::recoveryChanged})
            connect(model_, signal, this, &SectionSidebarPresenter::refreshCounters);
        connect(model_, &AppModel::selectionChanged, this, &SectionSidebarPresenter::refreshSelection);
        // QPointer is already null when destroyed is emitted, so both refreshes take their
        // no-model branch and do not touch the dying object.
        connect(model_, &QObject::destroyed, this, [this] {
            refreshCounters();
            refreshSelection();
        });
        const std::string version = model_->appVersionString(), build = model_->appBuildString();
        versionLine_ = QString::fromStdString("Версия " + version + " · сборка " + build);
        versionAccessibleName_ = QString::fromStdString("Версия приложения " + version + ", сборка " + build);
    } else {
        versionLine_.clear();
        versionAccessibleName_.clear();
    }
    emit modelChanged();
    refreshCounters();
    refreshSelection();
}

QVariantList SectionSidebarPresenter::groups() {
    QVariantList out;
    for (SidebarGroup group : kSidebarGroups) {
        QVariantList rows;
        for (std::size_t i = 0; i < kAllSidebarSections.size(); ++i) {
            const SidebarSection section = kAllSidebarSections[i];
            if (sidebarGroup(section) != group) continue;
            // The index is the position in the whole list, not within the group, because select()
            // and counters() count that way.
            rows.push_back(QVariantMap{{"index", int(i)},
                                       {"title", qmlText(rawValue(section))},
                                       {"symbol", qmlText(sidebarSymbol(section))},
                                       {"digit", sidebarShortcutDigit(section)},
                                       {"warningCounter", section == SidebarSection::history}});
        }
        out.push_back(QVariantMap{{"title", qmlText(sidebarGroupTitle(group))}, {"rows", rows}});
    }
    return out;
}

QStringList SectionSidebarPresenter::counters() const {
    QStringList out;
    for (SidebarSection section : kAllSidebarSections) {
        // Sections without a counter still push an empty string, which keeps each text at its
        // section's index.
        if (section == SidebarSection::queue) out.push_back(counterText(queueCount_));
        else if (section == SidebarSection::history) out.push_back(counterText(historyCount_));
        else out.push_back(QString());
    }
    return out;
}

int SectionSidebarPresenter::selectedIndex() const {
    if (!selection_) return -1;
    for (std::size_t i = 0; i < kAllSidebarSections.size(); ++i)
        if (kAllSidebarSections[i] == *selection_) return int(i);
    return -1;
}

QString SectionSidebarPresenter::screenSource() const { return sectionScreenSource(selection_); }

QString SectionSidebarPresenter::screenTitle() const {
    return qmlText(rawValue(selection_.value_or(SidebarSection::overview)));
}

void SectionSidebarPresenter::select(int index) {
    if (!model_ || index < 0 || index >= int(kAllSidebarSections.size())) return;
    model_->setSelection(kAllSidebarSections[std::size_t(index)]);
}

void SectionSidebarPresenter::refreshCounters() {
    std::int64_t queue = 0, history = 0;
    if (model_) {
        queue = remainingVideoQueueCount(model_->queue());
        history = model_->recovery().needsAttention;
    }
    // The single | is deliberate: || would skip the second assignment when the first value changed
    // and leave historyCount_ stale. Two changes at once still give one signal.
    if (assignChanged(queueCount_, queue) | assignChanged(historyCount_, history)) emit countersChanged();
}

void SectionSidebarPresenter::refreshSelection() {
    if (assignChanged(selection_, model_ ? model_->selection() : std::optional<SidebarSection>()))
        emit selectionChanged();
}

}  // namespace vandrel
