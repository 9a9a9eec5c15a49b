// `mervalo compare`: one image through every filter, with an HTML gallery.
#pragma once

#include <span>
#include <string>

#include "plugin.h"

namespace mervalo::tool {

// The file name a filter's result gets in the gallery: its name in lower case
// with every run of other characters as one '-', e.g. "super-2xsai.png".
std::string gallery_file_name(const filter_info& filter);

int run_compare(const plugin& filters, std::span<const std::string> args);

}  // namespace mervalo::tool
