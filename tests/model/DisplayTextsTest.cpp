/*
 * Checks the texts a user types or reads: turning a typed path or web link into a Dropbox file
 * path, rewording raw errors as instructions, and mapping section titles back to values. Parsing
 * either returns a path with a leading slash or throws DropboxPathValidationError, whose kind
 * selects the message. userFacingErrorText gives an ffprobe failure the same wording as
 * videoPlayabilityMessage. sectionsLayoutText takes phrases those two produce and renames the
 * screens and buttons for the other layout.
 */
#include "model/DisplayTexts.h"

#include <gtest/gtest.h>

#include "support/Crypto.h"

namespace vandrel {
namespace {

using Kind = DropboxPathValidationError::Kind;

// Typed text is trimmed, percent-decoded and given a leading slash if it has none. Where decoding
// cannot work, as with "%of" in 50%off.mov, the text stays as typed, so names with a bare percent
// sign remain usable. A plus sign is not read as a space, and a host name without a scheme is just
// another folder name.
TEST(ParseDropboxFilePath, TypedPaths) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"RAW%20photo/test.mov", "/RAW photo/test.mov"},
        {"/a/b.mov", "/a/b.mov"},
        {"50%off.mov", "/50%off.mov"},
        {"  \n/a b/c+d.mov\t ", "/a b/c+d.mov"},
        {"%E2%82%AC.mov", "/€.mov"},
        {"%FF.mov", "/%FF.mov"},  // decodes to bytes that are not UTF-8: kept as typed
        {"www.dropbox.com/home/a.mov", "/www.dropbox.com/home/a.mov"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(parseDropboxFilePath(input), expected) << input;
}

// A link yields the part after /home, without query or fragment; user name, port and the letter
// case of scheme and host do not matter. For Shoot%25201 the first decoding gives Shoot%201 and
// the second gives Shoot 1.
TEST(ParseDropboxFilePath, WebLinks) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"https://www.dropbox.com/home/Projects/Shoot%201/clip.mov", "/Projects/Shoot 1/clip.mov"},
        {"https://dropbox.com/home/a.mov?preview=b.mov#x", "/a.mov"},
        {"HTTPS://WWW.DROPBOX.COM/home/a.mov", "/a.mov"},
        {"https://www.dropbox.com/home/Shoot%25201/a.mov", "/Shoot 1/a.mov"},  // decoded twice
        {"https://user@www.dropbox.com:443/home/x/y.mov", "/x/y.mov"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(parseDropboxFilePath(input), expected) << input;
}

// The host has to match as a whole: dropbox.com inside a longer host, in the query or before an @
// is not enough, because text before the @ is user info and not the host. A broken escape such as
// %zz refuses a link, although typed text with one is kept. Folder%252F decodes to "Folder/", and
// that trailing slash marks a folder, while a bare /home/ names nothing and is unsupportedURL.
TEST(ParseDropboxFilePath, Refusals) {
    const std::vector<std::pair<std::string, Kind>> cases{
        {"", Kind::empty},
        {" \n\t ", Kind::empty},
        {"http://www.dropbox.com/home/a.mov", Kind::unsupportedURL},
        {"https://www.dropbox.com.evil.example/home/a.mov", Kind::unsupportedURL},
        {"https://notdropbox.com/home/a.mov", Kind::unsupportedURL},
        {"https://evil.example/?u=dropbox.com/home/a.mov", Kind::unsupportedURL},
        {"https://www.dropbox.com@evil.example/home/a.mov", Kind::unsupportedURL},
        {"://nothing", Kind::unsupportedURL},
        {"https://www.dropbox.com/home/a%zz.mov", Kind::unsupportedURL},
        {"https://www.dropbox.com", Kind::unsupportedURL},
        {"https://www.dropbox.com/home", Kind::unsupportedURL},
        {"https://www.dropbox.com/home/", Kind::unsupportedURL},
        {"https://www.dropbox.com/preview/a.mov", Kind::unsupportedURL},
        {"https://www.dropbox.com/s/abc/clip.mov?dl=0", Kind::sharedLinkRequiresDropboxPath},
        {"https://www.dropbox.com/sh/abc/def", Kind::sharedLinkRequiresDropboxPath},
        {"https://www.dropbox.com/scl/fi/abc/clip.mov", Kind::sharedLinkRequiresDropboxPath},
        {"https://www.dropbox.com/home/Folder%252F", Kind::folderLinkRequiresFilePath},
    };
    for (const auto& [input, kind] : cases) {
        try {
            parseDropboxFilePath(input);
            // Reached only when the parser returned normally; without this line an accepted input
            // would go through the loop unnoticed.
            ADD_FAILURE() << "accepted: " << input;
        } catch (const DropboxPathValidationError& error) {
            EXPECT_EQ(error.kind(), kind) << input;
        }
    }
}

// what() returns a C string, so EXPECT_STREQ is needed to compare characters; EXPECT_EQ would
// compare the pointers.
TEST(ParseDropboxFilePath, ErrorTexts) {
    EXPECT_STREQ(DropboxPathValidationError(Kind::empty).what(),
                 "Укажите точный Dropbox path тестового файла, например /RAW photo/test.mov.");
    EXPECT_STREQ(DropboxPathValidationError(Kind::unsupportedURL).what(),
                 "Поддерживается Dropbox path или ссылка вида dropbox.com/home/… на конкретный файл.");
    EXPECT_STREQ(DropboxPathValidationError(Kind::folderLinkRequiresFilePath).what(),
                 "Указана ссылка на папку. Для acceptance нужен точный путь одного файла из Inventory.");
    EXPECT_STREQ(DropboxPathValidationError(Kind::sharedLinkRequiresDropboxPath).what(),
                 "Публичная Dropbox share-ссылка не содержит безопасно извлекаемый путь файла. Выберите файл из "
                 "завершённого Inventory и вставьте его Dropbox path.");
}

// Repeated phrases are replaced at each occurrence, and the replacement goes in verbatim, which is
// why a capital "Нажмите" follows "Потом". Matching is case-sensitive: "conflict" is translated,
// "Conflict" is not.
TEST(UserFacingErrorText, Replacements) {
    EXPECT_EQ(userFacingErrorText("Обновите список Sources. Потом Обновите Sources.", false),
              "Нажмите «Свериться с Dropbox». Потом Нажмите «Свериться с Dropbox».");
    EXPECT_EQ(userFacingErrorText("path conflict, conflict again. Request ID: 12", true),
              "path конфликт пути, конфликт пути again. ID запроса: 12");
    EXPECT_EQ(userFacingErrorText("Conflict", false), "Conflict");
    EXPECT_EQ(userFacingErrorText("", false), "");
}

// The steps the model names on the usual window's screens, as the layout by sections says
// them; other texts pass unchanged.
TEST(SectionsLayoutText, NamesThisLayoutsControls) {
    // Only the matched phrase changes and the text around it survives, so a phrase may stand
    // first, last or mid-sentence. The last but one row also opens with "Откройте" but names a
    // screen that needs no renaming, so a match on the verb alone would be wrong.
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"Dropbox подключён, архив: /media/a/V. На экране «Архивирование» нажмите «Свериться с Dropbox».",
         "Dropbox подключён, архив: /media/a/V. В разделе «Источники» нажмите «Обновить каталог»."},
        {"На экране «Архивирование» нажмите «Свериться с Dropbox». После сверки план очереди соберётся заново.",
         "В разделе «Источники» нажмите «Обновить каталог». После сверки план очереди соберётся заново."},
        {"Папка не найдена. Нажмите «Свериться с Dropbox».",
         "Папка не найдена. В разделе «Источники» нажмите «Обновить каталог»."},
        {"Нет доступа к ключу Dropbox на этом компьютере. Откройте «Настройки» → «Dropbox» и проверьте подключение. "
         "Затем на экране «Архивирование» нажмите «Продолжить». Контрольная точка сохранена.",
         "Нет доступа к ключу Dropbox на этом компьютере. Откройте «Источники» и проверьте подключение Dropbox. "
         "Затем нажмите «Продолжить» в заголовке окна. Контрольная точка сохранена."},
        {"Откройте «Требует внимания» и нажмите «Повторить» у этой съёмки: если байты совпадут",
         "Откройте «Очередь» и в меню этой съёмки выберите «Повторить с checkpoint»: если байты совпадут"},
        {"Откройте «Назначения» и выберите точную папку.", "Откройте «Назначения» и выберите точную папку."},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(sectionsLayoutText(c.text), c.shown);
}

// Shared by both expected messages; it ends in a space because the reason follows directly.
const std::string kTail = "скачан полностью, но не открывается: ";

TEST(VideoPlayabilityMessage, NameReasonAndRetryPlace) {
    // The path sits on the second line, after a CRLF, and runs up to ": ". Its folder "RAW VIDEO"
    // contains a space, so the path cannot be cut at blanks; its last component gives clip.mov.
    const std::string probe =
        "ffprobe smoke check failed\r\n/Volumes/A/RAW VIDEO/2024/Shoot/clip.mov: moov atom not found\n";
    const std::string expectedRetry =
        "Файл «clip.mov» " + kTail +
        "в нём нет индекса видео (moov). Скорее всего, он повреждён уже в Dropbox — запись на камере оборвалась или "
        "файл не докопировали с карты. Нажмите «Повторить»: если байты совпадут с Dropbox, файл сохранится как есть, "
        "с пометкой, и съёмка пойдёт дальше.";
    EXPECT_EQ(userFacingErrorText(probe, true), expectedRetry);
    EXPECT_EQ(videoPlayabilityMessage(probe, true), expectedRetry);

    // Without a path line the message starts with a bare "Файл", and an unrecognised reason falls
    // back to a general one. The false flag swaps the short retry hint for one that first names
    // the screen to open.
    const std::string noPath = videoPlayabilityMessage("ffprobe smoke check failed: exit 1", false);
    // rfind with position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(noPath.rfind("Файл " + kTail + "его не удалось прочитать как видео. ", 0), 0u) << noPath;
    EXPECT_NE(noPath.find("Откройте «Требует внимания» и нажмите «Повторить» у этой съёмки: если байты"),
              std::string::npos);

    // The file line may follow other lines and any line break; without ": " the whole line is the path.
    EXPECT_NE(videoPlayabilityMessage("x\u2028/a/b/c d.mov", true).find("«c d.mov»"), std::string::npos);
}

// The Russian title itself is the raw value, so rewording a title also changes what
// sidebarSectionFromRaw accepts. Lookup is exact: a lower-case first letter or a trailing space
// finds nothing.
TEST(SidebarSections, TitlesAreRawValues) {
    EXPECT_EQ(rawValue(SidebarSection::retention), "Архив и хранение");
    for (SidebarSection s : kAllSidebarSections) EXPECT_EQ(sidebarSectionFromRaw(rawValue(s)), s);
    EXPECT_FALSE(sidebarSectionFromRaw("обзор"));
    EXPECT_FALSE(sidebarSectionFromRaw("Обзор "));
}

// The digest is written as 64 lower-case hex digits, and empty input is hashed like any other.
TEST(Sha256HexText, EmptyTextDigest) {
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
}  // namespace vandrel
