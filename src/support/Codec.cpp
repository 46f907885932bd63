#include "support/Codec.h"
