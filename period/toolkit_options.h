#pragma once

namespace rodeda {

/// Gives FLTK its default options (arrow keys move the focus: no; visible focus, dragging
/// text, tool tips, the GTK file chooser: yes) before any widget asks for them, so that the
/// toolkit never reads, and so never rewrites, its preference files (/etc/fltk/...,
/// ~/.fltk/...): Rodeda writes nothing outside c:\temp and the drive root.
void set_toolkit_options();

}  // namespace rodeda
