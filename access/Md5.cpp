#include "Md5.h"
