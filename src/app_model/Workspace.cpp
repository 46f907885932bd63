/*
 * Turns local paths into file URIs and starts the desktop's opener on them as a detached process;
 * to reveal an item it opens the parent folder instead.
 */
#include "app_model/Workspace.h"

#include <QProcess>
#include <QStringList>
#include <QUrl>

#include <filesystem>
#include <system_error>

namespace vandrel {

bool Workspace::fileExists(const std::string& path) {
    std::error_code error;
    // The error_code overload keeps a failed lookup from throwing, and an empty path is answered
    // without touching the disk.
    return !path.empty() && std::filesystem::exists(std::filesystem::path(path), error) && !error;
}

void XdgOpenWorkspace::launchOpener(const std::string& path) {
    QProcess::startDetached(QString::fromLatin1(kOpener), QStringList{QString::fromStdString(localFileURI(path))});
}

void XdgOpenWorkspace::reveal(const std::string& path) { launchOpener(containingFolder(path)); }

void XdgOpenWorkspace::open(const std::string& path) { launchOpener(path); }

std::string localFileURI(const std::string& path) {
    return QUrl::fromLocalFile(QString::fromUtf8(path.data(), qsizetype(path.size())))
        .toString(QUrl::FullyEncoded)
        .toStdString();
}

std::string containingFolder(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    // A bare name such as "a.jpg" has no parent and also gives "/".
    return parent.empty() ? std::string("/") : parent.string();
}

}  // namespace vandrel
