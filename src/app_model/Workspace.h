#pragma once
// The desktop operations the queue commands use to show what the archive holds: whether
// something exists at a path, showing one file selected in the file manager, and opening a
// file or folder with its default application. None of them reports a failure to the
// caller (a desktop without a file manager simply shows nothing). reveal and open run on the
// GUI thread and return at once; fileExists may wait on a slow disk, so the model calls it on
// a worker (it must be safe to call from any thread).
//
// XdgOpenWorkspace is the plain desktop: open starts `xdg-open <file URI>` from an argument
// vector (no shell; the desktop's launcher applies its own checks to the 0644 archive
// files), reveal opens the folder holding the item the same way. The program's workspace
// (FreedesktopWorkspace, src/app) selects the item through the file manager's D-Bus
// interface and falls back to this one.
#include <string>

namespace vandrel {

class Workspace {
public:
    virtual ~Workspace() = default;
    // True when a file, folder or anything else exists at `path` (a symbolic link counts by
    // its target); an unreadable path counts as absent.
    virtual bool fileExists(const std::string& path);
    virtual void reveal(const std::string& path) = 0;
    virtual void open(const std::string& path) = 0;
};

class XdgOpenWorkspace : public Workspace {
public:
    static constexpr const char* kOpener = "xdg-open";  // looked up in PATH
    void reveal(const std::string& path) override;
    void open(const std::string& path) override;

protected:
    // Starts the opener detached with the file URI of `path` as its one argument.
    static void launchOpener(const std::string& path);
};

// The file URI of an absolute local path, percent-encoded (QUrl::fromLocalFile): it decodes
// to exactly the path's bytes, spaces, '%', '#', '?' and non-ASCII names included.
std::string localFileURI(const std::string& path);
// The folder holding `path` ("/" for a top-level item).
std::string containingFolder(const std::string& path);

}  // namespace vandrel
