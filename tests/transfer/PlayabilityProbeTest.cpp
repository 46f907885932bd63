/*
 * Checks that a finished or partial file is handed to ffprobe only when its extension does not
 * mark it as a photo or audio file, and that the exit status of the tool decides the result. Most
 * tests write a small shell script, pass it as the program in the settings and compare the
 * resulting failure text. That covers arguments, output handling, time limits and launch errors
 * without real media. The last tests use the installed ffmpeg and ffprobe and are skipped when
 * either is absent.
 */
#include "transfer/PlayabilityProbe.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/TransferContracts.h"
#include "platform/FileSystemError.h"
#include "support/TempDir.h"
#include "platform/ToolProcess.h"

namespace vandrel {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

// Russian for "The video did not pass the ffprobe smoke check: ". The output of the tool follows
// directly, so the tests can cut it off by the length of this prefix.
const std::string kPrefix = "Видео не прошло ffprobe smoke check: ";
const std::filesystem::path kFfmpeg = "/usr/bin/ffmpeg";
const std::filesystem::path kFfprobe = "/usr/bin/ffprobe";

// A stand-in for ffprobe: a shell script with the given body.
std::filesystem::path fakeProbe(const TempDir& dir, const std::string& name, const std::string& body) {
    const auto path = dir / name;
    test::writeFile(path, "#!/bin/sh\n" + body + "\n");
    // A newly written file normally has no execute permission, and without it the script could not
    // be launched.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

PlayabilityProbeSettings settingsFor(const std::filesystem::path& program, Duration limit = 10s) {
    // Fields not set here keep their defaults, among them the size of the output tail.
    PlayabilityProbeSettings settings;
    settings.ffprobePath = program;
    settings.timeLimit = limit;
    return settings;
}

// The failure text of a probe that failed, or "<passed>".
std::string probeFailure(const std::filesystem::path& file, const PlayabilityProbeSettings& settings) {
    // Only a failed probe is turned into text. An exception of another type, such as one for a
    // program that could not be launched, passes through to the test.
    try {
        probePlayability(file, settings);
        return "<passed>";
    } catch (const TransferEngineError& error) {
        EXPECT_EQ(error.kind(), TransferEngineError::Kind::ffprobeFailed);
        return error.what();
    }
}

TEST(PlayabilityProbe, WhichFilesAreProbed) {
    struct Case {
        const char* path;
        bool probed;
    };
    // A trailing ".partial" is ignored and the extension before it decides, both regardless of
    // case: "scan.TIFF.PARTIAL" counts as a photo. Names with an unknown extension or none are
    // probed, so the list of exclusions has to be explicit; mp3 is not on it.
    const Case cases[] = {
        {"/v/clip.MOV.partial", true},   {"/v/clip.mov", true},         {"/v/clip.mp4", true},
        {"/v/only.partial", true},       {"/v/noextension", true},      {"/v/notes.txt", true},
        {"/p/IMG_1.CR3.partial", false}, {"/p/photo.jpeg", false},      {"/p/photo.Jpg", false},
        {"/p/raw.nef", false},           {"/p/scan.TIFF.PARTIAL", false}, {"/p/a.heic", false},
        {"/a/take.AIFF", false},         {"/a/take.wav.partial", false}, {"/a/take.aif", false},
        {"/a/take.mp3", true},
    };
    for (const Case& c : cases) EXPECT_EQ(isPlayabilityProbed(c.path), c.probed) << c.path;
}

TEST(PlayabilityProbe, PhotosAndAudioRunNothing) {
    TempDir dir;
    const auto missing = settingsFor(dir / "no-such-ffprobe");
    EXPECT_NO_THROW(probePlayability(dir / "IMG_1.CR3.partial", missing));
    EXPECT_NO_THROW(probePlayability(dir / "take.AIFF", missing));
    // A probed file with the same settings shows that nothing could have been started.
    EXPECT_THROW(probePlayability(dir / "clip.mov", missing), FileSystemError);
}

TEST(PlayabilityProbe, PassesTheArgumentsWithAnAbsolutePathAndOnlyTheFileProtocol) {
    TempDir dir;
    const auto argsFile = dir / "args.txt";
    const auto program = fakeProbe(dir, "ffprobe", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                                       argsFile.string() + "'\nexit 0");
    const auto video = dir / "clip.MOV.partial";
    test::writeFile(video, "x");
    // A relative path is passed on purpose, to show that the tool receives an absolute one.
    const auto relative = std::filesystem::relative(video, std::filesystem::current_path());
    ASSERT_TRUE(relative.is_relative());
    probePlayability(relative, settingsFor(program));
    // The script wrote one argument per line, so this checks their order as well. The expected
    // path is built from the relative one because absolute() may keep ".." parts, and then it
    // would differ from the original path as text.
    EXPECT_EQ(test::readFile(argsFile),
              "-v\nerror\n-show_entries\nformat=duration,format_name:stream=index,codec_type,codec_name\n-of\njson\n"
              "-protocol_whitelist\nfile\n" +
                  std::filesystem::absolute(relative).string() + "\n");
}

TEST(PlayabilityProbe, ExitStatusDecides) {
    TempDir dir;
    const auto video = dir / "clip.mov";
    test::writeFile(video, "x");
    struct Case {
        const char* label;
        std::string body;
        std::string expected;
    };
    // Standard output and standard error arrive in one text, in the order written. The octal bytes
    // 377 and 376 cannot occur in UTF-8, so the whole output, "bad" included, gives way to a fixed
    // text. Status 139 is an ordinary exit, whereas the last script kills itself by a signal; both
    // fail and keep what was printed before.
    const std::vector<Case> cases{
        {"exit 0 passes, output unread", "echo '{\"format\":{}}'; exit 0", "<passed>"},
        {"exit 1 with text", "echo 'moov atom not found' >&2; echo 'Invalid data'; exit 1",
         kPrefix + "moov atom not found\nInvalid data\n"},
        {"exit 1 without output", "exit 1", kPrefix},
        {"other status", "printf 'boom'; exit 139", kPrefix + "boom"},
        {"output that is not UTF-8", "printf '\\377\\376bad'; exit 1", kPrefix + "ffprobe failed"},
        {"killed by a signal", "printf 'crash'; kill -SEGV $$", kPrefix + "crash"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(probeFailure(video, settingsFor(fakeProbe(dir, "probe.sh", c.body))), c.expected);
    }
}

// More output than a pipe holds no longer blocks the probe, whatever the exit status; a
// failure keeps the end of the output.
TEST(PlayabilityProbe, LargeOutputIsReadWhileItRuns) {
    TempDir dir;
    const auto video = dir / "clip.mov";
    test::writeFile(video, "x");
    // About 200 KiB of numbered lines, then a last line.
    const std::string flood = "i=0; while [ $i -lt 5000 ]; do echo \"line $i of damaged container output\"; i=$((i+1)); done; echo LAST";
    // If the output were read only after the exit, the script would block on the full pipe and run
    // into the time limit instead of passing.
    EXPECT_EQ(probeFailure(video, settingsFor(fakeProbe(dir, "ok.sh", flood + "; exit 0"))), "<passed>");

    const std::string text = probeFailure(video, settingsFor(fakeProbe(dir, "bad.sh", flood + "; exit 1")));
    ASSERT_TRUE(text.starts_with(kPrefix));
    const std::string output = text.substr(kPrefix.size());
    EXPECT_LE(output.size(), PlayabilityProbeSettings{}.outputTailBytes);
    // The lower bound shows that the tail is really kept; the upper bound alone would also hold
    // for an empty text.
    EXPECT_GT(output.size(), 8000u);
    EXPECT_TRUE(output.ends_with("line 4999 of damaged container output\nLAST\n"));
}

TEST(PlayabilityProbe, TruncatedTailStartsAtACharacterBoundary) {
    TempDir dir;
    const auto video = dir / "clip.mov";
    test::writeFile(video, "x");
    // 3000 two-byte characters (6000 bytes) with a tail of 4001 bytes: the cut falls inside one.
    auto settings = settingsFor(fakeProbe(dir, "ru.sh", "i=0; while [ $i -lt 300 ]; do printf 'ошибкаошибк'; i=$((i+1)); done; exit 1"));
    // One pass prints 11 letters of two bytes, so 300 passes give 6600 bytes. The last 4001 begin
    // at offset 2599, the second byte of a letter; that byte is dropped and 4000 remain.
    settings.outputTailBytes = 4001;
    const std::string text = probeFailure(video, settings);
    ASSERT_TRUE(text.starts_with(kPrefix));
    EXPECT_EQ(text.size() - kPrefix.size(), 4000u);
    EXPECT_TRUE(text.ends_with("ошибк"));
}

TEST(PlayabilityProbe, ProbeThatNeverEndsIsStoppedAtTheTimeLimit) {
    TempDir dir;
    const auto video = dir / "clip.mov";
    test::writeFile(video, "x");
    struct Case {
        const char* label;
        std::string body;
    };
    // Three ways to overrun: the process itself sleeps, as exec replaces the shell; the shell
    // waits for a child that also holds the output pipe; or data never stops arriving, so the
    // limit has to be checked while reading and not only when the pipe is quiet.
    const std::vector<Case> cases{
        {"silent", "echo 'reading'; exec sleep 30"},
        {"child keeps running in the background", "sleep 30 & echo 'reading'; wait"},
        {"endless output", "while :; do echo 'reading packet'; done"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto started = std::chrono::steady_clock::now();
        const std::string text = probeFailure(video, settingsFor(fakeProbe(dir, "hang.sh", c.body), 300ms));
        // Far below the 30 s of the sleeping scripts, so a call that merely waited for them to end
        // would fail here.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
        // The Russian text says that ffprobe did not finish within 0.300 s and was stopped: the
        // limit of 300 ms is shown in seconds with three decimals.
        EXPECT_TRUE(text.starts_with(kPrefix + "ffprobe не завершился за 0.300 с и был остановлен")) << text;
        // What the tool printed before it was stopped stays in the message.
        EXPECT_NE(text.find("reading"), std::string::npos) << text;
    }
}

// The tool exits at once but leaves a helper holding its output pipe: the call still returns.
TEST(ToolProcess, HelperHoldingThePipeDoesNotKeepTheCallWaiting) {
    TempDir dir;
    // The background sleep inherits the output pipe, so end of file would come only after 30 s.
    // The call has to go by the exit of the script itself and still deliver its status and the
    // text written so far.
    const auto script = fakeProbe(dir, "leave.sh", "sleep 30 & echo started; exit 3");
    const auto started = std::chrono::steady_clock::now();
    const ToolProcessResult result = runToolProcess(script, {}, 10s, 1024, *Clock::system());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_EQ(result.outputTail, "started\n");
}

TEST(PlayabilityProbe, MissingProgramThrowsTheLaunchError) {
    TempDir dir;
    const auto video = dir / "clip.mov";
    test::writeFile(video, "x");
    try {
        probePlayability(video, settingsFor(dir / "missing-ffprobe"));
        ADD_FAILURE() << "no error";
    } catch (const FileSystemError& error) {
        // A program that cannot be started is reported as a system error with its code, apart from
        // the ffprobeFailed kind that tells of an unplayable file.
        EXPECT_EQ(error.code(), ENOENT);
    }
}

// ---- the real ffprobe --------------------------------------------------------------------

class RealFfprobe : public ::testing::Test {
protected:
    void SetUp() override {
        // Both tools are needed, one to make the clip and one to probe it. A skip in SetUp also
        // keeps the test body from running.
        if (!std::filesystem::exists(kFfmpeg) || !std::filesystem::exists(kFfprobe))
            GTEST_SKIP() << "ffmpeg is not installed (scripts/install-deps.sh installs it)";
    }

    std::filesystem::path makeClip(const std::string& name) {
        const auto clip = dir_ / name;
        const ToolProcessResult made = runToolProcess(
            kFfmpeg,
            {"-v", "error", "-f", "lavfi", "-i", "testsrc=duration=1:size=128x96:rate=10", "-pix_fmt", "yuv420p",
             "-f", "mp4", clip.string()},
            60s, 4096, *Clock::system());
        // A non-fatal check, because ASSERT macros cannot be used in a function that returns a
        // value; the path is returned even if making the clip failed.
        EXPECT_TRUE(made.succeeded()) << made.outputTail;
        return clip;
    }

    TempDir dir_;
};

TEST_F(RealFfprobe, AcceptsAOneSecondClipAndRejectsATruncatedOne) {
    const auto clip = makeClip("clip.mp4");
    EXPECT_NO_THROW(probePlayability(clip));

    // The same bytes as a partial file are probed by their real type.
    const auto partial = dir_ / "clip.MOV.partial";
    std::filesystem::copy_file(clip, partial);
    EXPECT_NO_THROW(probePlayability(partial));

    // The index of an mp4 written by ffmpeg sits at its end: half the file does not open.
    const auto truncated = dir_ / "truncated.mp4";
    std::filesystem::copy_file(clip, truncated);
    std::filesystem::resize_file(truncated, std::filesystem::file_size(clip) / 2);
    const std::string text = probeFailure(truncated, {});
    EXPECT_TRUE(text.starts_with(kPrefix)) << text;
    EXPECT_GT(text.size(), kPrefix.size());

    const auto notes = dir_ / "notes.txt";
    test::writeFile(notes, "not a video\n");
    // The extension "txt" is not excluded, so the file does reach ffprobe, which rejects its
    // content.
    EXPECT_NE(probeFailure(notes, {}), "<passed>");
}

TEST_F(RealFfprobe, PlaylistCannotReachTheNetwork) {
    const auto playlist = dir_ / "list.m3u8";
    test::writeFile(playlist,
                    "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nhttp://127.0.0.1:9/segment.ts\n#EXT-X-ENDLIST\n");
    const std::string text = probeFailure(playlist, {});
    // Looks for ffprobe's own refusal. A failed connection would also make the probe fail, but it
    // would mean that the network had been tried.
    EXPECT_NE(text.find("Protocol 'http' not on whitelist 'file'"), std::string::npos) << text;
}

}  // namespace
}  // namespace vandrel
