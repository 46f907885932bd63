#pragma once
// The UI smoke report ("--ui-smoke"): a fixed document of the interface's design facts,
// printed as one sorted compact JSON line before any Qt object exists. Six keys at the top
// ("ui_smoke" "passed", "sections" (the five shell routes in order), "setup" (37 keys),
// "layout" (17 keys, "cloudDesignGrid" among them with 24), "dropboxCredentialRequired"
// false, "firstRunSection" "Источники"). Only five values are read, from a freshly built
// default SourceConfiguration: the selected folder count, the file-request and raw-video
// flags, the default video extensions and the known photo extensions (with
// "photoRawDefaultsExcludeExports" true when the default photo list lacks "JPG"). Layout
// sizes are floating-point points; the grid's "base" is the integer 4.
#include "support/Json.h"

namespace vandrel::app {

json uiSmokeReport();

}  // namespace vandrel::app
