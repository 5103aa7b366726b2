/*
 * Runs the batch preparation from the site workbook to the started solver. Form_Load() creates the
 * application that the later steps share through xlapp_, and its order matters: the site sheets
 * must be filled before tavroinput() reads them, and the folders made before it writes there. Disk
 * work goes through desktop_, while the sheets are reached by selecting them in the application.
 */
#include "batch/form1.h"

#include "batch/cell_text.h"
#include "batch/site_sheets.h"
#include "platform/run_time_error.h"
#include "platform/workbook/address.h"

namespace darnivo {
namespace {

// The block of a site sheet that becomes the site model file.
constexpr int model_rows = 18;
constexpr int model_columns = 7;

std::string site_folder(int site) {
  return "C:\\TEMP\\site" + std::to_string(site) + "\\";
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

void Form1::Form_Load() {
  xlapp_ = std::make_unique<platform::Application>();
  xlapp_->Visible = true;
  xlapp_->Workbooks().Open("d:\\Lorvane\\Percobaan\\darnivo.xls");

  assemble_site_sheets(*xlapp_);

  make_site_folders();

  // Sheet1 is the master sheet, so site 1 is read from Sheet2 and site 10 from Sheet11.
  for (int site = 1; site <= site_count; ++site) {
    tavroinput(std::to_string(site + 1), std::to_string(site), *xlapp_);
  }

  save_copy_and_start();
}

void Form1::make_site_folders() {
  desktop_->set_current_folder("c:\\temp\\");
  // A second run stops here because the folder exists, before tavroinput() could append a second
  // model to the old Tavro.inp files.
  desktop_->make_folder("c:\\temp\\site\\");
  for (int site = 1; site <= site_count; ++site) {
    desktop_->make_folder("c:\\temp\\site" + std::to_string(site) + "\\");
  }
}

void Form1::save_copy_and_start() {
  platform::Application& app = *xlapp_;
  app.Worksheets("Sheet1").Select();
  desktop_->set_current_folder("c:\\temp\\site");
  // Despite the .txt name, the saved copy can be opened as a workbook with its other sheets.
  app.Worksheets("Sheet1").SaveAs("c:\\temp\\site\\Sheet1.txt");
  app.Worksheets("Sheet1").Select();
  // The batch file started below runs in this folder.
  desktop_->set_current_folder("C:\\temp\\");
  app.Worksheets("Sheet11").SaveAs("C:\\TEMP\\darnivo.xls");

  for (int site = 1; site <= site_count; ++site) {
    desktop_->copy_file("d:\\lorvane\\program\\Tavro.exe", site_folder(site) + "Tavro.exe");
  }
  for (int site = 1; site <= site_count; ++site) {
    desktop_->copy_file("d:\\lorvane\\program\\extern.th", site_folder(site) + "extern.th");
  }
  desktop_->copy_file("d:\\lorvane\\program\\Tavro.bat", "C:\\TEMP\\Tavro.bat");
  desktop_->copy_file("d:\\lorvane\\program\\DULM.bat", "C:\\TEMP\\DULM.bat");
  desktop_->copy_file("d:\\lorvane\\program\\deldulminp.bat", "C:\\TEMP\\deldulminp.bat");

  desktop_->start_batch_file("C:\\temp\\tavro.bat", platform::WindowStyle::hidden);

  // The solver batch has already been started at this point, so a failed copy here ends the run
  // without stopping it.
  for (int site = 1; site <= site_count; ++site) {
    desktop_->copy_file("d:\\lorvane\\program\\DULM.exe", site_folder(site) + "DULM.exe");
  }
}

void Form1::tavroinput(std::string_view sheet, std::string_view folder,
                       platform::Application& intxlapp) {
  std::string sheet_name = "Sheet" + std::string(sheet);
  intxlapp.Worksheets(sheet_name).Select();
  // The address must agree with model_rows and model_columns. It names no sheet, so the sheet has
  // to be selected first.
  intxlapp.Range("A1:G18").Select();
  platform::Range grid = intxlapp.Selection();

  std::string path = "c:\\temp\\site" + std::string(trim_blanks(folder)) + "\\Tavro.inp";
  std::unique_ptr<TextFile> file = desktop_->open_for_appending(path);
  for (int row = 1; row <= model_rows; ++row) {
    std::string line;
    for (int column = 1; column <= model_columns; ++column) {
      std::optional<std::string> text = cell_text(grid(row, column));
      if (!text) {
        throw platform::RunTimeError(platform::ErrorNumber::type_mismatch,
                                     sheet_name + "!" + platform::cell_name(row, column));
      }
      // The tab goes before the cell, so an empty cell still holds its place: an empty row becomes
      // seven tabs.
      line += '\t';
      line += *text;
    }
    // The site model files are single-byte text; the workbook's texts are UTF-8.
    file->write_line(single_byte_text(line));
  }
  file->close();
}

}  // namespace darnivo
