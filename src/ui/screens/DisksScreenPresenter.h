#pragma once
// DisksScreenPresenter: everything the disks screen shows and does, from the model through
// DisksDerivations: the two banners, the write target of each track, the cards of the active
// disks and the rows of the retired ones (two list models diffed by the disk's UUID, so a
// republished list rebuilds only the cards that changed).
//
// It follows the change signals of every model property the derivations read and recomputes
// at once; `changed` is emitted only when something outside the two lists differs. A card is
// computed again only when its disk or its facts (CompanyDiskCardFacts) differ from those it
// was computed from; the others are kept. Each
// recompute also asks a worker (the model's long-work pool) for the occupancy of the
// connected disks: the volume mounted now under each disk's UUID, read only when that path's
// volume carries the UUID, free by the important-usage value (else the file system's free
// size, else 0). One read at a time: recomputes while a read runs ask for one more, started
// when it answers, so the newest answer shows the newest mounted set and a volume that blocks
// its reads holds one worker, not one per recompute. A card has no occupancy row until an
// answer has come. A volume read that blocks never holds the GUI thread.
//
// Commands do nothing without a model, and nothing while the control they stand for is
// disabled. The drive wizard opens through the shell's `driveWizard` property (written by
// name) after the model's presets are written. GUI thread only; the model and the shell
// are not owned and may go away.
#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app_model/RecordListModel.h"
#include "platform/VolumeInfo.h"
#include "ui/screens/DisksDerivations.h"

namespace vandrel {

class AppModel;

// What one read of the connected disks' volumes found: the occupancy of each disk whose
// volume answered, and the mount point of each disk mounted now.
struct VolumeSpaceRead {
    std::map<std::string, VolumeSpace> spaces;
    std::map<std::string, std::string> mountPaths;
};
// Blocking. For each UUID: the volume mounted now under it (none: nothing), its resource
// values (unreadable, another volume's UUID, or no positive total: no occupancy), free from
// the important-usage value when it is at least 1, else the file system's free size, else 0.
VolumeSpaceRead readVolumeSpaces(platform::VolumeInfo& volumes, const std::vector<std::string>& volumeUUIDs);

class DisksScreenPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QObject* shell READ shell WRITE setShell NOTIFY shellChanged)
    Q_PROPERTY(bool unknownVisible READ unknownVisible NOTIFY changed)
    Q_PROPERTY(QString unknownDetail READ unknownDetail NOTIFY changed)
    Q_PROPERTY(bool unknownExfat READ unknownExfat NOTIFY changed)
    Q_PROPERTY(bool changedVisible READ changedVisible NOTIFY changed)
    Q_PROPERTY(QString changedTitle READ changedTitle NOTIFY changed)
    Q_PROPERTY(QString changedDetail READ changedDetail NOTIFY changed)
    Q_PROPERTY(bool retargetEnabled READ retargetEnabled NOTIFY changed)
    Q_PROPERTY(bool checkCopyEnabled READ checkCopyEnabled NOTIFY changed)
    Q_PROPERTY(bool commitEnabled READ commitEnabled NOTIFY changed)
    // One map per tile: title, value, tone (a colour token's name); empty: no result group.
    Q_PROPERTY(QVariantList changedResult READ changedResult NOTIFY changed)
    // Photo, then video; one map per row (see writeTargetMap in the .cpp for the keys).
    Q_PROPERTY(QVariantList writeTargets READ writeTargets NOTIFY changed)
    Q_PROPERTY(int activeCount READ activeCount NOTIFY changed)
    Q_PROPERTY(int retiredCount READ retiredCount NOTIFY changed)
    Q_PROPERTY(QAbstractListModel* cards READ cards CONSTANT)
    Q_PROPERTY(QAbstractListModel* retired READ retired CONSTANT)

public:
    explicit DisksScreenPresenter(QObject* parent = nullptr);
    ~DisksScreenPresenter() override;

    QObject* model() const;
    void setModel(QObject* model);
    void setAppModel(AppModel* model);
    QObject* shell() const { return shell_; }
    void setShell(QObject* shell);

    bool unknownVisible() const { return view_.unknown.has_value(); }
    QString unknownDetail() const { return view_.unknown ? q(view_.unknown->detail) : QString(); }
    bool unknownExfat() const { return view_.unknown && view_.unknown->exfat; }
    bool changedVisible() const { return view_.changed.has_value(); }
    QString changedTitle() const { return view_.changed ? q(view_.changed->title) : QString(); }
    QString changedDetail() const { return view_.changed ? q(view_.changed->detail) : QString(); }
    bool retargetEnabled() const { return view_.changed && view_.changed->retargetEnabled; }
    bool checkCopyEnabled() const { return view_.changed && view_.changed->checkEnabled; }
    bool commitEnabled() const { return view_.changed && view_.changed->commitEnabled; }
    QVariantList changedResult() const;
    QVariantList writeTargets() const;
    int activeCount() const { return view_.activeCount; }
    int retiredCount() const { return view_.retiredCount; }
    QAbstractListModel* cards() const;
    QAbstractListModel* retired() const;
    // How many recomputes published a change, and how many occupancy reads were started.
    int publishCount() const { return publishCount_; }
    int volumeReadCount() const { return volumeReadCount_; }
    // How many cards were computed (not kept from an earlier recompute).
    int cardComputeCount() const { return cardComputeCount_; }
    const std::vector<CompanyDiskCardView>& cardRows() const;
    const std::vector<RetiredDiskRow>& retiredRows() const;

    // Each showing of the screen: with an engine the disk catalog and the project locations
    // reloaded (two independent tasks), the mounted set read on a worker and written, and the
    // catalog status report started.
    Q_INVOKABLE void appear();
    // "Подключить новый диск…": no intent, then the wizard.
    Q_INVOKABLE void openNewDiskWizard();
    // An answer of the unknown-disk banner: "newEmpty", "existing" or "replacement".
    Q_INVOKABLE void answerUnknownDisk(const QString& intent);
    // "Не спрашивать про этот диск".
    Q_INVOKABLE void dismissUnknownDisk();
    // The changed-disk banner's buttons.
    Q_INVOKABLE void retargetQueue();
    Q_INVOKABLE void checkReplacementCopy();
    Q_INVOKABLE void cancelRetarget();
    Q_INVOKABLE void commitReplacement();
    // A write-target row's buttons, by the track's raw value.
    Q_INVOKABLE void quickCheck(const QString& track);
    Q_INVOKABLE void fullScan(const QString& track);
    Q_INVOKABLE void openTrackWizard(const QString& track);
    // A card: content 0 photo, 1 video, 2 finals.
    Q_INVOKABLE void setContent(const QString& volumeUUID, int content, bool on);
    Q_INVOKABLE void editStickerNumber(const QString& volumeUUID, const QString& text);
    Q_INVOKABLE void editStickerContents(const QString& volumeUUID, const QString& text);
    Q_INVOKABLE void saveSticker(const QString& volumeUUID);
    Q_INVOKABLE void openDisk(const QString& volumeUUID);
    // A retired row's "Отметить диск как выбывший…".
    Q_INVOKABLE void retire(const QString& volumeUUID);
    // The filled part of a card's occupancy bar `width` pixels wide (occupancyFillWidth).
    Q_INVOKABLE static double occupancyFillWidth(double width, double fraction);

signals:
    void modelChanged();
    void shellChanged();
    void changed();

private:
    struct View {
        std::optional<UnknownDiskBanner> unknown;
        std::optional<ChangedDiskBanner> changed;
        std::vector<WriteTargetRow> targets;
        int activeCount = 0;
        int retiredCount = 0;
        bool operator==(const View&) const = default;
    };
    // A card with the disk and facts it was computed from.
    struct KeptCard {
        CompanyDisk disk;
        CompanyDiskCardFacts facts;
        CompanyDiskCardView card;
    };
    static QString q(const std::string& text) { return QString::fromStdString(text); }
    void recompute();
    void rebuild();
    void requestVolumeSpaces();
    void applyVolumeSpaces(std::uint64_t modelGeneration, VolumeSpaceRead read);
    // The model's values the two lists are made of, as last ordered.
    struct ListSources {
        std::vector<ArchiveVolumeSnapshot> local;
        std::vector<SharedCatalogVolume> shared;
        std::set<std::string> replaced;
        std::set<std::string> mounted;
        std::map<MediaTrack, DestinationProfile> profiles;
        bool sameAs(const AppModel& m) const;
    };
    // Orders the lists again when their sources changed; returns whether it did.
    bool orderLists();
    // Computes the cards of the active disks whose disk or facts changed and keeps the others
    // (dropping those of disks gone when the lists changed); returns the positions in the
    // active list of the cards computed.
    std::vector<std::size_t> updateCards(bool listsChanged);
    const CompanyDisk* activeDisk(const QString& id) const;
    const CompanyDiskCardView* cardOf(const QString& id) const;
    void openWizard(std::optional<MediaTrack> track);
    std::shared_ptr<platform::VolumeInfo> volumes() const;

    QPointer<AppModel> model_;
    QPointer<QObject> shell_;
    View view_;
    DiskLists lists_;
    std::optional<ListSources> listSources_;
    RecordListModel<CompanyDiskCardView>* cards_ = nullptr;         // owned as a child
    RecordListModel<RetiredDiskRow>* retired_ = nullptr;
    std::unordered_map<std::string, KeptCard> keptCards_;
    std::map<std::string, VolumeSpace> spaces_;
    std::map<std::string, std::string> mountPaths_;
    bool reading_ = false;    // a read of the volumes runs
    bool readAgain_ = false;  // and another was asked for meanwhile
    std::uint64_t modelGeneration_ = 0;  // counts the models followed
    int publishCount_ = 0;
    int volumeReadCount_ = 0;
    int cardComputeCount_ = 0;
};

}  // namespace vandrel
