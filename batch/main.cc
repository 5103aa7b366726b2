// Darnivo, the batch preparation driver: started without arguments, it prepares the site
// folders under c:\temp from the site workbook and starts the solver batch file.
#include <filesystem>
#include <iostream>
#include <system_error>

#include "batch/desktop.h"
#include "batch/form1.h"
#include "platform/file_names.h"
#include "platform/run_time_error.h"

int main() {
  try {
    // Drive letters map below the folder the program was started in.
    platform::set_drive_root(std::filesystem::current_path());
    darnivo::RealDesktop desktop;
    darnivo::Form1 form(desktop);
    form.Form_Load();
  } catch (const platform::RunTimeError& error) {
    std::cerr << error.what() << '\n';
    return 1;
  } catch (const std::exception& error) {
    // Anything the platform did not foresee is still one report line and a failed run.
    std::cerr << "Run-time error '"
              << static_cast<int>(platform::ErrorNumber::application_defined) << "': " << error.what() << '\n';
    return 1;
  }
  return 0;
}
