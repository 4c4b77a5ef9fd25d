#include "formats/raw.h"
