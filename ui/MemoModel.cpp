// Placeholder: the piece model of the output area.
#include "MemoModel.h"
