#pragma once
// Opens a web address in the user's default browser.
#include <string>

namespace vandrel {

class BrowserOpener {
public:
    virtual ~BrowserOpener() = default;
    // False when the address could not be handed to a browser.
    virtual bool open(const std::string& url) = 0;
};

// Runs "/usr/bin/xdg-open <url>" (argument vector, no shell). Only https addresses, and
// http ones of a loopback host, are opened. A launcher that exits non-zero within a few
// seconds counts as a refusal; one still running then counts as opened (it is reaped in
// the background).
class XdgBrowserOpener final : public BrowserOpener {
public:
    bool open(const std::string& url) override;
};

// True for "https://..." and for "http://" addresses of 127.0.0.1, localhost or [::1].
bool isOpenableWebURL(const std::string& url);

} // namespace vandrel
