// Cloud folder and account pass-throughs for the source picker, the reservation screens and
// the command-line checks. Each reads the token once, builds a client for the one call and
// forwards it: no caching, no retry, no translation of results or errors. A token refused
// by the service (401) is final, since the client has no way to a renewed one.
#include "engine/VandrelCore.h"

namespace vandrel {

DropboxClient VandrelCore::clientWithTokenReadOnce(const CancelToken& cancel) {
    std::string token = refreshDropboxToken(false);
    DropboxClientOptions options;
    options.session = parts_.session;
    options.endpoints = endpoints_;
    options.clock = parts_.clock;
    options.cancel = cancel;
    return DropboxClient([token = std::move(token)] { return token; }, nullptr, std::move(options));
}

std::vector<DropboxSourceFolder> VandrelCore::listDropboxFolders() {
    return clientWithTokenReadOnce().listSubfolders("");
}

DropboxFolderPage VandrelCore::listDropboxFolderPage(const std::string& path, const std::optional<std::string>& cursor,
                                                     std::int64_t limit, const CancelToken& cancel) {
    return clientWithTokenReadOnce(cancel).listSubfoldersPage(path, cursor, limit, std::nullopt);
}

std::vector<DropboxSourceFolder> VandrelCore::searchDropboxFolders(const std::string& query, std::int64_t maxResults,
                                                                   const CancelToken& cancel) {
    return clientWithTokenReadOnce(cancel).searchFolders(query, maxResults, std::nullopt);
}

std::optional<DropboxSourceFolder> VandrelCore::lookupDropboxFolder(const std::string& path, const CancelToken& cancel) {
    return clientWithTokenReadOnce(cancel).folderMetadata(path, std::nullopt);
}

DropboxAccountIdentity VandrelCore::fetchDropboxAccount() { return clientWithTokenReadOnce().currentAccount(); }

std::int64_t VandrelCore::listFileRequests() {
    return static_cast<std::int64_t>(clientWithTokenReadOnce().listFileRequests().size());
}

}  // namespace vandrel
