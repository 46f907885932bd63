#pragma once
// The sources screen's fixtures over a scripted model: what a refresh needs (the cloud
// connected, an enabled destination of one track (photo unless named) with an identity, one
// chosen folder).
#include "ui/ScriptedAppModel.h"

namespace vandrel::test {

inline void seedReadyToRefresh(ScriptedAppModel& model, MediaTrack track = MediaTrack::photo) {
    model.setDropboxConnected(true);
    DestinationIdentity identity;
    identity.volumeUUID = "U-1";
    model.setDestinationProfiles({{track, DestinationProfile::makeDefault(track, identity)}});
    SourceConfiguration configuration = model.sourceConfiguration();
    configuration.selectedFolderPaths = {"/Заказы 2026"};
    model.setSourceConfiguration(configuration);
}

} // namespace vandrel::test
