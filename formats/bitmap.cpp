#include "formats/bitmap.h"
