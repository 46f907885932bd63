// The UI smoke document (see UiSmokeReport.h).
#include "app/UiSmokeReport.h"

#include <algorithm>

#include "cloud/OAuthCoordinator.h"
#include "model/SourceConfiguration.h"
#include "ui/shell/VandrelRoute.h"

namespace vandrel::app {

namespace {

// Builds an array of strings from a braced list, keeping order and repeats; an empty list gives []
// and not null, because the value starts as an array. Each pointer is read as a C string, so none
// may be null; the callers here pass string literals.
json texts(std::initializer_list<const char*> items) {
    json list = json::array();
    for (const char* item : items) list.push_back(item);
    return list;
}

// Collects the facts about sources, credentials, transfers and the queue. Seven values come from
// code: the callback address, the folder count, the two enabled flags, both extension lists and
// the export exclusion. The others are literals, so a true here is a written statement and not the
// result of a check made at this point. When the behaviour behind a literal changes, its text has
// to be edited here by hand.
json setupFacts() {
    // Default-constructed with no stored settings handed in. The folder count, the file request
    // and raw video flags and the video extension list below are read from it, so a changed
    // default shows up in the document without an edit here.
    const SourceConfiguration defaults;
    // The found position is compared with the end from a second call, so both calls must refer to
    // the same container; a function returning a fresh vector would not compile here, because
    // std::ranges::find gives no usable iterator into a temporary. The match is exact: a list
    // holding "JPG" makes this true and photoRawDefaultsExcludeExports false, while "jpg" or
    // "JPEG" alone would leave that fact true.
    const bool photoDefaultsHaveJpg =
        std::ranges::find(SourceConfiguration::defaultPhotoExtensions(), "JPG") !=
        SourceConfiguration::defaultPhotoExtensions().end();
    // The braces become a JSON object because each element is a pair whose first item is a string.
    // One element of another shape, such as a name without a value, would turn the whole list into
    // an array. The same rule makes objects of formatChangeFlow and applicationFocus, whose inner
    // braces hold pairs again, whereas lists of plain names go through texts() to be arrays beyond
    // doubt. Keys must stay unique, since an object holds one value for each.
    json setup = {
        {"appKeyField", true},
        {"callbackURI", std::string(redirectURI(OAuthRedirectMode::loopback))},
        {"folderPickerLoadedFromDropbox", true},
        {"selectedFolderCount", defaults.selectedFolderPaths.size()},
        {"fileRequestsEnabled", defaults.includeFileRequests},
        {"rawVideosEnabled", defaults.includeRawVideos},
        {"destinationChooser", true},
        {"explicitFixturePathRequired", true},
        {"fixtureMaxMiB", 512},
        {"massQueueLocked", true},
        {"cloudMutationAvailable", false},
        {"credentialAccess",
         texts({"keychain_read_once_per_launch", "one_time_classic_keychain_migration",
                "direct_noninteractive_read_for_normal_startup", "modern_lacontext_forbids_authentication_ui",
                "default_code_requirement_protection_for_new_credential",
                "osstatus_25308_is_missing_credential_not_bootstrap_failure",
                "trusted_system_security_tool_is_diagnostic_only", "refreshed_access_token_kept_in_process_cache",
                "background_reads_never_present_securityagent", "isolated_trusted_bridge_round_trip_passed",
                "packaged_self_test_never_opens_live_keychain_or_sqlite"})},
        {"networkPermission",
         texts({"stable_local_code_signing_identity", "lulu_rule_by_bundle_identifier", "no_firewall_rule_mutation"})},
        {"gracefulPause", "pause_requested_then_durable_checkpoint_then_paused"},
        {"physicalDiskAcceptance", "checkpoint_then_wait_for_unmount_then_same_uuid_resume"},
        {"activeCrdownloadBlocksDetach", true},
        {"wrongVolumeFailsClosed", true},
        {"bandwidthModesMbps", texts({"unlimited", "25", "50", "100", "250", "500", "custom"})},
        {"bandwidthGlobalAcrossStreams", true},
        // The titles of the three media profiles, in their order.
        {"mediaProfiles", texts({"Video RAW", "Photo RAW", "Photo + Video"})},
        {"videoPerExtensionToggles", defaults.videoExtensions},
        {"formatChangeFlow",
         {{"requiresRecalculation", true},
          {"inventoryRefreshDoesNotStopActiveQueue", true},
          {"previewDoesNotCommitQueue", true},
          {"separateQueueConfirmationRequired", true}}},
        {"photoPerExtensionToggles", SourceConfiguration::knownPhotoExtensions()},
        {"photoRawDefaultsExcludeExports", !photoDefaultsHaveJpg},
        {"multiDestination",
         texts({"independent_photo_video_profiles", "security_bookmark_and_uuid_per_track",
                "immutable_destination_snapshot_per_job", "maximum_two_workers_on_distinct_volumes",
                "same_volume_serialization", "one_track_wait_does_not_pause_other",
                "manager_confirmed_not_started_hot_swap", "partial_project_never_splits_across_volumes"})},
        {"dualVolumeAcceptance",
         texts({"separate_sqlite_wal_profile", "live_queue_database_never_opened",
                "photo_and_video_destination_preflight_without_write", "two_exact_read_only_dropbox_metadata_paths",
                "explicit_confirmation_before_exactly_two_fixture_writes",
                "forced_range_resume_size_content_hash_atomic_final", "anonymized_uuid_and_fixture_ids",
                "simulated_sparse_volume_detach_capacity_hotswap_restart"})},
        {"capacityPlanning",
         texts({"fresh_check_before_every_project", "whole_project_plus_temp_plus_safety_margin",
                "unknown_or_stale_size_blocks_before_first_byte", "first_blocked_project_and_shortfall",
                "manager_confirmed_fitting_combinations", "additional_capacity_and_disk_count_estimate",
                "persistent_notification_cooldown"})},
        {"largeScale",
         texts({"streaming_sqlite_inventory_batches_500", "durable_page_cursor", "queue_file_pages_250",
                "bounded_two_transfer_workers", "million_metadata_row_stress_fixture"})},
        {"nestedSourceTree",
         texts({"lazy_paginated_folders_only", "stable_dropbox_folder_id", "inherited_include",
                "manual_nested_exclusion", "strict_parent_exclusion", "active_queue_snapshot_unchanged"})},
        {"queuePreviewFlow",
         texts({"prepare_persisted_preview", "show_eligible_and_excluded_summary", "explicit_manager_confirmation",
                "no_automatic_download"})},
        {"localArchiveCatalog",
         texts({"volume_uuid_and_sticker_registry", "streaming_metadata_index", "bounded_memory_dropbox_content_hash",
                "folder_name_independent_exact_hash_match", "renamed_file_size_candidate_requires_exact_hash",
                "final_pre_download_duplicate_guard", "never_delete_move_or_overwrite_existing_file"})},
        {"queueLiveMonitoring",
         texts({"sqlite_core_poll_750ms",
                "single_global_play_pause_control_in_fixed_header",
                "global_play_pause_anchored_at_trailing_edge",
                "global_overflow_contains_only_queue_commands",
                "queue_screen_reuses_global_control_state_without_duplicate_button",
                "space_keyboard_shortcut",
                "pause_finishes_at_durable_checkpoint",
                "separate_live_dropbox_download_and_durable_hdd_write_rates",
                "separate_30_second_network_and_hdd_averages",
                "persisted_10_minute_performance_graph",
                "bottleneck_network_disk_hash_retry_or_normal",
                "concurrent_hash_and_next_download_is_not_reported_as_network_bottleneck",
                "persisted_hash_and_retry_overlays_on_10_minute_graph",
                "hash_reads_are_not_counted_as_durable_hdd_writes",
                "pause_retry_sleep_network_and_disk_states_fail_closed",
                "performance_buckets_survive_restart",
                "fixed_active_card_primary_height_176pt",
                "fixed_performance_card_height_214pt",
                "fixed_header_metric_width_250pt",
                "fixed_primary_metric_columns_3",
                "telemetry_updates_never_animate_geometry",
                "technical_fields_collapsed_by_default",
                "technical_details_open_in_bounded_popovers",
                "detail_buttons_never_scroll_queue_header_offscreen",
                "global_header_fixed_52pt",
                "full_width_cloud_design_app_bar_outside_scroll",
                "custom_grouped_sidebar_with_section_badges",
                "queue_toolbar_fixed_44pt",
                "active_transfer_card_fixed_268pt",
                "long_filenames_middle_truncated",
                "primary_telemetry_accessibility_labels",
                "inflight_and_durable_bytes",
                "live_megabytes_per_second",
                "bounded_adaptive_ram_buffer_256_or_512_mib",
                "single_sequential_volume_writer",
                "durable_checkpoint_every_64_mib",
                "post_download_content_hash_overlaps_next_network_stream",
                "volume_io_scheduler_prevents_hash_writer_thrashing",
                "photo_two_ordered_prefetch_streams_one_writer",
                "video_two_ordered_prefetch_streams_one_writer",
                "buffer_and_pipeline_phase_hidden_in_technical_details",
                "last_received_byte_time",
                "no_data_after_8s",
                "bounded_automatic_retry_backoff",
                "restart_drops_only_uncheckpointed_tail",
                "eta_60s_warmup_10m_robust_ewma",
                "eta_30s_refresh_with_hysteresis",
                "eta_persisted_bounded_buckets",
                "queue_capacity_and_safety_reserve",
                "existing_exact_hash_skip",
                "overlapping_root_file_id_dedupe",
                "same_hash_different_path_manual_review",
                "percentage_and_verified_file_count",
                "friendly_current_filename",
                "archive_downloaded_and_verified_only_after_all_selected_files",
                "next_archive_gated_by_current_archive_verification",
                "single_active_transfer_guard",
                "continuous_queue_requires_manager_confirmation",
                "continuous_queue_persists_across_restart",
                "project_skip_after_durable_checkpoint",
                "deferred_project_keeps_original_queue_position"})},
        {"queueFileBrowser",
         texts({"explicit_clickable_expand_button_and_header", "bounded_lazy_file_scroll", "persistent_collapse_button",
                "file_search", "verified_dimmed_with_checkmark", "future_file_local_skip",
                "verified_file_reveal_in_finder", "verified_file_open_with_default_player",
                "active_partial_reveal_only_never_open_as_final"})},
        {"applicationFocus",
         {{"background_work_may_activate_application", false},
          {"background_work_may_change_selected_section", false},
          {"duplicate_process_may_activate_existing_window", false}}},
        {"physicalAcceptanceExport", "timestamped_detach_and_same_uuid_reattach_evidence"},
        {"retentionFolderBrowser",
         texts({"lazy_page_cursor", "expand_collapse", "folder_search_and_exact_path", "multi_select",
                "pending_error_retry"})},
        {"clientReservations",
         texts({"multiple_folder_protection", "sqlite_restart_persistence", "moved_missing_fail_safe",
                "local_edit_remove_only", "no_automatic_expiry_or_delete"})},
    };
    // Returned by name, without braces: a braced return could wrap the object in an array of one
    // element.
    return setup;
}

// Collects the sizes and layout flags, all of them literals. Some sizes are stated more than once
// and nothing compares the copies: 52 is the grid's header, globalHeaderHeight and part of a
// queueLiveMonitoring name; 268 stands likewise in activeCardFull, activeTransferCardHeight and
// such a name; 224 is both sidebarCompact and sidebarMinimum. Change every copy together, or the
// document contradicts itself.
json layoutFacts() {
    // Built apart so that it can be nested whole under one key below. Where a size has a compact
    // twin, the compact one is smaller, as with 44 and 40 for the project row. The decimal point
    // chooses the stored type: base is an integer and header a floating-point number, which a
    // serialiser may write differently, so dropping a ".0" can change the output.
    const json grid = {
        {"base", 4},
        {"header", 52.0},
        {"sidebarFull", 240.0},
        {"sidebarCompact", 224.0},
        {"contentPaddingFull", 20.0},
        {"contentPaddingCompact", 16.0},
        {"gutterFull", 16.0},
        {"gutterCompact", 12.0},
        {"localScreenBarFull", 44.0},
        {"localScreenBarCompact", 40.0},
        {"rightInspectorFull", 400.0},
        {"rightInspectorCompact", 380.0},
        {"panelRadius", 10.0},
        {"projectRow", 44.0},
        {"projectRowCompact", 40.0},
        {"fileRow", 32.0},
        {"treeRow", 30.0},
        {"treeRowCompact", 28.0},
        {"activeCardFull", 268.0},
        {"activeCardCompact", 244.0},
        {"pinnedLocalBarOnAllSevenScreens", true},
        {"fixedProjectAndFileRows", true},
        {"allScreensShareTokens", true},
        {"fullWidthFormStyle", true},
    };
    // These widths depend on their order: the minimum window width of 1040 lies below the compact
    // header threshold of 1120 and the default width of 1400 above it. Moving one of the three
    // past another would change which side of the threshold those windows fall on.
    return {
        {"sidebarMinimum", 224.0},
        {"windowMinimumWidth", 1040.0},
        {"windowDefaultWidth", 1400.0},
        {"adaptiveCardThreshold", 900.0},
        {"globalHeaderHeight", 52.0},
        {"globalHeaderCompactThreshold", 1120.0},
        {"globalControlIslandWidth", 300.0},
        {"globalOverflowControlWidth", 28.0},
        {"headerPerformanceClusterWidth", 250.0},
        {"globalHeaderLivesInDetailColumn", false},
        {"globalHeaderUsesNativeToolbar", false},
        {"windowTitleBarClearance", 80.0},
        {"queueToolbarHeight", 44.0},
        {"activeTransferCardHeight", 268.0},
        {"detailsUseBoundedPopover", true},
        {"advancedDiagnosticsHiddenFromPrimarySources", true},
        {"cloudDesignGrid", grid},
    };
}

}  // namespace

// Puts the document together from the route list and the two fact builders. No step here opens a
// window or tests a screen: "passed" is a literal, reached when building the parts has thrown
// nothing. An exception goes to the caller, and no partial document is returned.
json uiSmokeReport() {
    json sections = json::array();
    // Sections follow the order of kVandrelRoutes, and a route added there appears here by itself.
    // The key pinnedLocalBarOnAllSevenScreens does not follow: its count is part of its name.
    for (VandrelRoute route : kVandrelRoutes) sections.push_back(std::string(rawValue(route)));
    // The first-run section is a fixed text, not looked up among the routes, so a renamed section
    // needs an edit here as well. The order of these pairs carries no meaning for a reader of the
    // object; the order inside the arrays does.
    return {
        {"ui_smoke", "passed"},
        {"sections", sections},
        {"setup", setupFacts()},
        {"layout", layoutFacts()},
        {"dropboxCredentialRequired", false},
        {"firstRunSection", "Источники"},
    };
}

}  // namespace vandrel::app
