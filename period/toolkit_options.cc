#include "period/toolkit_options.h"

#include <FL/Fl.H>

namespace rodeda {
namespace {

// FLTK 1.3 reads its options from the system's and the user's preference files the first time
// one is asked for, and writes both files back then (making /etc/fltk as root); its setter
// reads them first too. The two private members that hold the options are reached through an
// explicit instantiation, where access is not checked, and filled with the toolkit's own
// defaults before anything asks.
unsigned char* options_read_flag();
unsigned char* option_values();

template <unsigned char* Read, unsigned char (*Options)[Fl::OPTION_LAST]>
struct ToolkitOptionsAccess {
  friend unsigned char* options_read_flag() { return Read; }
  friend unsigned char* option_values() { return *Options; }
};
template struct ToolkitOptionsAccess<&Fl::options_read_, &Fl::options_>;

// A toolkit with more options than these five would leave the new ones off: stop the build.
static_assert(Fl::OPTION_LAST == Fl::OPTION_FNFC_USES_GTK + 1);

}  // namespace

void set_toolkit_options() {
  unsigned char* options = option_values();
  options[Fl::OPTION_ARROW_FOCUS] = 0;
  options[Fl::OPTION_VISIBLE_FOCUS] = 1;
  options[Fl::OPTION_DND_TEXT] = 1;
  options[Fl::OPTION_SHOW_TOOLTIPS] = 1;
  options[Fl::OPTION_FNFC_USES_GTK] = 1;
  *options_read_flag() = 1;
}

}  // namespace rodeda
