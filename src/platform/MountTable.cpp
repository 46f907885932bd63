/*
 * Turns the text of a mountinfo table into records and answers two questions about them: which
 * mount holds a path, and which mounts are not covered by a later one. The readers collect the
 * text and hand it to parseMountInfo, which splits it into lines and fields, decodes the escaped
 * ones and drops lines it cannot use. Both lookups rely on the table keeping the order of the
 * text, because a later entry on the same mount point lies on top of an earlier one.
 */
#include "platform/MountTable.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <set>

namespace vandrel::platform {

namespace {

// mountinfo writes space, tab, newline and backslash in paths as \ooo.
std::string unescaped(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // An escape needs three characters after the backslash. With fewer, or with one outside 0
        // to 7, the backslash is copied as it stands. \040 gives 0 << 6 | 4 << 3 | 0 = 32, a
        // space.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string_view digits = field.substr(i + 1, 3);
            bool octal = digits.size() == 3;
            for (char c : digits) octal = octal && c >= '0' && c <= '7';
            if (octal) {
                out.push_back(static_cast<char>(((digits[0] - '0') << 6) | ((digits[1] - '0') << 3) | (digits[2] - '0')));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

// Runs of spaces give no empty fields. The views point into the text behind `line` and must not
// outlive it.
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start < line.size()) {
        const std::size_t end = line.find(' ', start);
        const std::size_t stop = end == std::string_view::npos ? line.size() : end;
        if (stop > start) out.push_back(line.substr(start, stop - start));
        start = stop + 1;
    }
    return out;
}

// The whole text has to be the number: "8" passes, while "8x" and "" fail.
template <class T> bool parseNumber(std::string_view text, T& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

bool isAtOrBelow(std::string_view path, std::string_view mountPoint) {
    // The test below expects a "/" right after the mount point; for "/" itself it would look at
    // the "h" of "/home" and fail.
    if (mountPoint == "/") return !path.empty() && path.front() == '/';
    if (path.size() < mountPoint.size() || path.substr(0, mountPoint.size()) != mountPoint) return false;
    // A common beginning is not enough: "/mnt/ab" starts with "/mnt/a", but the next character is
    // "b", so it lies elsewhere.
    return path.size() == mountPoint.size() || path[mountPoint.size()] == '/';
}

}  // namespace

bool MountEntry::readOnlyMount() const {
    // Compares whole options between commas, so "errors=remount-ro" does not count as "ro".
    std::string_view rest = options;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        if (rest.substr(0, comma) == "ro") return true;
        if (comma == std::string_view::npos) break;
        rest = rest.substr(comma + 1);
    }
    return false;
}

std::vector<MountEntry> parseMountInfo(std::string_view text) {
    std::vector<MountEntry> table;
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        const std::string_view line = text.substr(0, newline);
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);

        // id parent major:minor root mountpoint options [optional...] - fstype source superoptions
        const auto parts = fields(line);
        // Six fixed fields come first and a varying number of optional ones follow, so the type
        // and source can only be found from the "-".
        std::size_t separator = 6;
        while (separator < parts.size() && parts[separator] != "-") ++separator;
        // This also catches a line without "-", where separator has run up to parts.size().
        if (separator + 2 >= parts.size()) continue;
        MountEntry entry;
        const std::string_view device = parts[2];
        const std::size_t colon = device.find(':');
        if (!parseNumber(parts[0], entry.mountID) || !parseNumber(parts[1], entry.parentID) ||
            colon == std::string_view::npos || !parseNumber(device.substr(0, colon), entry.major) ||
            !parseNumber(device.substr(colon + 1), entry.minor))
            continue;
        entry.root = unescaped(parts[3]);
        entry.mountPoint = unescaped(parts[4]);
        entry.options = std::string(parts[5]);
        entry.filesystemType = unescaped(parts[separator + 1]);
        entry.source = unescaped(parts[separator + 2]);
        entry.superOptions = separator + 3 < parts.size() ? std::string(parts[separator + 3]) : std::string();
        if (entry.mountPoint.empty() || entry.mountPoint.front() != '/') continue;
        table.push_back(std::move(entry));
    }
    return table;
}

std::optional<MountEntry> mountEntryForPath(const std::vector<MountEntry>& table, std::string_view realPath) {
    const MountEntry* best = nullptr;
    for (const auto& entry : table) {
        if (!isAtOrBelow(realPath, entry.mountPoint)) continue;
        // With >= a later mount of equal length replaces the earlier one, which picks the top of a
        // stack.
        if (best == nullptr || entry.mountPoint.size() >= best->mountPoint.size()) best = &entry;
    }
    if (best == nullptr) return std::nullopt;
    return *best;
}

std::vector<MountEntry> visibleMounts(const std::vector<MountEntry>& table) {
    std::vector<MountEntry> out;
    std::set<std::string> seen;
    // Walking backwards meets the topmost mount of a point first, and the set turns away those
    // beneath it. The result is then reversed back into table order.
    for (auto it = table.rbegin(); it != table.rend(); ++it)
        if (seen.insert(it->mountPoint).second) out.push_back(*it);
    return {out.rbegin(), out.rend()};
}

std::vector<MountEntry> readMountInfo(int fd) {
    std::string text;
    char buffer[8192];
    // The same descriptor can be read repeatedly, as the mount watcher does, so the offset left by
    // the previous read has to be reset.
    if (::lseek(fd, 0, SEEK_SET) < 0) return {};
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return parseMountInfo(text);
}

std::vector<MountEntry> readMountInfo(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    auto table = readMountInfo(fd);
    ::close(fd);
    return table;
}

}  // namespace vandrel::platform
