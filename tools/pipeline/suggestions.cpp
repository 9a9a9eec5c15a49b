/*
 * Compares words regardless of case and picks the one probably meant from a list. nearest() tries
 * the smallest edit distance first and falls back on a lone candidate that the word begins;
 * did_you_mean() turns its answer into text to append to a message, with an empty view meaning no
 * suggestion. The view returned points into a candidate's characters, which must outlive it.
 */
#include "suggestions.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <vector>

namespace mervalo::tool {
namespace {

// std::tolower is undefined for negative values other than EOF, hence the casts.
bool same(char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
}

// Damerau-Levenshtein distance with adjacent swaps (optimal string alignment), in any case.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    // d[i][j] is the distance between the first i letters of a and the first j of b.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (same(a[i - 1], b[j - 1]) ? 0 : 1)});
            // A swap costs one edit instead of two changes: "h2qx" is 1 from "hq2x".
            if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

bool begins_with(std::string_view text, std::string_view start) {
    return text.size() > start.size() && same_in_any_case(text.substr(0, start.size()), start);
}

}  // namespace

bool same_in_any_case(std::string_view a, std::string_view b) {
    // Sizes go first, as std::equal reads as many letters of b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), same);
}

std::string_view nearest(std::string_view word, std::span<const std::string_view> candidates) {
    std::string_view best;
    std::size_t best_distance = std::numeric_limits<std::size_t>::max();
    for (const std::string_view candidate : candidates) {
        const std::size_t distance = edit_distance(word, candidate);
        // On a tie the earlier candidate stays.
        if (distance < best_distance) {
            best = candidate;
            best_distance = distance;
        }
    }
    // Four letters allow two edits, two or three allow one, a single letter none.
    if (best_distance <= 2 && 2 * best_distance <= word.size()) return best;
    std::string_view begun;
    for (const std::string_view candidate : candidates) {
        if (!begins_with(candidate, word)) continue;
        // A second match makes the beginning ambiguous, so nothing is suggested.
        if (!begun.empty()) return {};
        begun = candidate;
    }
    return begun;
}

std::string did_you_mean(std::string_view suggestion) {
    return suggestion.empty() ? std::string() : " (did you mean '" + std::string(suggestion) + "'?)";
}

}  // namespace mervalo::tool
