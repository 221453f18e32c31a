// `shell`: commands line by line from a file, standard input or a prompt.
//
// At a prompt (standard input a terminal) every read runs in the background
// and the prompt stays usable, so that interrupt, swipe, unplug or any other
// command can be typed while a read waits. From a file or a pipe each line
// is echoed after "> " (a swipe's text masked) and a read ends before the
// next line runs, unless the line ends with "&".
//
// A bad line prints its one error line (with its line number) and the shell
// goes on. The exit code: 2 when any line was a usage error, else 1 when any
// call failed, else 0. At the end of the input (or quit) a session that was
// opened and not closed is closed.
#pragma once

#include <istream>

#include "host_world.h"

namespace torva::host {

int RunShell(HostWorld &world, std::istream &input, bool interactive);

}  // namespace torva::host
