// Placeholder: long work off the window thread.
#include "LongWork.h"
