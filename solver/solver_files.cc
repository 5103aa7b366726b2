#include "solver/solver_files.h"

namespace tavro {

InputFile TAVRO_INP("TAVRO.INP");
InputFile EXTERN_TH("EXTERN.TH");
OutputFile TAVRO_OUT;
OutputFile TIME_OUT;
FixedArray<OutputFile, layer_capacity> boundary_files;

}  // namespace tavro
