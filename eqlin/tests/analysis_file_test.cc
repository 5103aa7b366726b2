#include "eqlin/analysis_file.h"

#include <gtest/gtest.h>
