// Placeholder: the piece model of the output area.
#pragma once
