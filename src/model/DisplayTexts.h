#pragma once
// User input turned into cloud paths, technical failure texts turned into Russian advice,
// and the sections of the sectioned layout. (The SHA-256 text of the status snapshot is
// sha256Hex in support/Crypto.h.)
#include <array>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel {

// The web domain of the cloud storage service; links must use it or a subdomain of it.
inline constexpr std::string_view kDropboxWebDomain = "dropbox.com";

class DropboxPathValidationError : public std::exception {
public:
    enum class Kind { empty, sharedLinkRequiresDropboxPath, folderLinkRequiresFilePath, unsupportedURL };

    explicit DropboxPathValidationError(Kind kind);
    Kind kind() const noexcept { return kind_; }
    const char* what() const noexcept override { return text_.c_str(); }
    bool operator==(const DropboxPathValidationError& other) const noexcept { return kind_ == other.kind_; }

private:
    Kind kind_;
    std::string text_;
};

// A typed cloud path ("RAW%20photo/test.mov" -> "/RAW photo/test.mov") or a web link of
// the service's file browser ("https://www.dropbox.com/home/…") as a cloud file path
// beginning with "/". Throws DropboxPathValidationError.
std::string parseDropboxFilePath(std::string_view input);

// The error text of a job or of the application as the screens show it. `retryAtHand` is
// true where the text stands next to the retry command.
std::string userFacingErrorText(std::string_view errorText, bool retryAtHand);
// The explanation of a downloaded video that failed the playability probe.
std::string videoPlayabilityMessage(std::string_view errorText, bool retryAtHand);
// A text of the model as the layout by sections shows it: the steps it names on the usual
// window's screens ("На экране «Архивирование» нажмите «Свериться с Dropbox»") name this
// layout's controls instead ("В разделе «Источники» нажмите «Обновить каталог»"); anything
// else passes unchanged.
std::string sectionsLayoutText(std::string_view text);

enum class SidebarSection { overview, queue, sources, destinations, retention, history, settings };

inline constexpr std::array<SidebarSection, 7> kAllSidebarSections{
    SidebarSection::overview,  SidebarSection::queue,   SidebarSection::sources, SidebarSection::destinations,
    SidebarSection::retention, SidebarSection::history, SidebarSection::settings};

// The Russian title, which is also the raw value and the identity.
std::string_view rawValue(SidebarSection section);
// Exactly one of the seven titles; nothing for any other text.
std::optional<SidebarSection> sidebarSectionFromRaw(std::string_view raw);

// Shown where the media formats of the sources change: a confirmed queue keeps its snapshot.
inline constexpr std::string_view mediaFormatChangeNotice =
    "Новые форматы не добавляются в уже подтверждённую очередь автоматически. Обновите каталог: сначала "
    "читается Dropbox (облако), затем выполняется быстрая сверка HDD (локальный архив). После этого "
    "предварительный просмотр будущей очереди подготовится автоматически. Текущая загрузка продолжится по "
    "сохранённому снимку.";
// Shown beside the preview of the future queue.
inline constexpr std::string_view queuePreviewNotice =
    "Предварительный просмотр только покажет новые файлы, объём и причины исключения. Для изменения очереди "
    "потребуется отдельное подтверждение.";

}  // namespace vandrel
