// Rodeda: the spectrum set-up form. Writes DULM.inp into the site folders and starts the
// spectrum batch file.
#include <FL/Fl.H>

#include "period/batch_starter.h"
#include "period/form1.h"
#include "period/toolkit_options.h"
#include "platform/file_names.h"

int main() {
  rodeda::set_toolkit_options();  // before any widget: the toolkit's preference files stay
  platform::drive_root();         // drive letters map from the folder Rodeda was started in
  rodeda::ShellBatchStarter starter;
  rodeda::Form1 form(starter);
  form.show();
  Fl::run();
  return form.exit_status();
}
