// Outcome is Result<void>: a step that gives back only done, or failed with the words that say why.
#pragma once

#include "Result.h"
