#pragma once
// A contract's closed set of choices paired with the words that spell them, read both ways.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace quillon {

template <typename Choice, std::size_t N>
using WordTable = std::array<std::pair<Choice, std::string_view>, N>;

template <typename Choice, std::size_t N>
constexpr std::string_view WordOf(const WordTable<Choice, N>& table, Choice choice) {
  for (const auto& [known, word] : table) {
    if (known == choice) return word;
  }
  return {};
}

// Exact: a word in other letter case names nothing.
template <typename Choice, std::size_t N>
constexpr std::optional<Choice> ChoiceOf(const WordTable<Choice, N>& table, std::string_view word) {
  for (const auto& [choice, known] : table) {
    if (known == word) return choice;
  }
  return std::nullopt;
}

}  // namespace quillon
