#include "solver/run_time.h"

int main() {
  tavro::write_stop_line();
  return 0;
}
