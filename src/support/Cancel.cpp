#include "support/Cancel.h"
