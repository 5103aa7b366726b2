// The linear analysis with the solver's complex-modulus form against the built solver, on the
// example's ten site models and a 49-layer column: the transfer function (read from the
// solver's response to an impulse) and the surface history of the El Centro record.
#include <cmath>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "eqlin/column_response.h"
#include "eqlin/motion_record.h"
#include "eqlin/real_transform.h"
#include "test_support/run_program.h"
#include "test_support/temp_folder.h"

namespace eqlin {
namespace {

using test_support::ScopedTempDir;
using test_support::write_file;

// One stratum as the solver's site model gives it, in the words of the file.
struct Stratum {
  std::string thickness, modulus, density, damping, poisson;
};
struct SiteModel {
  std::vector<Stratum> layers;
  bool elastic_base;
  Stratum base;
};

std::vector<std::string> items(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  for (char c : line + "\t") {
    if (c == '\t' || c == ' ' || c == '\r' || c == ',') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return words;
}

SiteModel read_site_model(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  const int count = std::stoi(items(line).at(0));
  SiteModel model;
  for (int m = 0; m <= count; ++m) {
    std::getline(in, line);
    const auto w = items(line);
    if (m < count) {
      model.layers.push_back({w.at(0), w.at(1), w.at(2), w.at(3), w.at(4)});
    } else {
      model.elastic_base = w.at(0) == "1";
      model.base = {"0", w.at(1), w.at(2), w.at(3), w.at(4)};
    }
  }
  return model;
}

// The solver reads single-precision values; the comparison gives eqlin the same ones.
double single(const std::string& text) {
  return static_cast<double>(std::stof(text));
}

Column column_of(const SiteModel& model) {
  Column column;
  double top = 0;
  for (const Stratum& s : model.layers) {
    ComputedLayer layer;
    layer.top = top, layer.thickness = single(s.thickness), layer.density = single(s.density);
    layer.gmax = single(s.modulus) / (2 * (1 + single(s.poisson)));
    layer.vs = std::sqrt(layer.gmax / layer.density);
    layer.curves = linear_model(single(s.damping));
    top += layer.thickness;
    column.layers.push_back(std::move(layer));
  }
  const Stratum& b = model.base;
  const double gmax = single(b.modulus) / (2 * (1 + single(b.poisson)));
  column.bedrock = {std::sqrt(gmax / single(b.density)), single(b.density), gmax, single(b.damping),
                    model.elastic_base ? BaseKind::elastic : BaseKind::rigid};
  return column;
}

std::vector<LayerProperties> small_strain(const Column& column) {
  std::vector<LayerProperties> properties;
  for (const ComputedLayer& layer : column.layers)
    properties.push_back({1.0, layer.curves->at(0).damping});
  return properties;
}

// Runs the solver in `folder` on the site model and the record, and returns TIME.OUT's samples.
std::vector<double> solver_surface(const SiteModel& model, const std::string& record,
                                   const std::filesystem::path& folder, std::size_t& nfft) {
  std::ostringstream inp;
  inp << model.layers.size() << "\n";
  for (const Stratum& s : model.layers)
    inp << s.thickness << " " << s.modulus << " " << s.density << " " << s.damping << " "
        << s.poisson << "\n";
  const Stratum& b = model.base;
  inp << (model.elastic_base ? 1 : 0) << " " << b.modulus << " " << b.density << " " << b.damping
      << " " << b.poisson << "\n";
  // One listed frequency, replaced by the grid the record gives; the grid reaches the Nyquist
  // frequency (TMIN = DT).
  inp << "1\n6.283185\n1 0.0001 0.15 2048\n1\n1.0 0 0.01\n";
  write_file(folder / "TAVRO.INP", inp.str());
  write_file(folder / "EXTERN.TH", record);

  const test_support::ProgramRun run = test_support::run_program(TAVRO_EXECUTABLE, folder);
  EXPECT_EQ(run.status, 0) << run.standard_error;

  std::ifstream out(folder / "TIME.OUT");
  std::string line;
  std::vector<double> samples;
  bool header_seen = false;
  while (std::getline(out, line)) {
    const auto w = items(line);
    if (!header_seen) {
      if (w.size() == 3) nfft = std::stoul(w[2]), header_seen = true;
      continue;
    }
    samples.push_back(std::stod(w.at(0)));
  }
  return samples;
}

std::string impulse_record(std::size_t length) {
  std::string text = std::to_string(length) + " 0.01\n1.0\n";
  for (std::size_t i = 1; i < length; ++i) text += "0\n";
  return text;
}

// The solver's grid for a record starts 0.0001 rad/s above the transform's frequencies.
constexpr double solver_grid_offset = static_cast<double>(0.0001f);

struct Agreement {
  // The largest |difference| / |TF| where |TF| is at least 5 % of its peak: below it the
  // seven digits of the solver's TIME.OUT, from which its transfer function is read, limit the
  // comparison more than either program does.
  double transfer;
  double surface;  // largest |difference| / peak of the surface history
};

Agreement compare_with_solver(const SiteModel& model) {
  ScopedTempDir folder;
  const Column column = column_of(model);
  Agreement agreement{};

  // The transfer function: the solver's response to a unit impulse, transformed.
  std::size_t nfft = 0;
  const std::vector<double> response =
      solver_surface(model, impulse_record(4096), folder.path(), nfft);
  EXPECT_EQ(nfft, 4096u);
  EXPECT_EQ(response.size(), 4096u);
  RealTransform transform(4096);
  std::copy(response.begin(), response.end(), transform.samples().begin());
  transform.forward();
  std::vector<double> impulse(4096, 0.0);
  impulse[0] = 1;
  ColumnResponse ours(column, impulse, 0.01, MotionLocation::outcrop, column.depth(),
                      ComplexModulus::tavro, 4096, solver_grid_offset);
  ours.propagate(small_strain(column));
  auto transfer = ours.transfer_function();
  double peak = 0;
  for (const auto& h : transfer) peak = std::max(peak, std::abs(h));
  for (std::size_t j = 1; j < transfer.size(); ++j) {
    if (std::abs(transfer[j]) < 0.05 * peak) continue;
    // The solver keeps only the real part of the Nyquist bin, as a real series must.
    if (j + 1 == transfer.size()) transfer[j] = transfer[j].real();
    const double e = std::abs(transform.spectrum()[j] - transfer[j]) / std::abs(transfer[j]);
    agreement.transfer = std::max(agreement.transfer, e);
  }

  // The surface history of the El Centro record.
  const std::string record_path = EXAMPLE_FOLDER "/program/extern.th";
  std::ifstream in(record_path);
  const std::string record((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::vector<double> surface = solver_surface(model, record, folder.path(), nfft);
  MotionRecord elcentro = read_motion_record(record_path);
  for (double& a : elcentro.acceleration_g) a = static_cast<float>(a);
  ColumnResponse history(column, elcentro.acceleration_g, elcentro.dt, MotionLocation::outcrop,
                         column.depth(), ComplexModulus::tavro, nfft, solver_grid_offset);
  history.propagate(small_strain(column));
  const std::vector<double> expected = history.surface_acceleration();
  EXPECT_EQ(surface.size(), elcentro.acceleration_g.size());
  double surface_peak = 0, difference = 0;
  for (std::size_t k = 0; k < surface.size(); ++k) {
    surface_peak = std::max(surface_peak, std::abs(expected[k]));
    difference = std::max(difference, std::abs(surface[k] - expected[k]));
  }
  agreement.surface = difference / surface_peak;
  return agreement;
}

TEST(TavroAgreement, TheExampleSites) {
  for (int site = 1; site <= 10; ++site) {
    const SiteModel model = read_site_model(std::string(EQLIN_FIXTURES) + "/tavro_sites/site" +
                                            std::to_string(site) + ".inp");
    const Agreement a = compare_with_solver(model);
    EXPECT_LT(a.transfer, 1e-5) << "site " << site;
    EXPECT_LT(a.surface, 1e-5) << "site " << site;
  }
}

TEST(TavroAgreement, FortyNineLayersOnElasticRock) {
  SiteModel model;
  for (int m = 0; m < 49; ++m) {
    // Stiffening with depth, with a soft layer now and then; damping from 1 to 8 %.
    const double vs = 110 + 12 * m - (m % 7 == 3 ? 60 : 0);
    const double density = 1.6 + 0.012 * m;
    const double poisson = 0.45 - 0.003 * m;
    const double modulus = 2 * (1 + poisson) * density * vs * vs;
    std::ostringstream t, e, r, d, p;
    t << 0.5 + 0.25 * (m % 9);
    e << std::lround(modulus);
    r << density;
    d << 0.01 + 0.01 * (m % 8);
    p << poisson;
    model.layers.push_back({t.str(), e.str(), r.str(), d.str(), p.str()});
  }
  model.elastic_base = true;
  model.base = {"0", "5000000", "2.4", "0.01", "0.25"};
  const Agreement a = compare_with_solver(model);
  EXPECT_LT(a.transfer, 1e-5);
  EXPECT_LT(a.surface, 1e-5);
}

}  // namespace
}  // namespace eqlin
