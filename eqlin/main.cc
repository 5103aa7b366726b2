#include <iostream>
#include <string>
#include <vector>

#include "eqlin/run_eqlin.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return eqlin::run_eqlin(arguments, std::cout, std::cerr);
}
