/*
 * Fills the site sheets from Sheet1 by driving the application's selection and clipboard. Each
 * copy selects the source, copies, selects the target and pastes, so these calls depend on the
 * state left by the one before and cannot be reordered.
 */
#include "batch/site_sheets.h"

#include <string>

#include "platform/workbook/address.h"

namespace darnivo {
namespace {

// The column groups of a site row: group k begins at column 3 + 8(k - 1); of its eight columns
// the 1st and the 3rd to 6th are copied.
constexpr int group_count = 10;
constexpr int first_group_column = 3;
constexpr int group_width = 8;

std::string sheet_of_site(int site) {
  return "Sheet" + std::to_string(site + 1);
}

}  // namespace

void assemble_site_sheet(platform::Application& app, int site) {
  using platform::cell_name;
  const int r = site + 1;
  const std::string site_sheet = sheet_of_site(site);

  app.Worksheets("Sheet1").Select();
  app.Range(cell_name(r, 2)).Select();
  app.Selection().Copy();
  app.Worksheets(site_sheet).Select();
  app.Range("A1").Select();
  app.ActiveSheet().Paste();

  for (int k = 1; k <= group_count; ++k) {
    int first = first_group_column + group_width * (k - 1);
    std::string third = cell_name(r, first + 2);
    app.Worksheets("Sheet1").Select();
    // Skips the group's second column. For site 1 and k = 2, first is 11, so "K2,M2:P2" is copied
    // and lands in A3:E3.
    app.Range(cell_name(r, first) + "," + third + ":" + cell_name(r, first + 5)).Select();
    app.Range(third).Activate();
    app.CutCopyMode(false);
    app.Selection().Copy();
    app.Worksheets(site_sheet).Select();
    app.Range(cell_name(k + 1, 1)).Select();
    app.ActiveSheet().Paste();
  }

  app.Worksheets("Sheet1").Select();
  // Six rows fill rows 13 to 18 of the site sheet. Five rows end at row 17, so sites 1 to 7 keep
  // their own row 18, which still goes into the model file.
  app.Range(site >= 8 ? "A14:G19" : "A14:G18").Select();
  app.CutCopyMode(false);
  app.Selection().Copy();
  app.Worksheets(site_sheet).Select();
  app.Range("A13").Select();
  app.ActiveSheet().Paste();
}

void assemble_site_sheets(platform::Application& app) {
  for (int site = 1; site <= site_count; ++site) assemble_site_sheet(app, site);
}

}  // namespace darnivo
