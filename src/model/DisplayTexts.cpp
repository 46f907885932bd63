/*
 * Turns a pasted value into an absolute Dropbox file path, or throws an error that carries its
 * kind and a ready Russian message, and rewrites technical error texts into instructions for the
 * screen. A pasted value is either a plain path or a web link of the Dropbox domain, and of the
 * links only those under /home give a path. Error texts are matched by literal phrases:
 * userFacingErrorText and videoPlayabilityMessage produce phrases that sectionsLayoutText looks
 * for, so it has to run after them and the wordings must change together.
 */
#include "model/DisplayTexts.h"

#include <cctype>
#include <vector>

#include "model/TextHelpers.h"
#include "support/Unicode.h"

namespace vandrel {

namespace {

std::string validationText(DropboxPathValidationError::Kind kind) {
    using K = DropboxPathValidationError::Kind;
    switch (kind) {
        case K::empty:
            return "Укажите точный Dropbox path тестового файла, например /RAW photo/test.mov.";
        case K::sharedLinkRequiresDropboxPath:
            return "Публичная Dropbox share-ссылка не содержит безопасно извлекаемый путь файла. "
                   "Выберите файл из завершённого Inventory и вставьте его Dropbox path.";
        case K::folderLinkRequiresFilePath:
            return "Указана ссылка на папку. Для acceptance нужен точный путь одного файла из Inventory.";
        case K::unsupportedURL:
            return "Поддерживается Dropbox path или ссылка вида " + std::string(kDropboxWebDomain) +
                   "/home/… на конкретный файл.";
    }
    return {};
}

// Marked noreturn so that parseDropboxFilePath may end in a call to it, and so that code after a
// failed check can rely on the value being present.
[[noreturn]] void fail(DropboxPathValidationError::Kind kind) { throw DropboxPathValidationError(kind); }

bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

struct WebLink {
    std::string scheme;
    std::string host;
    std::string path;  // still percent-encoded
};

// Reads an absolute URL with an authority ("scheme://[userinfo@]host[:port]/path?query#fragment").
// Control characters and malformed percent escapes make it unreadable.
std::optional<WebLink> readWebLink(std::string_view url) {
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7F) return std::nullopt;
    for (std::size_t i = 0; i < url.size(); ++i) {
        if (url[i] != '%') continue;
        // Both hex digits must be there: a text that ends in %4 is refused. The cast is needed
        // because isxdigit is undefined for a negative char.
        if (i + 2 >= url.size() || !std::isxdigit(static_cast<unsigned char>(url[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(url[i + 2])))
            return std::nullopt;
    }
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isAsciiAlpha(url[0])) return std::nullopt;
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = url[i];
        if (!isAsciiAlpha(c) && !isAsciiDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    if (url.substr(colon + 1, 2) != "//") return std::nullopt;
    WebLink link;
    link.scheme = std::string(url.substr(0, colon));

    const std::size_t authorityStart = colon + 3;
    std::size_t authorityEnd = url.find_first_of("/?#", authorityStart);
    if (authorityEnd == std::string_view::npos) authorityEnd = url.size();
    std::string_view authority = url.substr(authorityStart, authorityEnd - authorityStart);
    // The last @ ends the user info, so a domain name written in front of it is not taken for the
    // host.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    // An address in brackets contains colons itself, so the host ends at the closing bracket and
    // not at the first colon. The brackets stay part of the host.
    if (!host.empty() && host.front() == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        const std::string_view after = host.substr(close + 1);
        if (!after.empty() && after.front() != ':') return std::nullopt;
        host = host.substr(0, close + 1);
    } else if (const std::size_t portColon = host.find(':'); portColon != std::string_view::npos) {
        for (char c : host.substr(portColon + 1))
            if (!isAsciiDigit(c)) return std::nullopt;
        host = host.substr(0, portColon);
    }
    if (host.empty()) return std::nullopt;
    for (char c : host)
        if (c == ' ') return std::nullopt;
    link.host = std::string(host);

    std::size_t pathEnd = url.find_first_of("?#", authorityEnd);
    if (pathEnd == std::string_view::npos) pathEnd = url.size();
    link.path = std::string(url.substr(authorityEnd, pathEnd - authorityEnd));
    return link;
}

bool isLineBreak(char32_t cp) {
    return cp == U'\n' || cp == U'\r' || cp == U'\v' || cp == U'\f' || cp == U'\u0085' || cp == U'\u2028' ||
           cp == U'\u2029';
}

// Splits by code point, not by byte, because U+0085, U+2028 and U+2029 take several bytes in
// UTF-8. CR LF leaves an empty piece between its two characters, which is dropped like an empty
// line.
std::vector<std::string> nonEmptyLines(std::string_view value) {
    std::vector<std::string> lines;
    std::u32string current;
    for (char32_t cp : unicode::toUtf32(value)) {
        if (isLineBreak(cp)) {
            if (!current.empty()) lines.push_back(unicode::fromUtf32(current));
            current.clear();
        } else {
            current.push_back(cp);
        }
    }
    if (!current.empty()) lines.push_back(unicode::fromUtf32(current));
    return lines;
}

}  // namespace

DropboxPathValidationError::DropboxPathValidationError(Kind kind) : kind_(kind), text_(validationText(kind)) {}

std::string parseDropboxFilePath(std::string_view input) {
    using K = DropboxPathValidationError::Kind;
    const std::string value = unicode::trimmed(input);
    if (value.empty()) fail(K::empty);

    if (!text::contains(value, "://")) {
        // Without a scheme the text is taken as a path: RAW/a%20b.mov becomes /RAW/a b.mov. Text
        // that cannot be decoded is used as typed.
        std::string path = text::percentDecoded(value).value_or(value);
        if (!text::startsWith(path, "/")) path.insert(path.begin(), '/');
        return path;
    }

    const auto link = readWebLink(value);
    if (!link) fail(K::unsupportedURL);
    const std::string domain(kDropboxWebDomain);
    // The host must be the domain itself or end in a dot plus the domain; without the dot, a
    // longer name ending in the same letters would pass. Lower case is used because URLs ignore
    // the case of scheme and host.
    const std::string host = asciiLower(link->host);
    if (asciiLower(link->scheme) != "https" || !(host == domain || text::endsWith(host, "." + domain)))
        fail(K::unsupportedURL);

    const auto decodedPath = text::percentDecoded(link->path);
    if (!decodedPath) fail(K::unsupportedURL);
    // Empty pieces vanish, so double slashes and a slash at the end make no difference, and a link
    // without a path has no pieces.
    const std::vector<std::string> pieces = text::splitNonEmpty(*decodedPath, '/');
    if (pieces.empty()) fail(K::unsupportedURL);

    const std::string& first = pieces.front();
    if (first == "scl" || first == "s" || first == "sh") fail(K::sharedLinkRequiresDropboxPath);
    // The piece "home" is not part of the result: /home/RAW/test.mov gives /RAW/test.mov. A bare
    // /home falls through to the unsupported link error.
    if (first == "home" && pieces.size() > 1) {
        std::vector<std::string> rest;
        for (std::size_t i = 1; i < pieces.size(); ++i)
            rest.push_back(text::percentDecoded(pieces[i]).value_or(pieces[i]));
        // Appended, not "/" + join(...): GCC 12 at -O2 misreads that replace (-Wrestrict).
        std::string path(1, '/');
        path.append(text::join(rest, "/"));
        if (text::endsWith(path, "/")) fail(K::folderLinkRequiresFilePath);
        return path;
    }
    fail(K::unsupportedURL);
}

std::string userFacingErrorText(std::string_view errorText, bool retryAtHand) {
    if (text::contains(errorText, "ffprobe smoke check")) return videoPlayabilityMessage(errorText, retryAtHand);
    std::string out(errorText);
    out = text::replaceAll(std::move(out), "Обновите список Sources", "Нажмите «Свериться с Dropbox»");
    out = text::replaceAll(std::move(out), "Обновите Sources", "Нажмите «Свериться с Dropbox»");
    out = text::replaceAll(std::move(out), "Request ID:", "ID запроса:");
    out = text::replaceAll(std::move(out), "conflict", "конфликт пути");
    return out;
}

std::string sectionsLayoutText(std::string_view text) {
    // Longest first: the shorter forms are parts of the longer ones.
    static constexpr std::pair<std::string_view, std::string_view> kSteps[] = {
        {"На экране «Архивирование» нажмите «Свериться с Dropbox»", "В разделе «Источники» нажмите «Обновить каталог»"},
        {"на экране «Архивирование» нажмите «Свериться с Dropbox»", "в разделе «Источники» нажмите «Обновить каталог»"},
        {"Нажмите «Свериться с Dropbox»", "В разделе «Источники» нажмите «Обновить каталог»"},
        {"на экране «Архивирование» нажмите «Продолжить»", "нажмите «Продолжить» в заголовке окна"},
        {"Откройте «Настройки» → «Dropbox» и проверьте подключение",
         "Откройте «Источники» и проверьте подключение Dropbox"},
        {"Откройте «Требует внимания» и нажмите «Повторить» у этой съёмки",
         "Откройте «Очередь» и в меню этой съёмки выберите «Повторить с checkpoint»"},
    };
    std::string out(text);
    // Each pass works on the result of the one before, so no replacement may contain the search
    // text of a later entry. Text without a known phrase comes back unchanged.
    for (const auto& [usual, sections] : kSteps) out = text::replaceAll(std::move(out), usual, sections);
    return out;
}

std::string videoPlayabilityMessage(std::string_view errorText, bool retryAtHand) {
    std::optional<std::string> fileName;
    for (const auto& line : nonEmptyLines(errorText)) {
        // The first line that begins with a slash names the file: "/A/clip.mov: moov atom not
        // found" is cut at the colon and space and gives clip.mov. Without such a line the message
        // names no file.
        if (!text::startsWith(line, "/")) continue;
        const std::size_t separator = line.find(": ");
        const std::string path = separator == std::string::npos ? line : line.substr(0, separator);
        const std::vector<std::string> components = text::splitNonEmpty(path, '/');
        fileName = components.empty() ? std::string("/") : components.back();
        break;
    }
    // FFmpeg tools print this phrase when an MP4 or MOV file lacks its moov atom, which holds the
    // index of the video.
    const char* reason = text::contains(errorText, "moov atom not found") ? "в нём нет индекса видео (moov)"
                                                                           : "его не удалось прочитать как видео";
    std::string out = "Файл ";
    if (fileName) out += "«" + *fileName + "» ";
    out += "скачан полностью, но не открывается: ";
    out += reason;
    out += ". Скорее всего, он повреждён уже ";
    out += "в Dropbox — запись на камере оборвалась или файл не докопировали с карты. ";
    // retryAtHand tells whether the button is within reach of the message; otherwise the way to it
    // is described first, in a phrase that sectionsLayoutText replaces.
    out += retryAtHand ? "Нажмите «Повторить»: " : "Откройте «Требует внимания» и нажмите «Повторить» у этой съёмки: ";
    out += "если байты совпадут с Dropbox, файл сохранится как есть, с пометкой, и съёмка пойдёт дальше.";
    return out;
}

// The label is also the identifier that sidebarSectionFromRaw compares, so after a change of
// wording the old text no longer parses. A number outside the enum gives the overview label.
std::string_view rawValue(SidebarSection section) {
    switch (section) {
        case SidebarSection::overview: return "Обзор";
        case SidebarSection::queue: return "Очередь";
        case SidebarSection::sources: return "Источники";
        case SidebarSection::destinations: return "Назначения";
        case SidebarSection::retention: return "Архив и хранение";
        case SidebarSection::history: return "История и журналы";
        case SidebarSection::settings: return "Настройки";
    }
    return "Обзор";
}

// Unknown text gives nullopt, not the overview fallback of rawValue, so the caller decides what to
// show.
std::optional<SidebarSection> sidebarSectionFromRaw(std::string_view raw) {
    for (SidebarSection section : kAllSidebarSections)
        if (rawValue(section) == raw) return section;
    return std::nullopt;
}

}  // namespace vandrel
