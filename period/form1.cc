#include "period/form1.h"

#include <FL/Enumerations.H>
#include <FL/fl_ask.H>

#include <cstdio>
#include <exception>

#include "period/bt_apply.h"
#include "period/single_byte_text.h"

namespace rodeda {
namespace {

// Places and sizes are laid down in twips; the screen has 15 twips to the pixel.
constexpr int twips_per_pixel = 15;
constexpr int px(int twips) {
  return twips / twips_per_pixel;
}

// The classic forms' small sans-serif type: at 10 pixels the longest caption, Label3's, fits its
// 185 pixels in FLTK's sans-serif (177 pixels); at 11 it would be cut.
constexpr int text_size = 10;

Fl_Box* make_label(int left, int top, int width, int height, const char* caption) {
  auto* box = new Fl_Box(px(left), px(top), px(width), px(height), caption);
  box->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_CLIP);
  box->labelsize(text_size);
  return box;
}

Fl_Input* make_text_box(int left, int top, int width, int height) {
  auto* input = new Fl_Input(px(left), px(top), px(width), px(height));
  input->textsize(text_size);
  // Enter in a box presses "Apply", the keypad's Enter too.
  input->when(FL_WHEN_ENTER_KEY_ALWAYS);
  input->callback([](Fl_Widget* widget, void*) {
    static_cast<Form1*>(widget->window())->bt_apply->do_callback();
  });
  return input;
}

// Writes the one report line of a run-time error to standard error and shows it in a message
// box over the form.
void report_run_time_error(const char* report_line) {
  std::fprintf(stderr, "%s\n", report_line);
  std::fflush(stderr);
  fl_message_title("Rodeda");
  fl_alert("%s", report_line);
}

}  // namespace

Form1::Form1(BatchStarter& starter) : Fl_Window(px(4680), px(3195), "RODEDA"), starter_(starter) {
  Label2 = make_label(1200, 360, 1575, 255, "Number of Points");
  tb_point = make_text_box(2880, 240, 615, 375);
  Label1 = make_label(1560, 960, 855, 255, "Rodeda");
  tb_period = make_text_box(2880, 840, 615, 375);
  Label3 = make_label(1080, 1320, 2775, 255, "Enter the period range from 0.2 to 4");
  bt_apply = new Fl_Button(px(1680), px(1800), px(1455), px(495), "Apply");
  bt_apply->labelsize(text_size);
  // Enter on the focused button presses it as well; FLTK's own key for that is the space bar.
  bt_apply->shortcut(FL_Enter);
  bt_apply->callback(
      [](Fl_Widget* widget, void*) { static_cast<Form1*>(widget->window())->apply(); });
  end();
}

void Form1::apply() {
  try {
    bt_apply_click(single_byte_text(tb_point->value()), single_byte_text(tb_period->value()),
                   starter_);
  } catch (const std::exception& error) {
    report_run_time_error(error.what());
    exit_status_ = 1;
  }
  hide();  // one pass: the program ends after the first "Apply"
}

}  // namespace rodeda
