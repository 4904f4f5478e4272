// Placeholder: long work off the window thread.
#pragma once
