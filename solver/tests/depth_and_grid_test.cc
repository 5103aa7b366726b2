// The depth distribution, the frequency grid and the boundary file names.

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <string>

#include "solver/distr.h"
#include "solver/frequency_grid.h"
#include "solver/frequency_output.h"
#include "solver/kkk.h"
#include "solver/layer_matrices.h"
#include "solver/matrix_chain.h"
#include "solver/model_data.h"

namespace tavro {
namespace {

constexpr double three_decimals = 0.0005;

// One frequency of the run for the layers 1..NL of the given arrays, optionally over a base in
// entry NL+1: TF and the depth distribution.
struct Column {
  int NL = 0;
  int IBASE = 0;
  LayerReals THK, EMOD, RHO, DAMP, POIS;
  LayerComplex WAVK, UDEP, SDEP;
  FrequencyComplex TF;

  void add_layer(float thk, float emod, float rho, float damp) {
    ++NL;
    THK(NL) = thk;
    EMOD(NL) = emod;
    RHO(NL) = rho;
    DAMP(NL) = damp;
    POIS(NL) = 0.25F;
  }
  void set_base(float emod, float rho, float damp) {
    IBASE = 1;
    EMOD(NL + 1) = emod;
    RHO(NL + 1) = rho;
    DAMP(NL + 1) = damp;
    POIS(NL + 1) = 0.25F;
  }
  void compute(float omega) {
    std::feclearexcept(FE_ALL_EXCEPT);
    const int N = layer_capacity, NF = frequency_capacity, I = 1;
    ComplexMatrix TMAT, LMAT, BMAT;
    INFMAT(TMAT);
    for (int J = 1; J <= NL; ++J) {
      KKK(N, J, omega, EMOD(J), RHO(J), DAMP(J), POIS(J), WAVK);
      LAMD(WAVK(J), THK(J), EMOD(J), DAMP(J), POIS(J), LMAT);
      MATF(LMAT, TMAT);
    }
    if (IBASE == 1) {
      int J = NL + 1;
      KKK(N, J, omega, EMOD(J), RHO(J), DAMP(J), POIS(J), WAVK);
      LAMDB(WAVK(J), EMOD(J), DAMP(J), POIS(J), BMAT);
      MATF(BMAT, TMAT);
    }
    TRANSFER(NF, I, TMAT, TF);
    DISTR(N, NL, WAVK, THK, EMOD, DAMP, POIS, TF(I), UDEP, SDEP);
  }
};

TEST(DepthDistribution, WorkedExampleLayerWithAndWithoutTheBase) {
  Column column;
  column.add_layer(1, 250, 1, 0.05F);
  column.compute(10);
  EXPECT_EQ(column.UDEP(1), column.TF(1));
  EXPECT_EQ(column.SDEP(1), (Complex{0.0F, 0.0F}));
  EXPECT_NEAR(column.UDEP(2).re, 1.0, 1e-6);
  EXPECT_NEAR(column.UDEP(2).im, 0.0, 1e-6);
  EXPECT_NEAR(column.SDEP(2).re, -153.191, three_decimals * 2);
  EXPECT_NEAR(column.SDEP(2).im, 16.714, three_decimals * 2);

  column.set_base(1000, 1, 0.02F);
  column.compute(10);
  EXPECT_NEAR(column.UDEP(2).re, 0.615, three_decimals);
  EXPECT_NEAR(column.UDEP(2).im, -0.435, three_decimals);
  EXPECT_NEAR(column.SDEP(2).re, -87.000, three_decimals * 2);
  EXPECT_NEAR(column.SDEP(2).im, 76.924, three_decimals * 2);
  // Entries below NL+1 are not touched.
  EXPECT_EQ(column.UDEP(3), (Complex{0.0F, 0.0F}));
}

TEST(DepthDistribution, UndampedLayerOnARigidBase) {
  Column column;
  column.add_layer(1, 250, 1, 0.0F);  // Vs = 10, k G* = OMEGA RHO Vs
  const float omega = 7.0F;
  column.compute(omega);
  double kh = 0.7;
  EXPECT_NEAR(column.UDEP(1).re, 1.0 / std::cos(kh), 1e-5);
  EXPECT_NEAR(column.UDEP(2).re, 1.0, 1e-6);
  EXPECT_NEAR(column.SDEP(2).re, -70.0 * std::tan(kh), 1e-4);
  for (int J = 1; J <= 2; ++J) {
    EXPECT_EQ(column.UDEP(J).im, 0.0F);
    EXPECT_EQ(column.SDEP(J).im, 0.0F);
  }
}

TEST(DepthDistribution, BottomOfAColumnOnARigidBaseMovesWithTheReference) {
  Column column;
  column.add_layer(2.5F, 300, 1.8F, 0.03F);
  column.add_layer(4.0F, 800, 1.9F, 0.05F);
  column.add_layer(3.0F, 2000, 2.0F, 0.02F);
  for (float omega : {1.0F, 13.0F, 47.0F}) {
    column.compute(omega);
    EXPECT_NEAR(column.UDEP(4).re, 1.0, 1e-4) << omega;
    EXPECT_NEAR(column.UDEP(4).im, 0.0, 1e-4) << omega;
  }
}

TEST(DepthDistribution, NoLayersLeavesTheSurfaceOnly) {
  Column column;
  column.compute(10);
  EXPECT_EQ(column.TF(1), (Complex{1.0F, 0.0F}));
  EXPECT_EQ(column.UDEP(1), (Complex{1.0F, 0.0F}));
  EXPECT_EQ(column.UDEP(2), (Complex{0.0F, 0.0F}));
}

struct GridCase {
  int NFFT;
  float DT, TMIN;
  int NSTEP;
  double last_point;  // OMEGA0 + NSTEP DOMEGA
};

TEST(FrequencyGrid, DerivedFromTheRecord) {
  const GridCase cases[] = {
      // 4096 DT / TMIN lies just below 409.6 and truncates to 409; NSTEP = 410.
      {4096, 0.01F, 0.1F, 410, 62.893},
      // Exactly 2048, plus one, capped at NFFT/2: the Nyquist frequency plus 0.0001.
      {4096, 0.01F, 0.02F, 2048, 314.159},
      // A negative TMIN truncates toward zero: -0.5 gives NSTEP 1.
      {1024, 0.0078125F, -16.0F, 1, 0.7855},
      // -409.6 gives -408.
      {4096, 0.01F, -0.1F, -408, -0.0001 - 408 * 0.15339808},
  };
  const float PI = 3.1415927F;
  for (const auto& c : cases) {
    std::feclearexcept(FE_ALL_EXCEPT);
    float OMEGA0 = 7, DOMEGA = 7;
    int NSTEP = 7;
    derive_grid(PI, c.NFFT, c.DT, c.TMIN, OMEGA0, DOMEGA, NSTEP);
    EXPECT_EQ(NSTEP, c.NSTEP) << c.TMIN;
    EXPECT_EQ(OMEGA0, static_cast<float>(0.0001));
    EXPECT_EQ(DOMEGA, static_cast<float>(static_cast<double>(PI) * 2.0 /
                                         (c.NFFT * static_cast<double>(c.DT))));
    if (c.NSTEP >= 0) {
      EXPECT_NEAR(static_cast<double>(OMEGA0) + NSTEP * static_cast<double>(DOMEGA), c.last_point,
                  1e-3)
          << c.TMIN;
    }
  }
}

TEST(FrequencyGrid, ModfreqComputesEachPointFromItsIndex) {
  std::feclearexcept(FE_ALL_EXCEPT);
  FrequencyReals OMEGA;
  OMEGA(5) = 99.0F;
  const int N = frequency_capacity;
  const float OMEGA0 = 0.0001F, DOMEGA = 0.15339808F;
  int NFREQ = 12345;
  const int NSTEP = 3;
  MODFREQ(N, OMEGA0, DOMEGA, NSTEP, OMEGA, NFREQ);
  EXPECT_EQ(NFREQ, 4);
  for (int i = 1; i <= 4; ++i) {
    float expected =
        static_cast<float>((i - 1) * static_cast<double>(DOMEGA) + static_cast<double>(OMEGA0));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(OMEGA(i)), std::bit_cast<std::uint32_t>(expected));
  }
  EXPECT_EQ(OMEGA(5), 99.0F);  // a listed value above the grid stays

  const int none = -1, fewer = -7, one = 0;
  MODFREQ(N, OMEGA0, DOMEGA, none, OMEGA, NFREQ);
  EXPECT_EQ(NFREQ, 0);
  MODFREQ(N, OMEGA0, DOMEGA, fewer, OMEGA, NFREQ);
  EXPECT_EQ(NFREQ, -6);
  MODFREQ(N, OMEGA0, DOMEGA, one, OMEGA, NFREQ);
  EXPECT_EQ(NFREQ, 1);
  EXPECT_EQ(OMEGA(1), OMEGA0);

  // The 16384th step is computed from its index, not by summing steps.
  const int full = frequency_capacity - 1;
  MODFREQ(N, OMEGA0, DOMEGA, full, OMEGA, NFREQ);
  EXPECT_EQ(OMEGA(frequency_capacity), static_cast<float>(16384.0 * static_cast<double>(DOMEGA) +
                                                          static_cast<double>(OMEGA0)));
}

TEST(BoundaryFileNames, DepthInHundredthsRightAlignedOrWider) {
  auto name = [](int hundredths) {
    char text[20];
    return std::string(text, static_cast<std::size_t>(boundary_file_name(text, hundredths)));
  };
  EXPECT_EQ(name(0), "P     0.OUT");
  EXPECT_EQ(name(150), "P   150.OUT");
  EXPECT_EQ(name(69), "P    69.OUT");
  EXPECT_EQ(name(999999), "P999999.OUT");
  EXPECT_EQ(name(1000000), "P1000000.OUT");
  EXPECT_EQ(name(-150), "P  -150.OUT");
}

}  // namespace
}  // namespace tavro
