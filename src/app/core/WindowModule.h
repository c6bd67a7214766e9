#pragma once

#include <QString>

// The windows live in a module of their own, loaded only when a window is
// wanted: a copy without a window never maps the widget libraries.
namespace WindowModule {

// Why no window can be shown here, or nothing when one can. Checked before
// the module is loaded, so that a machine without a display gets a sentence
// rather than the platform plug-in's abort.
QString displayProblem();

// Loads the module beside the program and runs the windowed program with
// these arguments; its exit status.
int run(int argc, char **argv);

} // namespace WindowModule
