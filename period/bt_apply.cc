#include "period/bt_apply.h"

#include <string>

#include "period/spectrum_input.h"
#include "period/text_to_number.h"

namespace rodeda {

void bt_apply_click(std::string_view tb_point, std::string_view tb_period, BatchStarter& starter) {
  std::string_view period = tb_period;  // as typed: not trimmed, not converted, not checked
  int sites = round_to_integer(leading_number(tb_point), tb_point);
  // An int counter, so that N = 32767 cannot overflow it after the last site.
  for (int site = 1; site <= sites; ++site) {
    write_spectrum_input(spectrum_input_path(site), period);
  }
  starter.start_batch_file("C:\\temp\\DULM.bat", platform::WindowStyle::normal_with_focus);
}

}  // namespace rodeda
