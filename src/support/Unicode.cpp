#include "support/Unicode.h"
