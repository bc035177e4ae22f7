#pragma once
// The page's files, built into the program from programs/web/page/.
#include <vector>

#include "programs/web/HttpTypes.h"

std::vector<PageFile> BuiltInPage();
