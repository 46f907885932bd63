/*
 * Turns a wizard phase into its fixed text, spelled exactly like the enumerator.
 */
#include "app_model/DualAcceptanceFields.h"

namespace vandrel::dual_acceptance_fields {

std::string_view rawValue(DualVolumeAcceptancePhase phase) {
    switch (phase) {
        case DualVolumeAcceptancePhase::selectDestinations:
            return "selectDestinations";
        case DualVolumeAcceptancePhase::selectFixtures:
            return "selectFixtures";
        case DualVolumeAcceptancePhase::readyForConfirmation:
            return "readyForConfirmation";
        case DualVolumeAcceptancePhase::running:
            return "running";
        case DualVolumeAcceptancePhase::passed:
            return "passed";
        case DualVolumeAcceptancePhase::failed:
            return "failed";
    }
    // Reached only by a value outside the enumeration, such as one cast from an integer; each
    // named phase has returned above.
    return "";
}

}  // namespace vandrel::dual_acceptance_fields
