// The help texts: the program's usage and the shell's command list.
#pragma once

#include <string>
#include <vector>

namespace torva::host {

std::vector<std::string> Usage();
std::vector<std::string> ShellHelp();

}  // namespace torva::host
