#pragma once

#include "platform/workbook/workbook.h"

namespace darnivo {

/// The number of sites; site N has master row N+1 and the site sheet "Sheet" N+1.
inline constexpr int site_count = 10;

/// Assembles the sheet of one site from its row of the master sheet "Sheet1" and the shared
/// block: B of the row into A1; of each of the ten column groups of eight columns from C on,
/// the 1st and the 3rd to 6th columns into A to E of rows 2 to 11; the shared block A14:G18
/// (A14:G19 for sites 8 to 10) into A13. Every other cell of the site sheet stays as it is.
void assemble_site_sheet(platform::Application& app, int site);

/// Assembles sites 1 to 10 in order, each completely before the next.
void assemble_site_sheets(platform::Application& app);

}  // namespace darnivo
