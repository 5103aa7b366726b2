// The site model files that the driver writes from a realistic workbook, run through the
// built solver.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "batch/form1.h"
#include "batch/site_sheets.h"
#include "batch/tests/drive_fixture.h"
#include "batch/tests/recording_desktop.h"
#include "batch/tests/run_program.h"

namespace darnivo {
namespace {

using testing::DriveFixture;
using testing::read_file;
using testing::RecordingDesktop;

// Site 3 of the realistic workbook: four layers, the base, five empty groups, then the shared
// block asking for 64 frequencies of the grid 0.5 + 0.5 (i - 1) rad/s and no time history.
const char* const site3_model =
    "\t4\t\t\t\t\t\t\r\n"
    "\t2.05\t58000\t1.81\t0.05\t0.315\t\t\r\n"
    "\t2.3\t73000\t1.82\t0.05\t0.315\t\t\r\n"
    "\t2.55\t88000\t1.83\t0.05\t0.315\t\t\r\n"
    "\t2.8\t103000\t1.84\t0.05\t0.315\t\t\r\n"
    "\t1\t2500000\t2.2\t0.02\t0.25\t\t\r\n"
    "\t\t\t\t\t\t\t\r\n"
    "\t\t\t\t\t\t\t\r\n"
    "\t\t\t\t\t\t\t\r\n"
    "\t\t\t\t\t\t\t\r\n"
    "\t\t\t\t\t\t\t\r\n"
    "\t\t\t\t\t\t\t\r\n"
    "\t0\t\t\t\t\t\t\r\n"
    "\tlisted frequencies (none)\t\t\t\t\t\t\r\n"
    "\t1\t0.5\t0.5\t63\t\t\t\r\n"
    "\t0\t\t\t\t\t\t\r\n"
    "\t1\t0\t0.02\t\t\t\t\r\n"
    "\t\t\t\t\t\t\t\r\n";

std::size_t lines_of(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

class RoundTripTest : public ::testing::TestWithParam<const char*> {};

TEST_P(RoundTripTest, TheSolverAcceptsEverySiteFile) {
  DriveFixture drive(std::string("realistic") + GetParam());
  for (int site = 1; site <= 10; ++site) std::filesystem::create_directories(drive.at("c/temp/site" + std::to_string(site)));
  platform::Application app;
  app.Workbooks().Open("d:\\Lorvane\\Percobaan\\darnivo.xls");
  assemble_site_sheets(app);
  RecordingDesktop desktop;
  Form1 form(desktop);
  for (int site = 1; site <= 10; ++site) form.tavroinput(std::to_string(site + 1), std::to_string(site), app);
  EXPECT_EQ(read_file(drive.at("c/temp/site3/Tavro.inp")), site3_model);

  for (int site = 1; site <= 10; ++site) {
    SCOPED_TRACE("site " + std::to_string(site));
    std::filesystem::path folder = drive.at("c/temp/site" + std::to_string(site));
    auto run = testing::run_program(TAVRO_EXECUTABLE, folder);
    EXPECT_EQ(run.status, 0) << run.standard_error;
    EXPECT_THAT(run.standard_output, ::testing::StartsWith("Stop - Program terminated."));
    EXPECT_EQ(lines_of(read_file(folder / "TAVRO.OUT")), 64u);
    // One boundary file per layer boundary, the surface and the top of the base included.
    std::size_t layers = site % 3 ? 9 : 4;
    std::size_t boundary_files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      std::string name = entry.path().filename().string();
      if (name.size() == 11 && name.front() == 'P' && name.ends_with(".OUT")) {
        ++boundary_files;
        EXPECT_EQ(lines_of(read_file(entry.path())), 64u) << name;
      }
    }
    EXPECT_EQ(boundary_files, layers + 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, RoundTripTest, ::testing::Values(".xls", ".xlsx", ".ods"),
                         [](const auto& info) { return std::string(info.param + 1); });

}  // namespace
}  // namespace darnivo
