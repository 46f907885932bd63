/*
 * Turns a caught error into a domain and code by rethrowing it and letting the catch clauses
 * identify its type. Some types supply their own domain and code, enumerations go through one
 * helper that adds the program's prefix to a name and takes the code from the kind, and plain
 * error values go through another with a fixed code. It keeps no state, and an unrecognized type
 * gives no result.
 */
#include "engine/ErrorDomainAndCode.h"

#include "acceptance/DownloadAcceptance.h"
#include "acceptance/DualVolumeRecords.h"
#include "cloud/DropboxErrors.h"
#include "cloud/KeychainTokenStore.h"
#include "destinations/VolumeRename.h"
#include "engine/EngineSupport.h"
#include "engine/PhysicalAcceptanceProbe.h"
#include "model/CatalogSyncError.h"
#include "model/DisplayTexts.h"
#include "model/MediaTrack.h"
#include "model/QueueRecords.h"
#include "model/TransferContracts.h"
#include "platform/CocoaFileError.h"
#include "platform/FileSystemError.h"
#include "platform/LoopImage.h"
#include "platform/UDisks2.h"
#include "reconcile/InventoryService.h"
#include "reconcile/LocalArchiveCatalogError.h"
#include "store/StoreError.h"
#include "support/Cancel.h"
#include "support/Json.h"
#include "support/StreamingMemory.h"
#include "support/UrlError.h"
#include "transfer/GlobalBandwidthLimiter.h"
#include "transfer/TransferControl.h"

namespace vandrel {

namespace {

// Works for any error type whose kind() converts to an integer. The code is the enumerator's
// number, so the third case of a Kind counted from 0 reports 2, and reordering or inserting cases
// changes the codes that scripts read. The name is passed as text, so renaming a class does not
// change its reported domain by itself.
template <typename Error>
ErrorDomainAndCode enumeration(const char* name, const Error& error) {
    return {std::string("Vandrel.") + name, static_cast<long long>(error.kind())};
}

// These types have no case to number, so only the domain tells them apart.
ErrorDomainAndCode value(const char* name) { return {std::string("Vandrel.") + name, 1}; }

}  // namespace

std::optional<ErrorDomainAndCode> errorDomainAndCode(const std::exception_ptr& error) {
    // Rethrowing a null exception pointer is not allowed, so an absent error has to be answered
    // before the try.
    if (!error) return std::nullopt;
    try {
        // The rethrow recovers the error's real type. Clauses are tried from top to bottom and the
        // first match wins, so a clause for a derived type must stand above one for its base, or
        // it would never be reached.
        std::rethrow_exception(error);
    }
    // Platform errors.
    catch (const FileSystemError& e) {
        return ErrorDomainAndCode{std::string(e.domain()), e.code()};
    } catch (const CocoaFileError& e) {
        return ErrorDomainAndCode{std::string(e.domain()), e.codeValue()};
    } catch (const KeychainError& e) {
        return ErrorDomainAndCode{std::string(e.domain()), e.code()};
    } catch (const UrlError& e) {
        // The domain is written out here, and only the code comes from the error.
        return ErrorDomainAndCode{"NSURLErrorDomain", e.code()};
    }
    // The program's own enumerations.
    catch (const AcceptanceError& e) {
        // Unlike the enumerations below, this one supplies both parts itself, so its numbering is
        // not decided here.
        return ErrorDomainAndCode{std::string(e.domain()), e.code()};
    } catch (const StoreError& e) {
        return enumeration("StoreError", e);
    } catch (const TransferEngineError& e) {
        return enumeration("TransferEngineError", e);
    } catch (const MultiDestinationError& e) {
        return enumeration("MultiDestinationError", e);
    } catch (const DualVolumeAcceptanceError& e) {
        return enumeration("DualVolumeAcceptanceError", e);
    } catch (const PhysicalAcceptanceError& e) {
        return enumeration("PhysicalAcceptanceError", e);
    } catch (const TransferControlError& e) {
        return enumeration("TransferControlError", e);
    } catch (const CatalogSyncError& e) {
        return enumeration("CatalogSyncError", e);
    } catch (const InventoryError& e) {
        return enumeration("InventoryError", e);
    } catch (const QueuePreparationError& e) {
        return enumeration("QueuePreparationError", e);
    } catch (const SafetyGateError& e) {
        return enumeration("SafetyGateError", e);
    } catch (const DropboxPathValidationError& e) {
        return enumeration("DropboxPathValidationError", e);
    } catch (const DropboxEndpointPolicyError& e) {
        return enumeration("DropboxEndpointPolicyError", e);
    } catch (const LocalArchiveCatalogError& e) {
        return enumeration("LocalArchiveCatalogError", e);
    } catch (const VolumeRenameError& e) {
        return enumeration("VolumeRenameError", e);
    } catch (const StreamingRAMBudgetError& e) {
        return enumeration("StreamingRAMBudgetError", e);
    } catch (const BandwidthLimitError& e) {
        return enumeration("BandwidthLimitError", e);
    } catch (const platform::UDisks2Error& e) {
        return enumeration("UDisks2Error", e);
    }
    // The program's own error values.
    catch (const DropboxAPIError&) {
        return value("DropboxAPIError");
    } catch (const DropboxNetworkError&) {
        return value("DropboxNetworkError");
    } catch (const DropboxCursorReset&) {
        // The name carries its enclosing scope, giving the domain
        // "Vandrel.DropboxClient.CursorReset".
        return value("DropboxClient.CursorReset");
    } catch (const DestinationSnapshotUnavailableError&) {
        return value("DestinationSnapshotUnavailableError");
    } catch (const CancelledError&) {
        return value("CancelledError");
    } catch (const JsonError&) {
        return value("JsonError");
    } catch (const platform::LoopImageError&) {
        return value("LoopImageError");
    } catch (...) {
    }
    // Reached only after the catch-all has swallowed an error no clause above names, including one
    // that is not a std::exception. The caller thus gets an empty result and not the original
    // error thrown again.
    return std::nullopt;
}

}  // namespace vandrel
