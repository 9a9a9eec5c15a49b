// Suggestions for misspelt words: the filter names, the options and the commands.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace mervalo::tool {

// The candidate nearest to `word` in spelling (a letter added, dropped, changed or two swapped,
// at most two such edits and few for a short word; or the one candidate that `word` begins), if
// any is near enough; "" otherwise.
std::string_view nearest(std::string_view word, std::span<const std::string_view> candidates);

// Whether two words are the same but for the case of their letters.
bool same_in_any_case(std::string_view a, std::string_view b);

// " (did you mean 'X'?)" for a suggestion, "" for none.
std::string did_you_mean(std::string_view suggestion);

}  // namespace mervalo::tool
