#include "platform/KeyValueStore.h"
