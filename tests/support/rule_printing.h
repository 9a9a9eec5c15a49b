// HQ cell rules print as they read, for the failure messages of the rule
// tests. Each filter's test prints its own blends (`operator<<` beside its
// blend set); the names and the choice of a tested rule are printed here.
#pragma once

#include <ostream>

#include "hq/rules.h"

namespace mervalo::hq {

inline const char* name_of(neighbour n) {
    static const char* const names[] = {"NW", "N", "NE", "W", "E", "SW", "S", "SE", "C"};
    return names[n];
}

template <class Blend>
void PrintTo(const basic_cell_rule<Blend>& r, std::ostream* out) {
    if (r.tested())
        *out << "if " << name_of(r.first) << " and " << name_of(r.second) << " differ: " << r.different << ", else ";
    *out << r.similar;
}

}  // namespace mervalo::hq
