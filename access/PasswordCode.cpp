#include "PasswordCode.h"
