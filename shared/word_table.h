#pragma once
// A contract's closed set of choices paired with the words that spell them, read both ways.
// Each choice type gives its words once, as its own kWords table:
//   template <> inline constexpr WordTable<Operation, 2> kWords<Operation>{{...}};
// and WordOf / ChoiceOf<Operation> read that table; no contract writes its own readers.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace quillon {

template <typename Choice, std::size_t N>
using WordTable = std::array<std::pair<Choice, std::string_view>, N>;

// Empty for a type that names no words; WordOf and ChoiceOf refuse to compile for it.
template <typename Choice>
inline constexpr WordTable<Choice, 0> kWords{};

template <typename Choice>
constexpr std::string_view WordOf(Choice choice) {
  static_assert(!kWords<Choice>.empty(), "a choice type needs its own kWords table");
  for (const auto& [known, word] : kWords<Choice>) {
    if (known == choice) return word;
  }
  return {};
}

// Exact: a word in other letter case names nothing.
template <typename Choice>
constexpr std::optional<Choice> ChoiceOf(std::string_view word) {
  static_assert(!kWords<Choice>.empty(), "a choice type needs its own kWords table");
  for (const auto& [choice, known] : kWords<Choice>) {
    if (known == word) return choice;
  }
  return std::nullopt;
}

}  // namespace quillon
