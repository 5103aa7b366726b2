#include "solver/frequency_output.h"

#include <cmath>
#include <cstring>

#include "solver/capacities.h"
#include "solver/number_fields.h"
#include "solver/run_time.h"
#include "solver/solver_files.h"

namespace tavro {
namespace {
FixedArray<int, depth_table_capacity> IDEPTH;
}  // namespace

int boundary_file_name(char* out, int hundredths) {
  char* p = out;
  *p++ = 'P';
  p = put_wide_integer_field(p, hundredths);
  // NOLINTNEXTLINE(bugprone-not-null-terminated-result): a part of a name, not a string
  std::memcpy(p, ".OUT", 4);
  p += 4;
  return static_cast<int>(p - out);
}

void DSRFILE(const int& N, const int& NL, ArrayArg<const float> THK, ArrayArg<float> DEPTH,
             std::source_location call) {
  Routine routine("DSRFILE", call);
  THK.declare(N);
  DEPTH.declare(N);
  DEPTH(1) = 0.0F;
  int last = add_checked(NL, 1);
  for (int J = 2; J <= last; ++J) {
    DEPTH(J) = DEPTH(J - 1) + THK(J - 1);
    check_fp();
    double hundredths = std::trunc(static_cast<double>(DEPTH(J)) * 100.0);
    if (!(hundredths >= -2147483648.0 && hundredths <= 2147483647.0)) {
      fail(errors::integer_overflow, "$DEBUG", std::source_location::current());
    }
    IDEPTH(J) = static_cast<int>(hundredths);
  }
  for (int J = 1; J <= last; ++J) {
    char name[20];
    int length = boundary_file_name(name, IDEPTH(J));
    OutputFile& file = boundary_files(J);
    file.open({name, static_cast<std::size_t>(length)});
  }
}

void OUTPUT(const int& N, const int& NL, const int& NF, const int& I, const float& W,
            ArrayArg<const Complex> H, ArrayArg<const Complex> U, ArrayArg<const Complex> S,
            RecordSink& records, std::source_location call) {
  Routine routine("OUTPUT", call);
  U.declare(N);
  S.declare(N);
  H.declare(NF);
  const Complex& HI = H(I);
  double re = static_cast<double>(HI.re);
  double im = static_cast<double>(HI.im);
  float AMP = static_cast<float>(std::sqrt(im * im + re * re));
  check_fp();

  char* p = records.start_record(TAVRO_OUT, main_record_length);
  p = put_integer_field(p, I);
  p = put_exponent_field(p, W);
  *p++ = ' ';
  p = put_exponent_field(p, HI.re);
  p = put_exponent_field(p, HI.im);
  *p++ = ' ';
  *p++ = ' ';
  p = put_exponent_field(p, AMP);
  records.finish_record(TAVRO_OUT, p);

  int last = add_checked(NL, 1);
  for (int J = 1; J <= last; ++J) {
    const Complex& UJ = U(J);
    const Complex& SJ = S(J);
    OutputFile& file = boundary_files(J);
    char* q = records.start_record(file, boundary_record_length);
    q = put_exponent_field(q, UJ.re);
    q = put_exponent_field(q, UJ.im);
    *q++ = ' ';
    *q++ = ' ';
    q = put_exponent_field(q, SJ.re);
    q = put_exponent_field(q, SJ.im);
    records.finish_record(file, q);
  }
}

}  // namespace tavro
