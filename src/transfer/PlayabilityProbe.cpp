/*
 * Decides by extension whether a file is probed, runs ffprobe on it and turns an unsuccessful run
 * into an exception that carries readable text. probePlayability calls isPlayabilityProbed itself,
 * so callers need not ask first. The process result passes through one path: success returns,
 * anything else has its output tail cleaned up, gets a note in front if time ran out, and is
 * thrown.
 */
#include "transfer/PlayabilityProbe.h"

#include <algorithm>
#include <vector>

#include "model/SourceConfiguration.h"
#include "model/TextHelpers.h"
#include "model/TransferContracts.h"
#include "support/Numbers.h"
#include "platform/ToolProcess.h"

namespace vandrel {
namespace {

// Changes ASCII letters only, whatever the locale, so the bytes of multi-byte UTF-8 characters
// stay intact.
std::string asciiUpper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string asciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string extensionWithoutDot(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    if (!extension.empty() && extension.front() == '.') extension.erase(0, 1);
    return extension;
}

// The file's type extension: the one before a trailing ".partial", otherwise its own.
std::string typeExtension(const std::filesystem::path& file) {
    const std::filesystem::path name = file.filename();
    // "clip.mp4.partial" has the stem "clip.mp4" and so yields "mp4"; "clip.partial" yields an
    // empty extension, which counts as probed.
    if (asciiLower(extensionWithoutDot(name)) == "partial") return extensionWithoutDot(name.stem());
    return extensionWithoutDot(name);
}

// A cut tail may start inside a character: drop its continuation bytes.
std::string_view fromCharacterStart(std::string_view text) {
    // A UTF-8 character has at most three continuation bytes; stopping there leaves output that is
    // not UTF-8 to fail the validity check.
    std::size_t skip = 0;
    while (skip < text.size() && skip < 3 && (static_cast<unsigned char>(text[skip]) & 0xC0) == 0x80) ++skip;
    return text.substr(skip);
}

}  // namespace

bool isPlayabilityProbed(const std::filesystem::path& file) {
    const std::string extension = typeExtension(file);
    const auto& photos = SourceConfiguration::knownPhotoExtensions();
    if (std::find(photos.begin(), photos.end(), asciiUpper(extension)) != photos.end()) return false;
    const std::string lower = asciiLower(extension);
    return lower != "wav" && lower != "aif" && lower != "aiff";
}

void probePlayability(const std::filesystem::path& file, const PlayabilityProbeSettings& settings) {
    if (!isPlayabilityProbed(file)) return;

    // The absolute path, and only the file protocol: a playlist-like input cannot make
    // ffprobe open network addresses.
    const std::vector<std::string> arguments{
        "-v", "error",
        "-show_entries", "format=duration,format_name:stream=index,codec_type,codec_name",
        "-of", "json",
        "-protocol_whitelist", "file",
        std::filesystem::absolute(file).string(),
    };
    const ToolProcessResult run = runToolProcess(settings.ffprobePath, arguments, settings.timeLimit,
                                                 settings.outputTailBytes, *settings.clock);
    if (run.succeeded()) return;

    std::string_view output = run.outputTail;
    // Must come before the UTF-8 check, or a tail cut inside a character would lose the whole
    // message to the fallback text. Output that was not cut is left alone, as a stray first byte
    // there is really invalid.
    if (run.outputTruncated) output = fromCharacterStart(output);
    std::string text = text::isValidUtf8(output) ? std::string(output) : std::string("ffprobe failed");
    if (run.timedOut) {
        // Whole seconds are printed without decimals: the default limit gives 120000 ms and so
        // 120, while 1500 ms takes the branch with three decimals.
        const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(settings.timeLimit).count();
        const std::string seconds = milliseconds % 1000 == 0 ? numbers::formatInt(milliseconds / 1000)
                                                             : numbers::formatFixed(milliseconds / 1000.0, 3);
        std::string note = "ffprobe не завершился за " + seconds + " с и был остановлен";
        text = text.empty() ? note : note + "\n" + text;
    }
    throw TransferEngineError::ffprobeFailed(std::move(text));
}

}  // namespace vandrel
