#pragma once

#include <string_view>

#include "period/batch_starter.h"

namespace rodeda {

/// What "Apply" does with the texts of `tb_point` and `tb_period`: writes DULM.inp with the
/// period as typed into c:\temp\site1 to c:\temp\siteN, N being the leading number of
/// `tb_point` rounded half to even, then starts C:\temp\DULM.bat in a normal window.
/// Nothing is guarded: the first failure (N out of the 16-bit range, a missing site folder, a
/// batch file that cannot start) is a run-time error; files written before it stay, and the
/// batch file is started only when every file was written.
void bt_apply_click(std::string_view tb_point, std::string_view tb_period, BatchStarter& starter);

}  // namespace rodeda
