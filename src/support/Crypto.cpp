#include "support/Crypto.h"
