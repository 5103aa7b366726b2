// DULM, the example's response-spectrum program: started in a site folder without arguments,
// it turns the history that DULM.inp names into the response spectrum file.
#include <exception>
#include <iostream>

#include "spectrum/dulm_error.h"
#include "spectrum/run_dulm.h"

int main() {
  try {
    spectrum::run_dulm(std::cout);
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "DULM: " << error.what() << '\n';
    return 1;
  }
}
