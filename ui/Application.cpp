// Placeholder: the application: start-up and the general error box.
#include "Application.h"
