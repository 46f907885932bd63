#pragma once
// The live dual-volume acceptance: two cloud files the manager chose, a photo and a video
// fixture, downloaded at the same time, each onto the test folder of its track and each
// through the full download acceptance (one forced range interruption, resume, checks of
// size, content hash and volume), and one report in the isolated profile database.
//
// Bounded and read-only: the cloud is read through the read-only client only (one metadata
// request per fixture, ranged downloads); nothing happens without the confirmation flag;
// the fixtures' paths, tracks and sizes are checked before anything is written; checkpoints
// and the report go to the profile database, never the application's; files are written
// only below the hidden acceptance folder of each test folder; no token, file id or volume
// UUID reaches the report.
//
// Tracks run on their own threads sharing one worker gate (at most two workers, one per
// track and per volume), one concurrency probe, one destination coordinator and the
// profile store. The first failure of either track stops the other (the run's cancel
// reaches the gate, the engine and the client's request in flight), both are joined, and
// that first failure is thrown; no report is stored then and nothing written is deleted.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "acceptance/DownloadAcceptance.h"
#include "acceptance/DualVolumeDoubles.h"
#include "acceptance/DualVolumeRecords.h"
#include "destinations/TrackWorkerGate.h"
#include "model/DestinationIdentity.h"
#include "platform/VolumeInfo.h"

namespace vandrel {

class DestinationCoordinator;

using DualVolumeFixtures = std::map<MediaTrack, DualVolumeFixtureMetadata>;
using DualVolumeDestinations = std::map<MediaTrack, DestinationIdentity>;

// How a live run reaches the cloud, the disks and its database. Defaults: the configured
// endpoints on the shared session, the running system's volumes, the live profile
// (DualVolumeAcceptanceProfileStore::liveProfileURL), the system clock, ffprobe.
struct LiveDualVolumeParts {
    DropboxClientOptions client;  // its cancel is replaced by the run's own
    CancelToken cancel;           // the caller's: stops both tracks
    platform::VolumeInfo* volumes = nullptr;
    std::optional<std::filesystem::path> profileURL;
    std::shared_ptr<Clock> clock;
    PlayabilityProbeSettings probe;
};

// The run folder of one track: "dual-" + the track's raw value + "-" + the first 16
// characters of acceptanceSHA256Hex(id + ":" + rev). The same fixture revision always
// gets the same folder, so a repeated run resumes its durable partial file.
std::string liveTrackRunName(MediaTrack track, const DualVolumeFixtureMetadata& fixture);

// The transfer record one track hands to the download acceptance (job
// "dual-acceptance:<track>", project "dual-acceptance", the fixture with no namespace,
// relative path "<track>-fixture/<last component>", profile "acceptance:<track>").
PendingTransfer liveTrackTransfer(MediaTrack track, const DualVolumeFixtureMetadata& fixture,
                                  const DestinationIdentity& destination);

// validateDualVolumeFixtureRequest, then both entries' metadata read at once (no
// namespace; a client with `accessToken` and no renewal, so an expired token fails), then
// makeDualVolumeFixtureMetadata for photo and for video. Failures are taken photo first:
// a failed photo read cancels the video's and its error is thrown once both ended; a failed
// video read leaves the photo's to end on its own and is thrown only when that succeeded.
DualVolumeFixtures fetchDualVolumeFixtureMetadata(const std::string& photoPath, const std::string& videoPath,
                                                  std::int64_t maximumFixtureBytes, const std::string& accessToken,
                                                  const DropboxClientOptions& client = {});

// The facts of the folder the manager picked for `track`; writes nothing. The folder's
// volume must carry the identity's UUID and be mounted at its expectedMountPoint, else
// wrongVolume; writable = not read-only (unknown counts as not) and the folder writable;
// free bytes as DestinationCoordinator::freeBytes. The file layer's errors pass unchanged.
AcceptanceDestinationPreflight makeAcceptanceDestinationPreflight(MediaTrack track, const DestinationIdentity& identity,
                                                                  const std::filesystem::path& folder,
                                                                  platform::VolumeInfo& volumes = platform::VolumeInfo::system());

// One track of a run: its destination and fixture (destinationMissing without either),
// the gate for the track and the destination's UUID (cancellation passes, nothing
// released), the probe entered, the download acceptance in the track's run folder with the
// track's journal on the store. A verified fixture an earlier run left in that folder is
// first moved aside to a free name beside it, never deleted. The probe is left and the
// gate given back before the track's report or error is returned.
AcceptanceReport runLiveTrackAcceptance(MediaTrack track, const DualVolumeDestinations& destinations,
                                        const DualVolumeFixtures& fixtures, TrackWorkerGate& gate,
                                        SimulatedConcurrencyProbe& probe, const std::string& accessToken,
                                        DestinationCoordinator& coordinator, DualVolumeAcceptanceProfileStore& store,
                                        const DownloadAcceptanceParts& parts = {});

// The run, in order: confirmationRequired without the flag (nothing read, made or
// written); the fixtures' metadata; a destination for photo, then for video
// (destinationMissing); the profile database opened and migrated; both tracks at once
// (failures taken photo first, as for the metadata reads); the
// report ("passed" when both track reports passed) saved in the profile database and
// returned. The notes and verdicts are those of the live mode.
DualVolumeAcceptanceReport runLiveDualVolumeAcceptance(const std::string& photoPath, const std::string& videoPath,
                                                       std::int64_t maximumFixtureBytes, const std::string& accessToken,
                                                       const DualVolumeDestinations& destinations, bool confirmed,
                                                       const LiveDualVolumeParts& parts = {});

// The five notes of every live report, in order.
const std::vector<std::string>& liveDualVolumeReportNotes();

}  // namespace vandrel
