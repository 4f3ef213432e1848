#include "gsc/vm/host.h"
