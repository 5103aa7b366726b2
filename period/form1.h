#pragma once

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Window.H>

#include "period/batch_starter.h"

namespace rodeda {

/// The spectrum set-up form: the number of sites and the period, and "Apply", which runs
/// bt_apply_click once and closes the form. Its controls are owned by the window.
class Form1 : public Fl_Window {
 public:
  explicit Form1(BatchStarter& starter);

  /// 0 while no run-time error ended the form, 1 after one.
  int exit_status() const { return exit_status_; }

  Fl_Box* Label2;
  Fl_Input* tb_point;
  Fl_Box* Label1;
  Fl_Input* tb_period;
  Fl_Box* Label3;
  Fl_Button* bt_apply;

 private:
  void apply();

  BatchStarter& starter_;
  int exit_status_ = 0;
};

}  // namespace rodeda
