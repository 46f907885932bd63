#include "support/Json.h"
