#include "platform/LaunchAtLogin.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/AppFolders.h"
#include "platform/FileOps.h"

namespace vandrel::platform {

namespace {

namespace fs = std::filesystem;

fs::path entryPath() { return autostartDirectory() / kAutostartFileName; }

// The program as one quoted argument of an Exec key: inside the quotes ", `, $ and \ take a
// backslash, and every backslash of the result is doubled again as the key's value.
std::string quotedExecArgument(const std::string& program) {
    std::string quoted = "\"";
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (char c : quoted) {
        if (c == '\\') value += '\\';
        value += c;
    }
    return value;
}

}  // namespace

bool isLaunchAtLoginEnabled() {
    std::ifstream in(entryPath());
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line == "Hidden=true") return false;
    }
    return true;
}

void setLaunchAtLogin(bool wanted) {
    const bool enabled = isLaunchAtLoginEnabled();
    const fs::path path = entryPath();
    if (!wanted) {
        if (enabled) fs::remove(path);
        return;
    }
    if (enabled) return;
    const fs::path program = fs::read_symlink("/proc/self/exe");
    std::ostringstream entry;
    entry << "[Desktop Entry]\n"
          << "Type=Application\n"
          << "Name=Vandrel\n"
          << "Exec=" << quotedExecArgument(program.string()) << "\n"
          << "X-GNOME-Autostart-enabled=true\n";
    writeFileAtomically(path, entry.str());
}

}  // namespace vandrel::platform
