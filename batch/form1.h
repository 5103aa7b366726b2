#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "batch/desktop.h"
#include "platform/workbook/workbook.h"

namespace darnivo {

/// A button of the form, placed and sized in twips.
struct CommandButton {
  std::string Caption;
  int Left;
  int Top;
  int Width;
  int Height;
};

/// The driver's one form. It is never shown: loading it runs the whole batch preparation.
class Form1 {
 public:
  explicit Form1(Desktop& desktop) : desktop_(&desktop) {}

  const std::string Caption = "Form1";
  const bool Visible = false;
  const int Width = 4680;
  const int Height = 3195;
  const CommandButton Command1{"path", 1200, 720, 1575, 615};
  const CommandButton Command2{"exit", 1200, 1800, 1575, 735};

  /// The load step: opens the site workbook, assembles the ten site sheets, makes the site
  /// folders under c:\temp, writes the ten site model files, saves the workbook twice, copies
  /// the programs and batch files, starts the solver batch file and copies the spectrum
  /// program. The first failing operation ends it with its run-time error; nothing is undone.
  void Form_Load();

  /// Neither button can be pressed: the form is never shown. Both do nothing.
  void Command1_Click() {}
  void Command2_Click() {}

  /// Writes the site model file c:\temp\site<folder>\Tavro.inp from A1:G18 of the sheet
  /// "Sheet<sheet>": 18 lines of seven tab-led cells, each line ending in CR LF, appended.
  /// `folder` is taken without its leading and trailing blanks. A cell holding an error value
  /// is run-time error 13 "Type mismatch" naming the sheet and the cell; the lines before it
  /// stay in the file.
  void tavroinput(std::string_view sheet, std::string_view folder, platform::Application& intxlapp);

  /// The spreadsheet application of the run, once the load step has created it.
  platform::Application* application() { return xlapp_.get(); }

 private:
  void make_site_folders();
  void save_copy_and_start();

  Desktop* desktop_;
  std::unique_ptr<platform::Application> xlapp_;
};

}  // namespace darnivo
