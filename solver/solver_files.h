#pragma once

#include "solver/fixed_array.h"
#include "solver/input_file.h"
#include "solver/model_data.h"
#include "solver/output_file.h"

namespace tavro {

// The files of a run, under the names the solver gives them.
extern InputFile TAVRO_INP;
extern InputFile EXTERN_TH;
extern OutputFile TAVRO_OUT;
extern OutputFile TIME_OUT;
/// One file per layer boundary 1..NL+1, opened by DSRFILE.
extern FixedArray<OutputFile, layer_capacity> boundary_files;

}  // namespace tavro
