#include "platform/AppInfo.h"

namespace vandrel::platform {

const AppInfo& AppInfo::current() {
    static const AppInfo info{"Vandrel", VANDREL_VERSION, VANDREL_BUILD, "com.quorvex.vandrel"};
    return info;
}

}  // namespace vandrel::platform
